/*
 * Answers which titles go with a given one and keeps a record of everything suggested. A request
 * runs through the memory cache, then the table online_cache, then the discovery; a fresh result
 * is written to both tables, and each successful answer goes into the memory cache unfiltered. The
 * played titles are taken out last, on a copy, so one cached answer serves a set that keeps
 * changing. The finds table is read back either as a flat, searchable list or grouped by the
 * library's key. The memory cache is the only state shared between threads, and its lock is not
 * held during database or network work.
 */
#include "online/funde.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "base/json.h"
#include "base/meldung.h"
#include "base/text.h"
#include "base/zahl.h"
#include "base/zeit.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::online {
namespace {

// Cuts `neu` from the front, so the order in the discovery result decides what is kept; `passt` is
// not cut.
constexpr std::size_t NEU_MAX = 12;
constexpr std::size_t OHNE_MAX = 80;

// ONLINE_CACHE: (artist, title) exactly as asked -> successful answer. The
// learned database keeps every answer (online_cache_lesen), so this is only a
// shortcut for the titles asked lately: past ONLINE_CACHE_MAX entries the
// oldest answer goes.
constexpr std::size_t ONLINE_CACHE_MAX = 256;
// Guards the map and its queue together: they must hold the same keys, or the eviction would
// remove the wrong entries.
std::mutex cache_mu;
// The map's keys in the order of their first insertion, oldest at the front.
std::deque<std::pair<std::string, std::string>>& cache_reihe() {
  static std::deque<std::pair<std::string, std::string>> r;
  return r;
}
// Keyed by the exact spelling, while online_cache is keyed by nkey; two spellings with one nkey
// take two entries here but share one row there.
std::map<std::pair<std::string, std::string>, Json>& online_cache() {
  static std::map<std::pair<std::string, std::string>, Json> c;
  return c;
}

template <class T>
Json opt(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}

// A text value, or "" for any other value (records from an old cache row
// may be of another shape).
std::string text_von(const Json& j) { return j.is_string() ? j.get<std::string>() : ""; }

std::string such_text(const Json& artist, const Json& title) {
  return trim(text_von(artist) + " " + text_von(title));
}

// A column as JSON in the type SQLite holds it.
Json spalte(const store::Stmt& st, int i) {
  // SQLite gives a type to each value, not to the column, so the type is asked anew for every row.
  switch (sqlite3_column_type(st.roh(), i)) {
    case SQLITE_INTEGER:
      return *st.ganz(i);
    case SQLITE_FLOAT:
      return *st.real(i);
    case SQLITE_TEXT:
      return st.text_oder_leer(i);
    case SQLITE_NULL:
      return nullptr;
    default:
      return st.text_oder_leer(i);
  }
}

// Zero, empty text, null and false count as not set, and so do lists and objects. Text is tested
// for being empty only, so the text "0" counts as set.
bool gesetzt(const Json& j) {
  if (j.is_number()) return j.get<double>() != 0;
  if (j.is_string()) return !j.get<std::string>().empty();
  if (j.is_boolean()) return j.get<bool>();
  return false;
}

// Works on a copy because the caller's answer is also the one kept for later requests. Both lists
// must already be arrays; online_zu sees to that before the call.
Json filtere(const Json& antwort, const std::string& nk,
             const std::unordered_set<std::string>& gespielt) {
  Json kopie = antwort;
  for (const char* liste : {"passt", "neu"}) {
    Json behalten = Json::array();
    for (const auto& r : kopie[liste]) {
      const std::string k = keys::nkey(text_von(feld(r, "artist")), text_von(feld(r, "title")));
      // Drops the requested title itself as well as the played ones; `gespielt` has to hold keys
      // in the form keys::nkey builds.
      if (k == nk || gespielt.count(k)) continue;
      behalten.push_back(r);
    }
    kopie[liste] = std::move(behalten);
  }
  return kopie;
}

// A source set in `q` replaces the real discovery. Errors pass through to online_zu, which decides
// about a second try.
Json entdecke(const FundeQuellen& q, const std::string& artist, const std::string& title) {
  if (q.entdecken) {
    auto e = q.entdecken(artist, title);
    auto [passt, neu] = online_records(e);
    return Json{{"passt", passt}, {"neu", neu}};
  }
  auto [passt, neu] = online_records(online::entdecken(artist, title, q.db_pfad));
  return Json{{"passt", passt}, {"neu", neu}};
}

// Camelot code as (number, letter) for the wheel order; unreadable codes last.
std::pair<int, std::string> rad_platz(const std::string& key) {
  // Splitting off the number lets the map sort by value: "2A" gives (2, "A") and comes before
  // "10A" with (10, "A"), which plain text order would reverse.
  std::size_t i = 0;
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
  // Only the first six digits are read.
  auto n = ganze_zahl(std::string_view(key).substr(0, std::min<std::size_t>(i, 6)),
                      {.vorzeichen = Vorzeichen::keins});
  // 1000 is above every wheel number, so a code without leading digits sorts behind the wheel.
  return {n ? static_cast<int>(*n) : 1000, key.substr(i)};
}

// A missing tempo counts as 0 and so ends up last in the descending order.
double bpm_zahl(const Json& j) { return j.is_number() ? j.get<double>() : 0.0; }

}  // namespace

