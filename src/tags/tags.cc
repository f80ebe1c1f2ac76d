#include "tags/tags.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <system_error>

#include "base/json.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "base/zeit.h"
#include "djay/fastcoder.h"
#include "djay/katalog_neu.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "serato/chunks.h"
#include "store/db.h"
#include "store/schema.h"
#include "tags/vorlagen.h"

namespace kelvo::tags {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The keyword tables. Accented keywords are written composed (one code point
// per accented letter), as names typed on a keyboard usually are.
const Tabelle TAB_REGION = {
    {"afro", {"afro", "afrobeat", "afropop", "amapiano"}},
    {"cameroun", {"cameroun", "cmr", "makossa", "bikutsi", "mbole", "mbol\u00e9"}},
    {"congo", {"congo", "rumba", "ndombolo"}},
    {"naija", {"naija", "nigeria", "afrobeats"}},
    {"ivoir",
     {"coupe", "coup\u00e9", "decale", "d\u00e9cal\u00e9", "ivoir", "zouglou", "mapouka", "gnakpa"}},
    {"francais", {"francophone", "franc", "fran\u00e7ais"}},
    {"afrofrench", {"afro-french", "afro french", "french afro", "afrofrench", "frenchafro"}},
    {"latin", {"latino", "latin", "salsa", "reggaeton", "bachata", "kizomba"}},
    {"antilles", {"zouk", "kompa", "antilles"}},
    {"dancehall", {"dancehall", "reggae", "ragga"}},
    {"rnb", {"rnb", "r&b", "soul"}},
    {"rap", {"hip hop", "hip-hop", "rap"}},
    {"international", {"international", "english", "us", "charts", "pop"}},
    {"deutsch", {"schlager", "deutsch", "allemand"}},
    {"arabe", {"arabe", "arabic", "oriental"}},
    {"gospel", {"gospel"}},
};

const Tabelle TAB_PHASE = {
    {"empfang",
     {"cocktail", "vin d", "aperitif", "ap\u00e9ritif", "apero", "brunch", "accueil", "empfang",
      "sekt"}},
    {"dinner", {"repas", "buffet", "diner", "d\u00eener", "dinner", "abendessen", "essen"}},
    {"eroeffnungstanz", {"ouverture", "first dance", "eroeffnung", "er\u00f6ffnung", "bal"}},
    {"einzug",
     {"entree", "entr\u00e9e", "einzug", "honneur", "hommes", "filles", "maries", "mari\u00e9s",
      "cortege", "cort\u00e8ge"}},
    {"spiele", {"jeux", "jeu", "animation", "spiel", "game"}},
    {"warmup", {"warm", "warmup"}},
    {"party", {"soiree", "soir\u00e9e", "dancefloor", "danse", "party", "club", "peak"}},
    {"finale", {"finale", "fin de", "closing", "ende"}},
};

const Tabelle TAB_STIMMUNG = {
    {"chic", {"chic"}},
    {"elegant", {"elegance", "\u00e9l\u00e9gance", "elegant"}},
    {"romantik", {"love", "amour", "romant", "slow"}},
    {"party", {"party", "fun", "ambiance", "hits"}},
    {"klassiker", {"classic", "klassiker", "oldies"}},
    {"chill", {"chill", "lounge", "soft"}},
};

const Tabelle TAB_ANLASS = {
    {"hochzeit", {"mariage", "wedding", "hochzeit"}},
    {"geburtstag", {"anniversaire", "birthday", "geburtstag"}},
    {"taufe", {"bapteme", "bapt\u00eame"}},
    {"firma", {"entreprise", "corporate"}},
};

std::vector<std::string> finde(const Tabelle& t, std::string_view text) {
  std::vector<std::string> tags;
  for (const auto& zeile : t)
    for (std::string_view w : zeile.woerter)
      if (text.find(w) != std::string_view::npos) {
        tags.emplace_back(zeile.tag);
        break;
      }
  return tags;
}

std::string_view dateiname(std::string_view pfad) {
  // Serato on Windows may store either separator.
  auto p = pfad.find_last_of("/\\");
  return p == std::string_view::npos ? pfad : pfad.substr(p + 1);
}

// The name without its extension: the part from the last dot on, where dots
// at the very start of the name do not begin an extension (".mp3" stays).
std::string_view ohne_endung(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && name[start] == '.') ++start;
  auto p = name.rfind('.');
  if (p == std::string_view::npos || p < start) return name;
  return name.substr(0, p);
}

void fuelle_namen(Eintrag& e, const std::string& artist, const std::string& title) {
  if (e.artist.empty()) e.artist = artist;
  if (e.title.empty()) e.title = title;
}

std::string json_string(std::string_view s) { return json_text(Json(std::string(s))); }

// A text as a console list shows it: in single quotes, or in double quotes
// when it holds a single quote and no double quote.
std::string zitiert(std::string_view s) {
  bool einfach = s.find('\'') != std::string_view::npos;
  bool doppelt = s.find('"') != std::string_view::npos;
  char q = (einfach && !doppelt) ? '"' : '\'';
  std::string out(1, q);
  for (char c : s) {
    if (c == q || c == '\\') out += '\\';
    out += c;
  }
  out += q;
  return out;
}

}  // namespace

