/*
 * Walks music folders, reads artist, title and year from the tags of each audio file, and stores
 * the earliest year found for a catalogue title in online_info. The folder walk hands one path at
 * a time to a callback in dateien_jahr, which reads the tags, turns them into a catalogue key and
 * collects the years in memory. Writing starts once the walk is done and goes through speichern,
 * shared with the online lookups. Keys that already had a file year before the walk are left out.
 */
#include "online/dateien_jahr.h"

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "base/meldung.h"
#include "base/text.h"
#include "keys/schluessel.h"
#include "online/entdecken.h"

namespace kelvo::online {

const std::vector<std::string> ORDNER_VOREINSTELLUNG = {
    "Music/Volume D",
    "Music/Music",
    "Music/DJ Scripts",
    "Documents/NoteBurner Spotify Music Converter",
    "Documents/NoteBurner Music One",
    "Downloads",
};

const std::vector<std::string> ENDUNGEN = {".mp3", ".m4a", ".flac", ".aiff",
                                           ".aif", ".wav", ".ogg"};

namespace {

namespace fs = std::filesystem;

// TagLib reports damaged files on its debug channel; the run skips them
// silently.
class Stumm : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

// The function-local statics are initialised once, even under concurrent calls, so lies_tag can
// call this for each file. The listener is static because TagLib keeps the bare pointer.
void taglib_stumm() {
  static Stumm stumm;
  static bool einmal = [] {
    TagLib::setDebugListener(&stumm);
    return true;
  }();
  (void)einmal;
}

bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }

// The leftmost year 1950-2029 in a text: "19" + 5-9 + digit or "20" + 0-2 +
// digit.
std::optional<int> jahr_in(std::string_view s) {
  // Writing the bound as i + 4 <= size avoids unsigned wrap-around for texts shorter than four
  // characters. In "12019" position 0 fails because "12" starts neither pattern, and position 1
  // gives 2019.
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    const char a = s[i], b = s[i + 1], c = s[i + 2], d = s[i + 3];
    const bool neunzehn = a == '1' && b == '9' && c >= '5' && c <= '9' && ist_ziffer(d);
    const bool zwanzig = a == '2' && b == '0' && c >= '0' && c <= '2' && ist_ziffer(d);
    if (neunzehn || zwanzig) return std::stoi(std::string(s.substr(i, 4)));
  }
  return std::nullopt;
}

// Plain substring tests on the folder path. The second needs a slash after the name, so
// "x/Samples" passes while "x/Samples/tief" is excluded.
bool pfad_ausgeschlossen(const std::string& ordner) {
  return ordner.find("djay Media Library") != std::string::npos ||
         ordner.find("/Samples/") != std::string::npos;
}

bool ist_audio(const fs::path& p) {
  const std::string name = ascii_klein(p.filename().string());
  for (const auto& e : ENDUNGEN)
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return true;
  return false;
}

// Lists the whole folder first, since the directory iterator gives no fixed order, then sorts by
// file name to make runs repeatable. An error while listing ends the loop and the entries gathered
// so far are still used. Files of this folder are reported before the recursion enters its
// subfolders.
void laufe(const fs::path& ordner, const std::function<void(const std::string&)>& je_datei) {
  std::error_code ec;
  std::vector<fs::directory_entry> eintraege;
  for (fs::directory_iterator it(ordner, fs::directory_options::skip_permission_denied, ec), ende;
       !ec && it != ende; it.increment(ec))
    eintraege.push_back(*it);
  std::sort(eintraege.begin(), eintraege.end(),
            [](const auto& x, const auto& y) { return x.path().filename() < y.path().filename(); });
  std::vector<fs::path> unter;
  const bool ausgeschlossen = pfad_ausgeschlossen(ordner.string());
  for (const auto& e : eintraege) {
    std::error_code ec2;
    // Skipping linked folders keeps a link to a parent from causing endless recursion. A link to a
    // file still goes through, because is_regular_file follows links.
    if (e.is_symlink(ec2) && e.is_directory(ec2)) continue;
    if (e.is_directory(ec2)) {
      unter.push_back(e.path());
    } else if (!ausgeschlossen && e.is_regular_file(ec2) && ist_audio(e.path())) {
      je_datei(e.path().string());
    }
  }
  for (const auto& u : unter) {
    // Every folder below an excluded one is excluded as well: not walked.
    if (pfad_ausgeschlossen(u.string())) continue;
    laufe(u, je_datei);
  }
}

// Returns all values of one property as UTF-8; a missing property gives an empty list, which
// erstes_jahr turns into no year.
std::vector<std::optional<std::string>> werte(const TagLib::PropertyMap& m, const char* key) {
  std::vector<std::optional<std::string>> out;
  auto it = m.find(key);
  if (it == m.end()) return out;
  for (const auto& s : it->second) out.emplace_back(s.to8Bit(true));
  return out;
}

std::string erster(const TagLib::PropertyMap& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || it->second.isEmpty()) return "";
  return it->second.front().to8Bit(true);
}

}  // namespace

std::vector<std::string> standard_ordner(const std::string& heim) {
  std::vector<std::string> out;
  const fs::path home = heim;
  for (const auto& o : ORDNER_VOREINSTELLUNG) out.push_back((home / o).string());
  return out;
}

