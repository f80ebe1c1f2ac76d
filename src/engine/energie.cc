/*
 * Turns stored tags, genres, listener counts and occasion profiles into the values the engine
 * works with, such as region, family and energy level. The load functions read a whole table into
 * a map keyed by nkey. FaktenLeser looks up single keys instead, through two prepared statements,
 * a read transaction opened by the first uncached lookup, and an optional cache guarded by a
 * mutex. Database failures are reported through melde and leave results empty or partial, so
 * callers go on without these facts.
 */
#include "engine/energie.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/meldung.h"
#include "keys/schluessel.h"

namespace kelvo::engine {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> REGION_ZU_FAM = {{
    {"afro", "afro"},
    {"afrofrench", "afro"},
    {"cameroun", "afro"},
    {"congo", "afro"},
    {"naija", "afro"},
    {"ivoir", "afro"},
    {"latin", "latin"},
    {"dancehall", "reggae"},
    {"rap", "rap"},
    {"rnb", "rnb"},
}};

// The size has to match the list: a larger one would add empty views, and an empty region would
// then count as specific.
constexpr std::array<std::string_view, 13> SPECIFIC_REGIONS = {
    "bikutsi",   "afrofrench", "francais", "ndombolo", "congo",   "latin",  "naija",
    "dancehall", "cameroun",   "zouk",     "ivoir",    "makossa", "deutsch"};

// A piece matches anywhere inside the genre. The genre goes through keys::klein first, so pieces
// must be written in the form that yields.
struct GenreGruppe {
  std::vector<std::string_view> stuecke;
  int stufe;
};

// Tested in this order: the first group with a piece in the genre decides.
const std::vector<GenreGruppe>& genre_gruppen() {
  // Longer words stand before the shorter ones they contain: dancehall (7) before dance (9), trap
  // (7) before rap (6), neo soul (3) before soul (4), afropop (7) before pop (6). A mixed genre
  // takes the earlier group, so "afro house" is 9 through house, not 7.
  static const std::vector<GenreGruppe> g = {
      {{"coupe", "decale", "d\u00e9cal\u00e9", "mapouka", "zouglou", "bikutsi", "mbole", "makossa",
        "ndombolo", "amapiano", "gnakpa"},
       8},
      {{"dancehall"}, 7},
      {{"dance", "edm", "house", "electro", "techno", "trance", "dnb", "drum & bass"}, 9},
      {{"chill", "lounge", "ambient", "slow", "ballad", "romant", "acoustic"}, 2},
      {{"afro-french", "afrofrench", "afro french", "afrobeat", "afropop", "naija", "afro"}, 7},
      {{"neo soul", "neosoul"}, 3},
      {{"r&b", "rnb", "soul"}, 4},
      {{"drill", "trap"}, 7},
      {{"rap", "hip"}, 6},
      {{"reggae"}, 5},
      {{"funk", "disco"}, 7},
      {{"metal"}, 8},
      {{"punk"}, 7},
      {{"rock"}, 6},
      {{"chart", "pop"}, 6},
      {{"schlager"}, 5},
  };
  return g;
}

double gewicht(const Gewichte& g, std::string_view name) {
  for (const auto& [k, w] : g)
    if (k == name) return w;
  return 0;
}

}  // namespace

std::optional<std::string> region_zu_fam(std::string_view region) {
  for (const auto& [r, f] : REGION_ZU_FAM)
    if (r == region) return std::string(f);
  return std::nullopt;
}

bool ist_spezifische_region(std::string_view region) {
  return std::find(SPECIFIC_REGIONS.begin(), SPECIFIC_REGIONS.end(), region) !=
         SPECIFIC_REGIONS.end();
}

bool ist_regional_fam(std::string_view fam) {
  return fam == "afro" || fam == "latin" || fam == "reggae";
}

// Parses without exceptions: NULL, broken text and anything but an object give an empty list. A
// value that is not a number keeps its key with weight 0, so {"afro": 2, "rap": "x"} becomes afro
// 2 and rap 0.
Gewichte gewichte_aus_json(const std::optional<std::string>& text) {
  Gewichte out;
  if (!text) return out;
  Json j = Json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    out.emplace_back(it.key(), it.value().is_number() ? it.value().get<double>() : 0.0);
  }
  return out;
}

