#include "konfig/konfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/datei.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"

namespace kelvo::konfig {

namespace {

namespace fs = std::filesystem;

// References nest at most this deep; a cycle ends here with an error.
constexpr int MAX_VERWEIS_TIEFE = 10;
std::string fehlertext(int fehler) {
  return std::error_code(fehler, std::generic_category()).message();
}

[[noreturn]] void zeilenfehler(std::string_view quelle, std::size_t zeile, const std::string& was) {
  throw KonfigFehler(std::string(quelle) + ", Zeile " + std::to_string(zeile) + ": " + was);
}

bool ist_kommentar(std::string_view inhalt) {
  return !inhalt.empty() && (inhalt.front() == '#' || inhalt.front() == ';');
}

// Number of bytes of white space in front of a line. Lines are compared by
// this count only, so what matters is that it grows with the indentation.
std::size_t einzug(std::string_view zeile) {
  std::string mit_ende(zeile);
  mit_ende += 'x';  // keeps trim from touching the end of the line
  return mit_ende.size() - trim(mit_ende).size();
}

// A section while it is read: values still as their raw lines.
struct RohSektion {
  std::string name;
  std::vector<std::pair<std::string, std::vector<std::string>>> eintraege;
  std::vector<std::string> werte;  // joined raw values, filled after reading
};

const std::string* roh_wert(const RohSektion& s, std::string_view schluessel) {
  for (std::size_t i = 0; i < s.eintraege.size(); ++i)
    if (s.eintraege[i].first == schluessel) return &s.werte[i];
  return nullptr;
}

// Resolves "%%" and "%(name)s" in a raw value of section `s`.
void aufloesen(const RohSektion& s, std::string_view roh, int tiefe, std::string_view quelle,
               std::string& aus) {
  if (tiefe > MAX_VERWEIS_TIEFE)
    throw KonfigFehler(std::string(quelle) + ": Verweise in Sektion [" + s.name +
                       "] zu tief verschachtelt (Kreis?)");
  std::size_t i = 0;
  while (i < roh.size()) {
    std::size_t p = roh.find('%', i);
    if (p == std::string_view::npos) p = roh.size();
    aus.append(roh.substr(i, p - i));
    if (p == roh.size()) break;
    if (p + 1 < roh.size() && roh[p + 1] == '%') {
      aus += '%';
      i = p + 2;
      continue;
    }
    if (p + 1 < roh.size() && roh[p + 1] == '(') {
      std::size_t zu = roh.find(')', p + 2);
      if (zu != std::string_view::npos && zu > p + 2 && zu + 1 < roh.size() && roh[zu + 1] == 's') {
        std::string name = ascii_klein(roh.substr(p + 2, zu - p - 2));
        const std::string* ziel = roh_wert(s, name);
        if (!ziel)
          throw KonfigFehler(std::string(quelle) + ": Verweis %(" + name + ")s in Sektion [" +
                             s.name + "] auf einen fehlenden Schluessel");
        aufloesen(s, *ziel, tiefe + 1, quelle, aus);
        i = zu + 2;
        continue;
      }
    }
    // A lone "%" (not "%%", not a complete reference) stays as it stands.
    aus += '%';
    i = p + 1;
  }
  if (aus.size() > MAX_WERT_LAENGE)
    throw KonfigFehler(std::string(quelle) + ": Wert in Sektion [" + s.name + "] zu lang");
}

// Whether a line of a value written with a tab in front reads back as that
// line rather than as a comment.
bool folgezeile_lesbar(std::string_view zeile) { return !ist_kommentar(trim(zeile)); }

std::string schreibbar(std::string_view wert) {
  std::string aus;
  aus.reserve(wert.size() + 8);
  for (char c : wert) {
    if (c == '%') {
      aus += "%%";
    } else if (c == '\n') {
      aus += "\n\t";
    } else {
      aus += c;
    }
  }
  return aus;
}

// Reads a whole regular file. A missing file reads as empty. Other failures
// read as empty too unless `streng`, which raises them.
std::string datei_lesen(const std::string& pfad, bool streng) {
  auto scheitern = [&](int fehler) -> std::string {
    if (!streng || fehler == ENOENT) return {};
    throw KonfigFehler("Konfiguration nicht lesbar: " + pfad + ": " + datei_fehlertext(fehler));
  };
  // A FIFO placed at the path must not block the start.
  std::optional<std::string> inhalt = lies_datei_ganz(pfad);
  if (!inhalt) return scheitern(errno);
  return std::move(*inhalt);
}

Konfig mit_grundsektionen(Konfig k) {
  k.neue_sektion("verdano");
  k.neue_sektion("bibliothek");
  return k;
}

Konfig lade(const std::string& pfad, bool streng) {
  return mit_grundsektionen(lies_konfig(datei_lesen(pfad, streng), pfad));
}

}  // namespace

// ---- Konfig ----------------------------------------------------------------

KonfigSektion* Konfig::finde(std::string_view sektion) {
  for (auto& s : sektionen_)
    if (s.name == sektion) return &s;
  return nullptr;
}

const KonfigSektion* Konfig::finde(std::string_view sektion) const {
  for (const auto& s : sektionen_)
    if (s.name == sektion) return &s;
  return nullptr;
}

bool Konfig::hat_sektion(std::string_view sektion) const { return finde(sektion) != nullptr; }

void Konfig::neue_sektion(std::string_view sektion) {
  if (sektion.empty() || sektion.find('\n') != std::string_view::npos)
    throw KonfigFehler("Ungueltiger Sektionsname: \"" + std::string(sektion) + "\"");
  if (!finde(sektion)) sektionen_.push_back({std::string(sektion), {}});
}

std::optional<std::string> Konfig::wert(std::string_view sektion,
                                        std::string_view schluessel) const {
  const KonfigSektion* s = finde(sektion);
  if (!s) return std::nullopt;
  std::string klein = ascii_klein(schluessel);
  for (const auto& [k, v] : s->eintraege)
    if (k == klein) return v;
  return std::nullopt;
}

std::optional<std::string> Konfig::gesetzt(std::string_view sektion,
                                           std::string_view schluessel) const {
  auto w = wert(sektion, schluessel);
  if (!w) return std::nullopt;
  std::string t = trim(*w);
  if (t.empty()) return std::nullopt;
  return t;
}

void Konfig::setze(std::string_view sektion, std::string_view schluessel, std::string_view wert) {
  const std::string klein = ascii_klein(schluessel);
  const bool steuerzeichen = std::any_of(klein.begin(), klein.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (klein.empty() || klein.find_first_of("=:\n") != std::string::npos || trim(klein) != klein ||
      klein.front() == '#' || klein.front() == ';' || klein.front() == '[' || steuerzeichen ||
      utf8_ersatz(klein) != klein)
    throw KonfigFehler("Ungueltiger Schluessel: \"" + utf8_ersatz(schluessel) + "\"");
  for (std::size_t a = wert.find('\n'); a != std::string_view::npos; a = wert.find('\n', a + 1)) {
    std::size_t e = wert.find('\n', a + 1);
    if (!folgezeile_lesbar(wert.substr(a + 1, e == std::string_view::npos ? e : e - a - 1)))
      throw KonfigFehler("Wert fuer \"" + klein +
                         "\" nicht speicherbar: eine Folgezeile beginnt mit # oder ;");
  }
  if (wert.size() > MAX_WERT_LAENGE)
    throw KonfigFehler("Wert fuer \"" + klein + "\" zu lang: hoechstens " +
                       std::to_string(MAX_WERT_LAENGE) + " Bytes");
  if (wert.find('\0') != std::string_view::npos)
    throw KonfigFehler("Wert fuer \"" + klein + "\" nicht speicherbar: enthaelt ein Nullzeichen");
  // Kept in the form the file gives back (every line trimmed, empty lines at
  // the end dropped), so what is stored is what a later read sees.
  std::string gelesen =
      lies_konfig("[w]\nw = " + schreibbar(wert) + "\n", "Wert").wert("w", "w").value_or("");
  neue_sektion(sektion);
  KonfigSektion* s = finde(sektion);
  for (auto& [k, v] : s->eintraege) {
    if (k == klein) {
      v = std::move(gelesen);
      return;
    }
  }
  s->eintraege.emplace_back(klein, std::move(gelesen));
}

bool Konfig::entferne(std::string_view sektion, std::string_view schluessel) {
  KonfigSektion* s = finde(sektion);
  if (!s) return false;
  std::string klein = ascii_klein(schluessel);
  for (auto it = s->eintraege.begin(); it != s->eintraege.end(); ++it) {
    if (it->first == klein) {
      s->eintraege.erase(it);
      return true;
    }
  }
  return false;
}

// ---- Reading and writing the text ------------------------------------------

Konfig lies_konfig(std::string_view roh, std::string_view quelle) {
  const std::string text = utf8_ersatz(roh);
  std::string_view t = text;
  if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);

  std::vector<RohSektion> sektionen;
  // The entry whose value continues on deeper indented lines, if any.
  bool hat_eintrag = false;
  std::size_t einzug_eintrag = 0;
  std::size_t nr = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t ende = t.find('\n', pos);
    if (ende == std::string_view::npos) ende = t.size();
    const std::string_view zeile = t.substr(pos, ende - pos);
    pos = ende + 1;
    ++nr;

    const std::string inhalt = trim(zeile);
    if (inhalt.empty()) {
      // Inside a value an empty line is part of it (dropped again when it
      // turns out to end the value).
      if (hat_eintrag) sektionen.back().eintraege.back().second.emplace_back();
      continue;
    }
    if (ist_kommentar(inhalt)) continue;

    const std::size_t tief = einzug(zeile);
    if (hat_eintrag && tief > einzug_eintrag) {
      sektionen.back().eintraege.back().second.push_back(inhalt);
      continue;
    }
    einzug_eintrag = tief;
    hat_eintrag = false;

    if (inhalt.front() == '[') {
      std::size_t zu = inhalt.rfind(']');
      if (zu != std::string::npos && zu > 1) {
        std::string name = inhalt.substr(1, zu - 1);
        for (const auto& s : sektionen)
          if (s.name == name) zeilenfehler(quelle, nr, "Sektion [" + name + "] doppelt");
        sektionen.push_back({std::move(name), {}, {}});
        continue;
      }
    }
    if (sektionen.empty()) zeilenfehler(quelle, nr, "Eintrag vor der ersten Sektion");
    std::size_t trenn = inhalt.find_first_of("=:");
    if (trenn == std::string::npos)
      zeilenfehler(quelle, nr, "weder Sektion noch Eintrag noch Kommentar");
    std::string schluessel = ascii_klein(trim(std::string_view(inhalt).substr(0, trenn)));
    if (schluessel.empty()) zeilenfehler(quelle, nr, "Eintrag ohne Schluessel");
    RohSektion& s = sektionen.back();
    for (const auto& e : s.eintraege)
      if (e.first == schluessel)
        zeilenfehler(quelle, nr,
                     "Schluessel \"" + schluessel + "\" in Sektion [" + s.name + "] doppelt");
    s.eintraege.push_back(
        {std::move(schluessel), {trim(std::string_view(inhalt).substr(trenn + 1))}});
    hat_eintrag = true;
  }