const Tabelle& REGION() { return TAB_REGION; }
const Tabelle& PHASE() { return TAB_PHASE; }
const Tabelle& STIMMUNG() { return TAB_STIMMUNG; }
const Tabelle& ANLASS() { return TAB_ANLASS; }

TagQuadrupel tags_aus_name(std::optional<std::string_view> name) {
  std::string text = " " + keys::klein(name.value_or(""sv)) + " ";
  return {finde(TAB_REGION, text), finde(TAB_PHASE, text), finde(TAB_STIMMUNG, text),
          finde(TAB_ANLASS, text)};
}

// ---- djay ----

const std::vector<std::string>& DjayDaten::mitglieder_von(const std::string& playlist) const {
  static const std::vector<std::string> keine;
  auto it = mitglieder.find(playlist);
  return it == mitglieder.end() ? keine : it->second;
}

std::optional<DjayDaten> djay_daten(const std::string& djay_db) {
  std::error_code ec;
  if (!fs::exists(djay_db, ec)) return std::nullopt;
  store::Db db = djay::djay_verbindung(djay_db, store::BUSY_STANDARD);
  DjayDaten d;
  // A file without djay's table (a fresh or foreign database) holds no
  // playlists; a damaged one raises below.
  if (!db.hat_tabelle("database2")) return d;
  auto lies = [&db](std::string_view collection, auto&& je_record) {
    auto st = db.prepare("SELECT data FROM database2 WHERE collection = ? ORDER BY rowid");
    st.bind(1, collection);
    while (st.step()) je_record(djay::as_record(st.blob(0)));
  };
  lies("mediaItems"sv, [&d](const djay::Record& r) {
    std::string id = r.text(djay::Feld::uuid);
    if (id.empty()) return;
    d.medien[id] = {r.text(djay::Feld::artist), r.text(djay::Feld::title)};
  });
  lies("mediaItemPlaylists"sv, [&d](const djay::Record& r) {
    std::string id = r.text(djay::Feld::uuid);
    if (id.empty()) return;
    d.playlists[id] = r.text(djay::Feld::name);
  });
  lies("mediaItemPlaylistItems"sv, [&d](const djay::Record& r) {
    std::string pl = r.text(djay::Feld::playlistUUID);
    std::string mi = r.text(djay::Feld::mediaItemUUID);
    if (pl.empty() || mi.empty()) return;
    d.mitglieder[pl].push_back(std::move(mi));
  });
  return d;
}

// ---- aggregate ----

Aggregat neu_agg() { return Aggregat{}; }

void zaehle(Eintrag& e, const TagQuadrupel& q, std::int64_t gewicht) {
  for (const auto& t : q.regionen) e.regionen[t] += gewicht;
  for (const auto& t : q.phasen) e.phasen[t] += gewicht;
  for (const auto& t : q.stimmungen) e.stimmungen[t] += gewicht;
  for (const auto& t : q.anlaesse) e.anlaesse[t] += gewicht;
}