// Missing facts become null rather than being left out, so records of one list all have the same
// fields. Tempo and key match exist in `passt` only.
std::pair<Json, Json> online_records(const Entdeckung& e) {
  Json passt = Json::array(), neu = Json::array();
  for (const auto& p : e.passt) {
    passt.push_back(Json{{"artist", p.artist},
                         {"title", p.title},
                         {"such", trim(p.artist + " " + p.title)},
                         {"bpm", opt(p.bpm)},
                         {"gleicheTonart", p.harmonisch},
                         {"jahr", opt(p.info.jahr)},
                         {"hit", opt(p.info.hit)},
                         {"hoerer", opt(p.info.hoerer)},
                         {"genre", opt(p.info.genre)}});
  }
  for (std::size_t i = 0; i < e.neu.size() && i < NEU_MAX; ++i) {
    const auto& n = e.neu[i];
    neu.push_back(Json{{"artist", n.artist},
                       {"title", n.title},
                       {"such", trim(n.artist + " " + n.title)},
                       {"jahr", opt(n.info.jahr)},
                       {"hit", opt(n.info.hit)},
                       {"hoerer", opt(n.info.hoerer)},
                       {"genre", opt(n.info.genre)}});
  }
  return {std::move(passt), std::move(neu)};
}

// Tries the cheapest source first and returns early on failure, so an error never enters a cache
// and the next request starts afresh.
Json online_zu(const FundeQuellen& q, const std::string& artist, const std::string& title) {
  if (!q.geladen) return Json{{"ok", false}, {"fehler", "Online-Modul nicht geladen"}};
  bool schluessel = false;
  try {
    // An unset function and one that raises both count as having no key.
    schluessel = q.hat_schluessel && q.hat_schluessel();
  } catch (const std::exception& e) {
    melde("Last.fm-Schluessel uebersprungen", e.what());
  }
  // Stands before the cache lookups: without a key even an answer already stored is not given out.
  if (!schluessel)
    return Json{{"ok", false},
                {"kein_schluessel", true},
                {"fehler", "Online braucht einen kostenlosen Last.fm-Schlüssel"}};

  const std::string nk = keys::nkey(artist, title);
  std::optional<Json> antwort;
  {
    // The answer is copied out so that the lock is released before the database or the network is
    // touched.
    std::lock_guard<std::mutex> l(cache_mu);
    auto it = online_cache().find({artist, title});
    if (it != online_cache().end()) antwort = it->second;
  }
  if (!antwort) {
    if (auto roh = online_cache_lesen(q.db_pfad, nk)) {
      // A list missing from the row becomes an empty one, so an incomplete row still counts as an
      // answer and starts no discovery.
      antwort = Json{{"ok", true},
                     {"quelle_online", "db"},
                     {"passt", roh->value("passt", Json::array())},
                     {"neu", roh->value("neu", Json::array())}};
    }
  }
  if (!antwort) {
    Json listen;
    // At most two tries: the first failure waits a quarter of a second, the second returns its
    // error text.
    for (int versuch = 0;; ++versuch) {
      try {
        listen = entdecke(q, artist, title);
        break;
      } catch (const std::exception& e) {
        if (versuch >= 1) return Json{{"ok", false}, {"fehler", e.what()}};
        schlafe(0.25);
      }
    }
    antwort = Json{{"ok", true},
                   {"quelle_online", "lastfm"},
                   {"passt", listen["passt"]},
                   {"neu", listen["neu"]}};
    // Keeping the finds and the raw answer never disturbs the answer.
    try {
      // Each store has its own try block, so a failure to keep the finds does not stop the raw
      // answer from being kept.
      speichere_online_funde(q.db_pfad, listen["passt"], listen["neu"]);
    } catch (const std::exception& e) {
      melde("Online-Funde nicht gespeichert", e.what());
    }
    try {
      online_cache_schreiben(q.db_pfad, nk, listen["passt"], listen["neu"]);
    } catch (const std::exception& e) {
      melde("Online-Cache nicht gespeichert", e.what());
    }
  }
  {
    std::lock_guard<std::mutex> l(cache_mu);
    // Runs after a memory hit too, where it writes the same answer again. `neu` is then false and
    // the queue stays as it is; a second push would leave the key in the queue twice.
    auto [it, neu] = online_cache().insert_or_assign({artist, title}, *antwort);
    if (neu) cache_reihe().push_back(it->first);
    // The 257th entry pushes out the first one inserted. Being read does not renew an entry's
    // place.
    while (online_cache().size() > ONLINE_CACHE_MAX) {
      online_cache().erase(cache_reihe().front());
      cache_reihe().pop_front();
    }
  }

  std::unordered_set<std::string> gespielt;
  try {
    // Asked on every request and never cached, because the set grows while the answers stay the
    // same.
    if (q.session_gespielt) gespielt = q.session_gespielt();
  } catch (const std::exception& e) {
    // Without djay's set only the requested title itself is filtered.
    melde("djay-Session uebersprungen", e.what());
  }
  // Lists from an old or damaged cache row may not be lists.
  for (const char* liste : {"passt", "neu"})
    if (!(*antwort)[liste].is_array()) (*antwort)[liste] = Json::array();
  return filtere(*antwort, nk, gespielt);
}