  for (auto& s : sektionen) {
    for (auto& [schluessel, teile] : s.eintraege) {
      while (teile.size() > 1 && teile.back().empty()) teile.pop_back();
      std::string wert;
      for (std::size_t i = 0; i < teile.size(); ++i) {
        if (i) wert += '\n';
        wert += teile[i];
      }
      s.werte.push_back(std::move(wert));
    }
  }

  // Stored directly, unchecked: what was read is kept even where it could
  // not have been set (a reference can bring a "#" to the start of a line).
  Konfig k;
  for (const auto& s : sektionen) {
    KonfigSektion& ziel = k.sektionen_.emplace_back(KonfigSektion{s.name, {}});
    for (std::size_t i = 0; i < s.eintraege.size(); ++i) {
      std::string wert;
      aufloesen(s, s.werte[i], 1, quelle, wert);
      ziel.eintraege.emplace_back(s.eintraege[i].first, std::move(wert));
    }
  }
  return k;
}

std::string konfig_text(const Konfig& konfig) {
  std::string aus;
  for (const auto& s : konfig.sektionen()) {
    aus += '[';
    aus += s.name;
    aus += "]\n";
    for (const auto& [schluessel, wert] : s.eintraege) {
      aus += ascii_klein(schluessel);
      aus += " = ";
      aus += schreibbar(wert);
      aus += '\n';
    }
    aus += '\n';
  }
  return aus;
}