std::optional<TagInfo> tag_info_aus(const Gewichte& regionen, const Gewichte& stimmungen,
                                    const Gewichte& phasen) {
  if (regionen.empty() && stimmungen.empty() && phasen.empty()) return std::nullopt;
  TagInfo t;
  const std::pair<std::string, double>* best = nullptr;
  for (const auto& r : regionen) {
    // Strictly greater: of equal weights the first listed stays.
    if (!best || r.second > best->second) best = &r;
    t.regionen.push_back(r.first);
  }
  if (best) {
    t.staerkste = best->first;
    t.familie = region_zu_fam(best->first);
  }
  t.stimmungen = stimmungen;
  t.phasen = phasen;
  return t;
}

TagInfoMap lade_tag_info(const std::string& db_pfad) {
  TagInfoMap out;
  try {
    auto db = store::Db::lesen(db_pfad);
    auto st = db.prepare("SELECT nkey, regionen, stimmungen, phasen FROM track_tags");
    while (st.step()) {
      auto info = tag_info_aus(gewichte_aus_json(st.text(1)), gewichte_aus_json(st.text(2)),
                               gewichte_aus_json(st.text(3)));
      if (info) out[st.text_oder_leer(0)] = std::move(*info);
    }
  } catch (const std::exception& e) {
    // No tags (yet): the engine works without them.
    melde("Tags uebersprungen", e.what());
  }
  return out;
}

// 0 counts as unknown, like NULL. 200000 is already a hit, 199999 and 20000 are bekannt, 19999
// gives nothing.
std::optional<std::string> hit_stufe(std::optional<std::int64_t> hoerer) {
  if (!hoerer || *hoerer == 0) return std::nullopt;
  if (*hoerer >= 200000) return "hit";
  if (*hoerer >= 20000) return "bekannt";
  return std::nullopt;
}

std::optional<std::string> region_aus_info(const TagInfo* info) {
  if (!info) return std::nullopt;
  // The DJ's own category wins even when it is not the strongest.
  for (const auto& r : info->regionen)
    if (r == "afrofrench") return r;
  // Apart from afrofrench, the strongest region alone is tested: rap 3 and zouk 2 give none,
  // though zouk is specific.
  if (info->staerkste && ist_spezifische_region(*info->staerkste)) return info->staerkste;
  return std::nullopt;
}

std::optional<int> energie_aus_genre(std::optional<std::string_view> genre) {
  const std::string g = keys::klein(genre.value_or(""));
  if (g.empty()) return std::nullopt;
  for (const auto& gruppe : genre_gruppen())
    for (auto s : gruppe.stuecke)
      if (g.find(s) != std::string::npos) return gruppe.stufe;
  return std::nullopt;
}

std::optional<int> energie_aus_tags(const TagInfo* info) {
  if (!info) return std::nullopt;
  const auto& m = info->stimmungen;
  const auto& p = info->phasen;
  const double party = 2 * gewicht(m, "party") + gewicht(m, "klassiker") + gewicht(p, "party") +
                       gewicht(p, "eroeffnungstanz");
  const double ruhig = 2 * (gewicht(m, "romantik") + gewicht(m, "chill") + gewicht(m, "elegant") +
                            gewicht(m, "chic")) +
                       gewicht(p, "dinner") + gewicht(p, "empfang");
  // Without this test 0 against 0 would pass both comparisons below and give level 8.
  if (party == 0 && ruhig == 0) return std::nullopt;
  // Twice as much of one side as of the other gives the outer level: party 2 and ruhig 1 give 8, 2
  // and 1.5 give 7, 1.5 and 2 give 3, 1 and 2 give 2. A tie above zero is 7.
  if (party >= ruhig) return party >= 2 * ruhig ? 8 : 7;
  return ruhig >= 2 * party ? 2 : 3;
}

std::unordered_map<std::string, OnlineFakt> lade_online_info(const std::string& db_pfad) {
  std::unordered_map<std::string, OnlineFakt> out;
  try {
    auto db = store::Db::lesen(db_pfad);
    auto st = db.prepare("SELECT nkey, jahr, hoerer FROM online_info");
    while (st.step()) out[st.text_oder_leer(0)] = OnlineFakt{st.ganz(1), st.ganz(2)};
  } catch (const std::exception& e) {
    melde("Online-Fakten uebersprungen", e.what());
  }
  return out;
}