Ernte ernte_djay(Aggregat& agg, const DjayDaten* daten) {
  Ernte e;
  if (!daten) return e;
  for (const auto& [pid, name] : daten->playlists) {
    ++e.gelesen;
    TagQuadrupel q = tags_aus_name(name);
    if (q.leer()) continue;
    for (const auto& mid : daten->mitglieder_von(pid)) {
      auto it = daten->medien.find(mid);
      if (it == daten->medien.end()) continue;
      const auto& [artist, title] = it->second;
      if (artist.empty() && title.empty()) continue;
      Eintrag& ein = agg[keys::nkey(artist, title)];
      ein.artist = artist;
      ein.title = title;
      zaehle(ein, q);
      ein.quellen["djay"] += 1;
      ++e.gezaehlt;
    }
  }
  return e;
}

Ernte ernte_djay(Aggregat& agg) {
  auto d = djay_daten();
  return ernte_djay(agg, d ? &*d : nullptr);
}

// ---- Serato ----

std::string serato_standard_ordner() {
  return (fs::path(heimordner()) / "Music" / "_Serato_").string();
}

std::string serato_str(Bytes b) {
  auto s = utf16be_strikt(b);
  if (!s) return {};
  while (!s->empty() && s->back() == '\0') s->pop_back();
  return *s;
}

std::vector<std::string> crate_pfade_aus(Bytes crate) {
  std::vector<std::string> pfade;
  for (const auto& aussen : serato::chunks(crate)) {
    if (aussen.tag != "otrk") continue;
    for (const auto& innen : serato::chunks(aussen.body))
      if (innen.tag == "ptrk") pfade.push_back(serato_str(innen.body));
  }
  return pfade;
}

std::vector<std::string> crate_pfade(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  if (!f) return {};
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return {};
  return crate_pfade_aus(bytes);
}

std::pair<std::string, std::string> artist_titel_aus_pfad(std::string_view pfad) {
  std::string_view rest = ohne_endung(dateiname(pfad));
  // A leading track number: digits, then at least one blank, dot, underscore
  // or hyphen.
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i > 0) {
    std::size_t j = i;
    while (j < rest.size() && (rest[j] == ' ' || rest[j] == '.' || rest[j] == '_' || rest[j] == '-'))
      ++j;
    if (j > i) rest.remove_prefix(j);
  }
  auto p = rest.find(" - ");
  if (p == std::string_view::npos) return {"", trim(rest)};
  return {trim(rest.substr(0, p)), trim(rest.substr(p + 3))};
}

std::string crate_name(std::string_view pfad) {
  std::string_view roh = ohne_endung(dateiname(pfad));
  std::string name;
  for (std::size_t i = 0; i < roh.size(); ++i) {
    if (roh.compare(i, 2, "%%") == 0) {
      name += " / ";
      ++i;
    } else {
      name += roh[i];
    }
  }
  return name;
}

Ernte ernte_serato(Aggregat& agg, const std::string& serato_ordner) {
  Ernte e;
  std::error_code ec;
  if (!fs::is_directory(serato_ordner, ec)) return e;
  std::vector<std::string> crates;
  fs::recursive_directory_iterator it(serato_ordner, fs::directory_options::skip_permission_denied,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.size() >= 6 && ascii_klein(n.substr(n.size() - 6)) == ".crate" &&
        !it->is_directory(ec))
      crates.push_back(it->path().string());
  }
  // The walk's order depends on the file system; path order keeps runs
  // repeatable (who fills an entry's names first).
  std::sort(crates.begin(), crates.end());
  for (const auto& c : crates) {
    ++e.gelesen;
    TagQuadrupel q = tags_aus_name(crate_name(c));
    if (q.leer()) continue;
    for (const auto& m : crate_pfade(c)) {
      auto [artist, title] = artist_titel_aus_pfad(m);
      if (artist.empty() && title.empty()) continue;
      Eintrag& ein = agg[keys::nkey(artist, title)];
      fuelle_namen(ein, artist, title);
      zaehle(ein, q);
      ein.quellen["serato"] += 1;
      ++e.gezaehlt;
    }
  }
  return e;
}

// ---- writing ----