// Position decides, not the size of the year: "2005" followed by "1977" gives 2005.
std::optional<int> erstes_jahr(const std::vector<std::optional<std::string>>& werte) {
  for (const auto& w : werte) {
    if (!w) continue;
    if (auto j = jahr_in(*w)) return j;
  }
  return std::nullopt;
}

std::optional<DateiTag> lies_tag(const std::string& pfad) {
  taglib_stumm();
  try {
    // The false skips reading audio properties such as length and bit rate, which this run does
    // not use.
    TagLib::FileRef f(pfad.c_str(), false);
    if (f.isNull() || !f.file() || !f.file()->isValid()) return std::nullopt;
    const TagLib::PropertyMap m = f.file()->properties();
    DateiTag t;
    t.artist = erster(m, "ARTIST");
    t.title = erster(m, "TITLE");
    // The first property that yields a year ends the loop, so DATE 2011 wins over ORIGINALDATE
    // 1977. A DATE without a usable year falls through to the next property.
    for (const char* k : {"DATE", "ORIGINALDATE", "YEAR"}) {
      if ((t.jahr = erstes_jahr(werte(m, k)))) break;
    }
    return t;
  } catch (const std::exception& e) {
    melde("Dateitags uebersprungen", pfad + ": " + e.what());
    return std::nullopt;
  }
}

void dateien(const std::vector<std::string>& ordner,
             const std::function<void(const std::string&)>& je_datei) {
  // Folders may overlap; a file is then reported once for each given folder that reaches it. That
  // raises the count of files read but not the set of hits in dateien_jahr.
  for (const auto& o : ordner) {
    std::error_code ec;
    if (!fs::is_directory(o, ec)) continue;
    if (pfad_ausgeschlossen(o)) continue;
    laufe(o, je_datei);
  }
}

void dateien_jahr(const std::vector<std::string>& ordner_ein, std::ostream& aus,
                  const std::string& pfad) {
  using Uhr = std::chrono::steady_clock;
  const auto start = Uhr::now();
  auto sekunden = [&] { return std::chrono::duration<double>(Uhr::now() - start).count(); };
  const std::vector<std::string>& ordner = ordner_ein;

  // Catalogue and database are opened before the walk, so a missing one ends the run before any
  // file is read.
  const Katalog kat = lade_katalog(pfad);
  store::Db con = con_schreib(pfad);
  std::unordered_set<std::string> datei_jahr;
  {
    auto st = con.prepare("SELECT nkey FROM online_info WHERE jahr_quelle = 'datei'");
    while (st.step()) datei_jahr.insert(st.text_oder_leer(0));
  }

  long gelesen = 0;
  // The unordered map has no usable order, so this list fixes the order of writing. Both are
  // filled together, and each key in it has an entry in the map.
  std::vector<std::string> reihe;  // keys in the order of their first hit
  std::unordered_map<std::string, int> treffer;
  dateien(ordner, [&](const std::string& datei) {
    ++gelesen;
    std::optional<DateiTag> t = lies_tag(datei);
    // Placed before the filters below, so files without usable tags count as well. The divisor is
    // at least one second: 2000 files in 0.5 s show as 2000/s, not 4000/s.
    if (gelesen % 2000 == 0) {
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.0f",
                    static_cast<double>(gelesen) / std::max(sekunden(), 1.0));
      aus << "  " << gelesen << " Dateien gelesen, " << treffer.size() << " Bibliothekstreffer ("
          << rate << "/s)\n"
          << std::flush;
    }
    if (!t || t->artist.empty() || t->title.empty() || !t->jahr) return;
    const std::string nk = keys::nkey(t->artist, t->title);
    if (!kat.finde(nk)) return;
    // Several files can share one key, such as an original and a reissue. The lowest year wins:
    // 2011 and then 1977 leave 1977.
    auto [it, neu] = treffer.emplace(nk, *t->jahr);
    if (neu)
      reihe.push_back(nk);
    else
      it->second = std::min(it->second, *t->jahr);
  });

  long geschrieben = 0;
  for (const auto& nk : reihe) {
    // A stored file year is never changed.
    if (datei_jahr.count(nk)) continue;
    const KatalogEintrag* e = kat.finde(nk);
    Info info;
    // Only year and source are set. speichern keeps stored values where the new ones are absent,
    // so listeners, genre and tags survive, while a year from an online source is replaced.
    info.jahr = treffer[nk];
    info.jahr_quelle = "datei";
    speichern(con, nk, e->artist, e->title, info,
              e->keyidx ? keys::camelot(e->keyidx) : std::nullopt, tempo_gerundet(e->bpm));
    ++geschrieben;
  }
  aus << "\nFertig: " << gelesen << " Dateien in " << static_cast<long>(std::nearbyint(sekunden()))
      << "s | " << reihe.size() << " Titel der Bibliothek mit Datei-Jahr | " << geschrieben
      << " neu geschrieben\n"
      << std::flush;
}

int dateien_jahr_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& err,
                      const std::string& heim) {
  try {
    dateien_jahr(args.empty() ? standard_ordner(heim) : args, aus);
  } catch (const std::exception& e) {
    err << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kelvo::online