std::unordered_map<std::string, TagKarten> lade_tags(const std::string& db_pfad) {
  std::unordered_map<std::string, TagKarten> out;
  try {
    auto db = store::Db::lesen(db_pfad);
    // Here phasen comes before stimmungen, unlike in lade_tag_info, so column indexes cannot be
    // carried over from there.
    auto st = db.prepare("SELECT nkey, regionen, phasen, stimmungen FROM track_tags");
    while (st.step()) {
      out[st.text_oder_leer(0)] =
          TagKarten{gewichte_aus_json(st.text(1)), gewichte_aus_json(st.text(2)),
                    gewichte_aus_json(st.text(3))};
    }
  } catch (const std::exception& e) {
    melde("Tags uebersprungen", e.what());
  }
  return out;
}

// s is the index of the first of five consecutive columns in the order of ANLASS_SPALTEN: 1 behind
// nkey in lade_anlass, 0 in FaktenLeser::anlass. A NULL number becomes 0, a NULL phase stays null.
Json anlass_json(store::Stmt& st, int s) {
  Json j;
  j["hochzeit"] = st.ganz(s).value_or(0);
  j["geburtstag"] = st.ganz(s + 1).value_or(0);
  j["club"] = st.ganz(s + 2).value_or(0);
  j["firma"] = st.ganz(s + 3).value_or(0);
  auto ph = st.text(s + 4);
  j["phase"] = ph ? Json(*ph) : Json(nullptr);
  return j;
}

namespace {
constexpr std::string_view ANLASS_SPALTEN = "hochzeit, geburtstag, club, firma, phase_name";
}

std::unordered_map<std::string, Json> lade_anlass(const std::string& db_pfad) {
  std::unordered_map<std::string, Json> out;
  try {
    auto db = store::Db::lesen(db_pfad);
    auto st = db.prepare("SELECT nkey, " + std::string(ANLASS_SPALTEN) + " FROM track_anlass");
    while (st.step()) out[st.text_oder_leer(0)] = anlass_json(st, 1);
  } catch (const std::exception& e) {
    melde("Anlassprofile uebersprungen", e.what());
  }
  return out;
}

std::unordered_map<std::string, int> lade_energie(const std::string& db_pfad) {
  std::unordered_map<std::string, int> out;
  try {
    auto db = store::Db::lesen(db_pfad);
    auto st = db.prepare("SELECT nkey, stufe FROM track_energie WHERE stufe IS NOT NULL");
    while (st.step()) out[st.text_oder_leer(0)] = static_cast<int>(st.ganz(1).value_or(0));
  } catch (const std::exception& e) {
    melde("Energie uebersprungen", e.what());
  }
  return out;
}