std::string json_objekt(const Zaehler& z) {
  std::string s = "{";
  bool erst = true;
  for (const auto& [tag, n] : z) {
    if (!erst) s += ", ";
    erst = false;
    s += json_string(tag);
    s += ": ";
    s += std::to_string(n);
  }
  s += "}";
  return s;
}

void schreiben(const Aggregat& agg, const std::string& kelvo_db, const std::string& stand) {
  store::Db db = store::Db::schreiben(kelvo_db, store::BUSY_TAGS);
  store::lege_an(db, store::Tabelle::track_tags);
  // Readers see the old table or the new one, never a half-written one;
  // an error before COMMIT leaves the old rows (closing rolls back).
  db.exec("BEGIN IMMEDIATE");
  db.exec("DELETE FROM track_tags");
  auto st = db.prepare(
      "INSERT INTO track_tags (nkey, artist, title, regionen, phasen, stimmungen, anlaesse, "
      "playlists, quellen, stand) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& [nk, e] : agg) {
    std::int64_t summe = 0;
    for (const auto& [q, n] : e.quellen) summe += n;
    st.reset();
    st.bind_alle({nk, e.artist, e.title, json_objekt(e.regionen), json_objekt(e.phasen),
                  json_objekt(e.stimmungen), json_objekt(e.anlaesse), summe,
                  json_objekt(e.quellen), stand});
    st.step();
  }
  db.exec("COMMIT");
}

void schreiben(const Aggregat& agg, const std::string& kelvo_db) {
  schreiben(agg, kelvo_db, lokal_stempel());
}

// ---- one harvest ----

Orte Orte::standard() {
  return {djay::djay_standard_pfad(), serato_standard_ordner(), djay::kelvo_db_pfad()};
}

std::string top_zehn(const Aggregat& agg, Zaehler Eintrag::*feld) {
  Zaehler titel_je_tag;
  for (const auto& [nk, e] : agg)
    for (const auto& [tag, n] : e.*feld) titel_je_tag[tag] += 1;
  std::vector<std::pair<std::string, std::int64_t>> liste(titel_je_tag.begin(), titel_je_tag.end());
  std::stable_sort(liste.begin(), liste.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (liste.size() > 10) liste.resize(10);
  std::string s = "{";
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (i) s += ", ";
    s += zitiert(liste[i].first) + ": " + std::to_string(liste[i].second);
  }
  return s + "}";
}

Bericht tag_fabrik(const Orte& orte, std::ostream& aus, const std::optional<DjayDaten>* daten) {
  auto start = std::chrono::steady_clock::now();
  std::optional<DjayDaten> gelesen;
  if (!daten) {
    gelesen = djay_daten(orte.djay_db);
    daten = &gelesen;
  }
  const DjayDaten* dj = daten->has_value() ? &**daten : nullptr;

  Bericht b;
  Aggregat agg = neu_agg();
  b.djay = ernte_djay(agg, dj);
  b.serato = ernte_serato(agg, orte.serato_ordner);
  b.vorlagen = vorlagen_anwenden(agg, dj, orte.kelvo_db);
  schreiben(agg, orte.kelvo_db);
  b.titel = static_cast<long>(agg.size());

  double sek = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char dauer[32];
  std::snprintf(dauer, sizeof dauer, "%.1f", sek);
  aus << "Tag-Fabrik fertig in " << dauer << "s -> " << orte.kelvo_db << "\n"
      << "  djay:   " << b.djay.gelesen << " Playlists, " << b.djay.gezaehlt << " Zuordnungen\n"
      << "  Serato: " << b.serato.gelesen << " Crates, " << b.serato.gezaehlt << " Zuordnungen\n"
      << "  Vorlagen: " << b.vorlagen << " Titel bestaetigt (+5 gewichtet)\n"
      << "  getaggte Titel gesamt: " << b.titel << "\n"
      << "  Regionen (Titel je Tag): " << top_zehn(agg, &Eintrag::regionen) << "\n"
      << "  Phasen   (Titel je Tag): " << top_zehn(agg, &Eintrag::phasen) << "\n";
  aus.flush();
  return b;
}

}  // namespace kelvo::tags