// No title playing is a normal state and gives ok true with a null title; only a source that
// raises gives ok false.
Json online_fuer_jetzt(const FundeQuellen& q) {
  std::optional<std::pair<std::string, std::string>> titel;
  try {
    if (q.neuester_titel) titel = q.neuester_titel();
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"fehler", e.what()}};
  }
  if (!titel) return Json{{"ok", true}, {"titel", nullptr}};
  return online_zu(q, titel->first, titel->second);
}

void speichere_online_funde(const std::string& db_pfad, const Json& passt, const Json& neu) {
  store::Db db = store::Db::schreiben(db_pfad, store::BUSY_ONLINE);
  store::lege_an(db, store::Tabelle::online_funde);
  // One stamp for the whole batch, so its rows tie on `zuletzt` and funde_liste orders them by
  // `anzahl`.
  const std::string jetzt = lokal_stempel();
  // COALESCE lets a new value win but keeps the old one when the new is NULL: a row with year 1990
  // suggested again without a year keeps 1990, and its `anzahl` goes from 1 to 2. Artist and title
  // are not in the update, so the first spelling stays; `vorhanden` and `zuletzt` always take the
  // new value.
  auto st = db.prepare(
      "INSERT INTO online_funde (nkey, artist, title, bpm, jahr, hit, hoerer, genre, vorhanden, "
      "zuletzt, anzahl) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1) "
      "ON CONFLICT(nkey) DO UPDATE SET "
      "bpm = COALESCE(excluded.bpm, bpm), jahr = COALESCE(excluded.jahr, jahr), "
      "hit = COALESCE(excluded.hit, hit), hoerer = COALESCE(excluded.hoerer, hoerer), "
      "genre = COALESCE(excluded.genre, genre), vorhanden = excluded.vorhanden, "
      "zuletzt = excluded.zuletzt, anzahl = COALESCE(anzahl, 1) + 1");
  // Null and any value that is neither number nor text become SQL NULL, which the COALESCE above
  // reads as "keep what is there".
  auto wert = [](const Json& j) -> store::Wert {
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
    if (j.is_number_float()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    return std::monostate{};
  };
  // The commit stands after both lists, so an error in any row leaves by way of the exception
  // before it.
  store::Transaktion t(db);
  // The order counts: a title in both lists is written twice and ends with the 0 of `neu`.
  for (const auto& [liste, vorhanden] : {std::pair<const Json*, int>{&passt, 1}, {&neu, 0}}) {
    if (!liste->is_array()) continue;
    for (const auto& r : *liste) {
      const std::string artist = text_von(feld(r, "artist"));
      const std::string title = text_von(feld(r, "title"));
      const std::string nk = keys::nkey(artist, title);
      // Without artist and title the key is the bare separator; such records would all fall into
      // one row.
      if (nk == "|") continue;
      // SQLite refuses to bind to a statement that has been stepped until it is reset.
      st.reset();
      st.bind_alle({nk, artist, title, wert(feld(r, "bpm")), wert(feld(r, "jahr")),
                    wert(feld(r, "hit")), wert(feld(r, "hoerer")), wert(feld(r, "genre")),
                    static_cast<std::int64_t>(vorhanden), jetzt});
      st.step();
    }
  }
  t.commit();
}

std::optional<Json> online_cache_lesen(const std::string& db_pfad, const std::string& nkey) {
  try {
    store::Db db = store::Db::lesen(db_pfad);
    auto st = db.prepare("SELECT roh FROM online_cache WHERE nkey = ?");
    st.bind(1, std::string_view(nkey));
    // A title not stored yet is the normal case and is not reported, unlike the failures caught
    // below.
    if (!st.step()) return std::nullopt;
    Json j = Json::parse(st.text_oder_leer(0));
    // Valid JSON of another shape must stop here, because online_zu calls value() on the result
    // and that raises on anything but an object.
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (const std::exception& e) {
    melde("Online-Cache uebersprungen", e.what());
    return std::nullopt;
  }
}

void online_cache_schreiben(const std::string& db_pfad, const std::string& nkey, const Json& passt,
                            const Json& neu) {
  store::Db db = store::Db::schreiben(db_pfad, store::BUSY_ONLINE);
  store::lege_an(db, store::Tabelle::online_cache);
  // The lists are stored as discovered, before the played filter, so the row stays usable in a
  // later set.
  db.ausfuehren("INSERT OR REPLACE INTO online_cache (nkey, roh, geholt_am) VALUES (?, ?, ?)",
                {nkey, json_text(Json{{"passt", passt}, {"neu", neu}}), lokal_stempel()});
}

Json funde_liste(const std::string& db_pfad, const std::string& filter_wahl, const std::string& q,
                 std::size_t limit) {
  // Folded the same way as the columns below; a blank search text becomes empty and matches every
  // row.
  const std::string such = keys::klein(trim(q));
  Json funde = Json::array();
  long gesamt = 0, vorhanden = 0;
  try {
    store::Db db = store::Db::lesen(db_pfad);
    auto st = db.prepare(
        "SELECT artist, title, bpm, jahr, hit, hoerer, genre, vorhanden, zuletzt, anzahl "
        "FROM online_funde ORDER BY zuletzt DESC, anzahl DESC");
    while (st.step()) {
      const Json artist = spalte(st, 0), title = spalte(st, 1), v = spalte(st, 7);
      const bool da = gesetzt(v);
      // Counted before any filter, so the totals describe the whole table and not the selection.
      ++gesamt;
      if (da) ++vorhanden;
      if (filter_wahl == "vorhanden" && !da) continue;
      if (filter_wahl == "neu" && da) continue;
      if (!such.empty() && keys::klein(text_von(artist)).find(such) == std::string::npos &&
          keys::klein(text_von(title)).find(such) == std::string::npos)
        continue;
      // Skips instead of leaving the loop, because the rows after the limit still have to be
      // counted: with 500 matching rows and a limit of 400, `gesamt` is 500 and `gezeigt` 400.
      if (funde.size() >= limit) continue;
      funde.push_back(Json{{"artist", artist},
                           {"title", title},
                           {"such", such_text(artist, title)},
                           {"bpm", spalte(st, 2)},
                           {"jahr", spalte(st, 3)},
                           {"hit", spalte(st, 4)},
                           {"hoerer", spalte(st, 5)},
                           {"genre", spalte(st, 6)},
                           {"vorhanden", da},
                           {"zuletzt", spalte(st, 8)},
                           {"anzahl", spalte(st, 9)}});
    }
  } catch (const std::exception& e) {
    melde("Online-Funde uebersprungen", e.what());
    // An error in the middle of reading discards the rows gathered so far, so list and counts
    // agree.
    funde = Json::array();
    gesamt = vorhanden = 0;
  }
  // Taken before the list is moved into the answer, after which its size would be lost.
  const std::size_t gezeigt = funde.size();
  return Json{{"ok", true},
              {"funde", std::move(funde)},
              {"summe",
               {{"gesamt", gesamt},
                {"vorhanden", vorhanden},
                {"neu", gesamt - vorhanden},
                {"gezeigt", gezeigt}}}};
}

Json funde_gruppen(const FundeQuellen& q) {
  // From wheel place to the code shown and its records; the map's own order yields the groups in
  // wheel order.
  std::map<std::pair<int, std::string>, std::pair<std::string, std::vector<Json>>> gruppen;
  std::vector<Json> ohne;
  try {
    store::Db db = store::Db::lesen(q.db_pfad);
    auto st = db.prepare(
        "SELECT artist, title, bpm, jahr, hit, genre, vorhanden FROM online_funde ORDER BY rowid");
    while (st.step()) {
      const Json artist = spalte(st, 0), title = spalte(st, 1);
      std::optional<BibMerkmal> f;
      // Caught per row: a title whose lookup fails is kept and treated as one the library does not
      // know.
      try {
        if (q.feature_von) f = q.feature_von(text_von(artist), text_von(title));
      } catch (const std::exception& e) {
        melde("Merkmal uebersprungen", e.what());
      }
      std::optional<std::string> key = f && f->keyidx ? keys::camelot(f->keyidx) : std::nullopt;
      Json bpm = spalte(st, 2);
      // The library's tempo goes before the stored one, rounded to a whole number. A tempo of 0
      // rounds to none, so the stored value stays.
      if (auto r = f ? tempo_gerundet(f->bpm) : std::nullopt) bpm = *r;
      Json genre = spalte(st, 5);
      if (f && f->genre && !f->genre->empty()) genre = *f->genre;
      Json rec{{"artist", artist},
               {"title", title},
               {"such", such_text(artist, title)},
               {"bpm", bpm},
               {"key", opt(key)},
               {"genre", genre},
               {"jahr", spalte(st, 3)},
               {"hit", spalte(st, 4)},
               {"vorhanden", gesetzt(spalte(st, 6))}};
      // The finds table has no key of its own, so a title gets into a group only through the
      // library.
      if (key) {
        auto& g = gruppen[rad_platz(*key)];
        g.first = *key;
        g.second.push_back(std::move(rec));
      } else {
        ohne.push_back(std::move(rec));
      }
    }
  } catch (const std::exception& e) {
    melde("Online-Funde uebersprungen", e.what());
    return Json{
        {"ok", true}, {"gruppen", Json::array()}, {"ohne_anzahl", 0}, {"ohne", Json::array()}};
  }

  Json liste = Json::array();
  for (auto& [platz, g] : gruppen) {
    // Sorts pairs of tempo and position, so the JSON records are moved once, at the end. The
    // stable sort leaves equal tempos in the rowid order of the query.
    std::vector<std::pair<double, std::size_t>> ordnung;
    for (std::size_t i = 0; i < g.second.size(); ++i)
      ordnung.emplace_back(bpm_zahl(g.second[i]["bpm"]), i);
    std::stable_sort(ordnung.begin(), ordnung.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    Json tracks = Json::array();
    for (const auto& [bpm, i] : ordnung) tracks.push_back(std::move(g.second[i]));
    // The records were moved out one by one, but the vector keeps its length, so the count still
    // holds.
    liste.push_back(
        Json{{"key", g.first}, {"anzahl", g.second.size()}, {"tracks", std::move(tracks)}});
  }
  std::vector<std::pair<std::string, std::size_t>> ordnung;
  for (std::size_t i = 0; i < ohne.size(); ++i)
    ordnung.emplace_back(keys::klein(text_von(ohne[i]["artist"])), i);
  std::stable_sort(ordnung.begin(), ordnung.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json ohne_json = Json::array();
  // Cut after sorting, so the first 80 by artist remain; `ohne_anzahl` still gives the full
  // number.
  for (std::size_t i = 0; i < ordnung.size() && i < OHNE_MAX; ++i)
    ohne_json.push_back(std::move(ohne[ordnung[i].second]));
  return Json{{"ok", true},
              {"gruppen", std::move(liste)},
              {"ohne_anzahl", ohne.size()},
              {"ohne", std::move(ohne_json)}};
}

// Both containers are emptied under one lock to keep their keys equal. The table online_cache is
// left alone, so the next request is served from there if it has a row.
void vergiss_online_cache() {
  std::lock_guard<std::mutex> l(cache_mu);
  online_cache().clear();
  cache_reihe().clear();
}

std::size_t online_cache_groesse() {
  std::lock_guard<std::mutex> l(cache_mu);
  return online_cache().size();
}

}  // namespace kelvo::online