// ---- The file --------------------------------------------------------------

Konfig lade_conf(const std::string& pfad) { return lade(pfad, false); }

namespace {

// The real file behind `pfad` (a link is followed, so a linked configuration
// stays linked).
fs::path ziel_von(const std::string& pfad) {
  fs::path ziel(pfad);
  std::error_code ec;
  if (fs::is_symlink(ziel, ec)) {
    fs::path echt = fs::canonical(ziel, ec);
    if (!ec) ziel = echt;
  }
  return ziel;
}

}  // namespace

void raeume_conf_reste(const std::string& pfad) {
  const fs::path ziel = ziel_von(pfad);
  const fs::path ordner = ziel.has_parent_path() ? ziel.parent_path() : fs::path(".");
  const std::string anfang = "." + ziel.filename().string() + ".";
  const auto grenze = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != anfang.size() + 6 || !name.starts_with(anfang)) continue;
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
    // A younger one may be another program's save in progress.
    const auto zeit = it->last_write_time(e2);
    if (e2 || zeit > grenze) continue;
    fs::remove(it->path(), e2);
  }
}

void speichere_conf(const Konfig& konfig, const std::string& pfad) {
  const std::string text = konfig_text(konfig);

  const fs::path ziel = ziel_von(pfad);
  const fs::path ordner = ziel.has_parent_path() ? ziel.parent_path() : fs::path(".");
  std::string muster = (ordner / ("." + ziel.filename().string() + ".XXXXXX")).string();

  auto fehler = [&](int nr) {
    return KonfigFehler("Konfiguration nicht gespeichert: " + ziel.string() + ": " +
                        fehlertext(nr));
  };
  // mkostemp creates the file with mode 0600 before anything is written.
  int fd = ::mkostemp(muster.data(), O_CLOEXEC);
  if (fd < 0) throw fehler(errno);
  auto aufgeben = [&](int nr) {
    ::close(fd);
    ::unlink(muster.c_str());
    throw fehler(nr);
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) aufgeben(errno);
  std::size_t geschrieben = 0;
  while (geschrieben < text.size()) {
    ssize_t n = ::write(fd, text.data() + geschrieben, text.size() - geschrieben);
    if (n < 0) {
      if (errno == EINTR) continue;
      aufgeben(errno);
    }
    geschrieben += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) aufgeben(errno);
  if (::close(fd) != 0) {
    int nr = errno;
    ::unlink(muster.c_str());
    throw fehler(nr);
  }
  if (::rename(muster.c_str(), ziel.c_str()) != 0) {
    int nr = errno;
    ::unlink(muster.c_str());
    throw fehler(nr);
  }
  // Make the rename itself durable; a failure here loses nothing written.
  int dfd = ::open(ordner.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  raeume_conf_reste(pfad);
}

Konfig aendere_conf_falls(const std::function<bool(Konfig&)>& aenderung, const std::string& pfad) {
  static std::mutex sperre;
  std::lock_guard<std::mutex> halten(sperre);
  Konfig k = lade(pfad, true);
  if (aenderung(k)) speichere_conf(k, pfad);
  return k;
}

Konfig aendere_conf(const std::function<void(Konfig&)>& aenderung, const std::string& pfad) {
  return aendere_conf_falls(
      [&](Konfig& k) {
        aenderung(k);
        return true;
      },
      pfad);
}

// ---- Base URL --------------------------------------------------------------

std::string pruefe_pfad(std::string_view was, std::string_view pfad) {
  std::string p = trim(pfad);
  if (p.size() > 4096)
    throw KonfigFehler(std::string(was) + ": Pfad zu lang (hoechstens 4096 Bytes)");
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f)
      throw KonfigFehler(
          std::string(was) +
          ": Pfade mit Zeilenumbruch oder anderen Steuerzeichen werden nicht unterstuetzt");
  return p;
}

std::string basis_url(const Konfig& konfig, std::string_view standard) {
  std::string url = konfig.gesetzt("verdano", "url").value_or(std::string(standard));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace kelvo::konfig