// Device and inode number: a file put in place of the old one differs while both exist, writing
// into the same file changes nothing. None when stat fails.
std::optional<std::pair<std::uint64_t, std::uint64_t>> datei_identitaet(const std::string& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

// The steps fail separately. Without a database both lookups return empty results; a missing table
// costs just the lookup that needs it, as its statement stays unset.
FaktenLeser::FaktenLeser(const std::string& db_pfad) {
  // The identity before the open: a file replaced in between shows as a
  // changed identity at the next comparison.
  datei_ = datei_identitaet(db_pfad);
  try {
    db_.emplace(store::Db::lesen(db_pfad));
  } catch (const std::exception& e) {
    melde("Fakten uebersprungen", e.what());
    return;
  }
  try {
    // Single rows by key: a small page cache is enough, and a reader is
    // kept for later requests.
    db_->exec("PRAGMA cache_size = -256");
  } catch (const std::exception& e) {
    melde("Fakten uebersprungen", e.what());
  }
  try {
    // The last row of a key wins, as in the whole-table map.
    online_.emplace(db_->prepare(
        "SELECT jahr, hoerer FROM online_info WHERE nkey = ? ORDER BY rowid DESC LIMIT 1"));
  } catch (const std::exception& e) {
    melde("Online-Fakten uebersprungen", e.what());
  }
  try {
    anlass_.emplace(db_->prepare("SELECT " + std::string(ANLASS_SPALTEN) +
                                 " FROM track_anlass WHERE nkey = ? ORDER BY rowid DESC LIMIT 1"));
  } catch (const std::exception& e) {
    melde("Anlassprofile uebersprungen", e.what());
  }
}

FaktenLeser::~FaktenLeser() { abschliessen(); }

// Called by both lookups and without effect once open, so lookups up to abschliessen() share one
// view of the database. SQLite's plain BEGIN takes no snapshot yet; the first SELECT does.
void FaktenLeser::beginne() {
  if (offen_ || !db_) return;
  // Without the shared transaction every lookup is one of its own: still
  // right, only slower.
  try {
    db_->exec("BEGIN");
    offen_ = true;
  } catch (const std::exception& e) {
    melde("Fakten ohne gemeinsame Lesetransaktion", e.what());
  }
}

void FaktenLeser::abschliessen() {
  if (!offen_) return;
  // Cleared first, so a failing COMMIT is not tried again by the destructor.
  offen_ = false;
  try {
    // A SELECT left unfinished would keep the read snapshot alive beyond the COMMIT.
    if (online_) online_->reset();
    if (anlass_) anlass_->reset();
    db_->exec("COMMIT");
  } catch (const std::exception& e) {
    melde("Lesetransaktion der Fakten", e.what());
  }
}

// stand marks the data state the entries belong to; a different value, higher or lower, empties
// the cache for all its users. The reader keeps a plain pointer, so the cache must outlive the
// lookups; null turns caching off.
void FaktenLeser::nutze_cache(FaktenCache* cache, std::uint64_t stand) {
  cache_ = cache;
  stand_ = stand;
  if (!cache_) return;
  std::lock_guard<std::mutex> l(cache_->m);
  if (cache_->stand != stand) {
    cache_->online.clear();
    cache_->anlass.clear();
    cache_->stand = stand;
  }
}

namespace {
// The entry of `key` in the cache of state `stand`, when there is one.
template <class T>
std::optional<T> aus_cache(FaktenCache* c, std::uint64_t stand,
                           const std::unordered_map<std::string, T>& m, const std::string& key) {
  std::lock_guard<std::mutex> l(c->m);
  // Another reader may have moved the cache to a different state since nutze_cache, and its
  // entries would not fit this reader's data.
  if (c->stand != stand) return std::nullopt;
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}
template <class T>
void in_cache(FaktenCache* c, std::uint64_t stand, std::unordered_map<std::string, T>& m,
              const std::string& key, const T& wert) {
  std::lock_guard<std::mutex> l(c->m);
  // A result read under another state is dropped, or it would pass for current data.
  if (c->stand != stand) return;
  // A full map is emptied as a whole; no order of use is kept.
  if (m.size() >= FaktenCache::HOECHSTENS) m.clear();
  m.emplace(key, wert);
}
}  // namespace

OnlineFakt FaktenLeser::online(const std::string& nk) {
  if (!online_) return {};
  if (cache_)
    if (auto f = aus_cache(cache_, stand_, cache_->online, nk)) return *f;
  try {
    beginne();
    // A lookup that threw halfway can leave the statement mid-run, and SQLite refuses to bind
    // until it is reset.
    online_->reset();
    online_->bind(1, std::string_view(nk));
    OnlineFakt f;
    if (online_->step()) f = OnlineFakt{online_->ganz(0), online_->ganz(1)};
    online_->reset();
    // A key without a row is cached too, as an empty fact; an error is not, so the next call tries
    // again.
    if (cache_) in_cache(cache_, stand_, cache_->online, nk, f);
    return f;
  } catch (const std::exception& e) {
    melde("Online-Fakten uebersprungen", e.what());
    return {};
  }
}

std::optional<Json> FaktenLeser::anlass(const std::string& akey) {
  if (!anlass_) return std::nullopt;
  // Two levels of optional: the outer one says whether the key is cached, the inner one whether it
  // has a row, so a known absence needs no query.
  if (cache_)
    if (auto j = aus_cache(cache_, stand_, cache_->anlass, akey)) return *j;
  try {
    beginne();
    anlass_->reset();
    anlass_->bind(1, std::string_view(akey));
    std::optional<Json> j;
    if (anlass_->step()) j = anlass_json(*anlass_, 0);
    anlass_->reset();
    if (cache_) in_cache(cache_, stand_, cache_->anlass, akey, j);
    return j;
  } catch (const std::exception& e) {
    melde("Anlassprofile uebersprungen", e.what());
    return std::nullopt;
  }
}

}  // namespace kelvo::engine
