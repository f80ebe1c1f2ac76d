#include "djay/bridge.h"

#include <algorithm>

#include "base/geordnet.h"
#include "base/meldung.h"
#include "base/text.h"
#include "djay/fastcoder.h"
#include "keys/schluessel.h"

namespace kelvo::djay {
namespace {

constexpr std::string_view VERLAUF = "historySessionItems";
constexpr std::string_view MEDIEN = "mediaItems";

constexpr double MIKROS_PRO_STUNDE = 3600.0 * 1e6;

// One history item as the readers use it.
struct Eintrag {
  std::string session, artist, title;
  std::optional<Mikros> start;
};

Eintrag eintrag_von(Bytes blob) {
  Record r = as_record(blob);
  return Eintrag{r.text(Feld::sessionUUID), r.text(Feld::artist), r.text(Feld::title),
                 r.datum(Feld::startTime)};
}

// Word starts and ends of the energy forms.
bool wort(const std::u32string& s, std::size_t i) {
  return i < s.size() && keys::ist_wortzeichen(s[i]);
}

bool beginnt_mit(const std::u32string& s, std::size_t i, std::u32string_view teil) {
  return s.size() >= i + teil.size() && std::u32string_view(s).substr(i, teil.size()) == teil;
}

// "10" or one digit 1-9 at i, followed by a word end; the level or none.
std::optional<int> stufe_bei(const std::u32string& s, std::size_t i) {
  if (beginnt_mit(s, i, U"10") && !wort(s, i + 2)) return 10;
  if (i < s.size() && s[i] >= U'1' && s[i] <= U'9' && !wort(s, i + 1)) return int(s[i] - U'0');
  return std::nullopt;
}

// The first match of the energy forms, scanning from the left.
std::optional<int> energie_muster(const std::u32string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'E' && s[i] != U'e') continue;
    if (i > 0 && wort(s, i - 1)) continue;
    // "Energy 8", "energie7": either letter case of the E, optional white space.
    std::size_t j = i + 1;
    if (beginnt_mit(s, j, U"nergy"))
      j += 5;
    else if (beginnt_mit(s, j, U"nergie"))
      j += 6;
    else
      j = 0;
    if (j) {
      while (j < s.size() && ist_leerraum(s[j])) ++j;
      if (auto n = stufe_bei(s, j)) return n;
    }
    // "E8": only with a capital E, the digits right after it.
    if (s[i] == U'E')
      if (auto n = stufe_bei(s, i + 1)) return n;
  }
  return std::nullopt;
}

}  // namespace

// The newest items of a collection are read walking the table back from its
// last row ("NOT INDEXED"): with djay's index on (collection, key) SQLite
// would otherwise take every item of the collection from the index and sort
// them all by row id, on every read.
std::optional<NeuesterTitel> neuester_titel(store::Db& db) {
  auto st = db.prepare(
      "SELECT rowid, data FROM database2 NOT INDEXED WHERE collection = ? "
      "ORDER BY rowid DESC LIMIT 1");
  st.bind(1, VERLAUF);
  if (!st.step()) return std::nullopt;
  Record r = as_record(st.blob(1));
  return NeuesterTitel{st.ganz(0).value_or(0), r.text(Feld::artist), r.text(Feld::title),
                       r.datum(Feld::startTime)};
}

std::vector<LetzterTitel> letzte_titel(store::Db& db, int n) {
  std::vector<LetzterTitel> liste;
  if (n <= 0) return liste;
  auto st = db.prepare(
      "SELECT data FROM database2 NOT INDEXED WHERE collection = ? ORDER BY rowid DESC LIMIT ?");
  st.bind(1, VERLAUF).bind(2, static_cast<std::int64_t>(n));
  while (st.step()) {
    Record r = as_record(st.blob(0));
    std::string artist = r.text(Feld::artist), title = r.text(Feld::title);
    if (artist.empty() && title.empty()) continue;
    liste.push_back({std::move(artist), std::move(title), r.datum(Feld::startTime)});
  }
  return liste;
}

std::vector<TitelPaar> session_titel(store::Db& db, double max_gap_h, int limit) {
  std::vector<TitelPaar> liste;
  auto st = db.prepare(
      "SELECT data FROM database2 NOT INDEXED WHERE collection = ? ORDER BY rowid DESC LIMIT ?");
  st.bind(1, VERLAUF).bind(2, static_cast<std::int64_t>(limit));
  std::optional<Mikros> vorher;
  while (st.step()) {
    Record r = as_record(st.blob(0));
    std::optional<Mikros> start = r.datum(Feld::startTime);
    // Strictly more than the gap ends the evening; rows out of time order
    // (negative differences) never do.
    if (vorher && start && static_cast<double>(*vorher - *start) / MIKROS_PRO_STUNDE > max_gap_h)
      break;
    if (start) vorher = start;
    std::string artist = r.text(Feld::artist), title = r.text(Feld::title);
    if (!artist.empty() || !title.empty()) liste.emplace_back(std::move(artist), std::move(title));
  }
  return liste;
}

keys::Gedaechtnis lade_gedaechtnis_djay(const std::string& pfad) {
  GeordneteMap<keys::Sitzung> sitzungen;
  long beschaedigt = 0;
  try {
    store::Db db = djay_verbindung(pfad, BUSY_BRIDGE);
    auto st = db.prepare("SELECT data FROM database2 WHERE collection = ? ORDER BY rowid");
    st.bind(1, VERLAUF);
    while (st.step()) {
      Eintrag e;
      try {
        e = eintrag_von(st.blob(0));
      } catch (const FastCoderFehler&) {
        // One damaged item must not cost the DJ the whole memory.
        ++beschaedigt;
        continue;
      }
      if (e.session.empty() || e.title.empty()) continue;
      sitzungen[e.session].emplace_back(std::move(e.artist), std::move(e.title));
    }
  } catch (const store::DbFehler& e) {
    melde("djay-Gedaechtnis uebersprungen", e.what());
    return {};
  }
  // Counted, not listed: one line for the whole load.
  if (beschaedigt > 0)
    melde("djay-Gedaechtnis",
          std::to_string(beschaedigt) + " beschaedigte Eintraege uebersprungen");
  std::vector<keys::Sitzung> liste;
  liste.reserve(sitzungen.size());
  for (auto& [sid, s] : sitzungen) liste.push_back(std::move(s));
  return keys::gedaechtnis_aus_sitzungen(liste);
}

std::vector<UploadSession> djay_sessions(store::Db& db) {
  GeordneteMap<std::vector<Eintrag>> sitzungen;
  auto st = db.prepare("SELECT data FROM database2 WHERE collection = ? ORDER BY rowid");
  st.bind(1, VERLAUF);
  while (st.step()) {
    Eintrag e = eintrag_von(st.blob(0));
    if (e.session.empty() || e.title.empty()) continue;
    std::string sid = e.session;
    sitzungen[sid].push_back(std::move(e));
  }
  std::vector<UploadSession> ergebnis;
  ergebnis.reserve(sitzungen.size());
  for (auto& [sid, eintraege] : sitzungen) {
    // Items without an instant sort as time 0, that is first.
    std::stable_sort(eintraege.begin(), eintraege.end(), [](const Eintrag& a, const Eintrag& b) {
      return a.start.value_or(0) < b.start.value_or(0);
    });
    UploadSession s;
    s.source_uuid = sid;
    std::optional<Mikros> erst, letzt;
    int pos = 0;
    for (auto& e : eintraege) {
      if (e.start) {
        erst = erst ? std::min(*erst, *e.start) : *e.start;
        letzt = letzt ? std::max(*letzt, *e.start) : *e.start;
      }
      s.tracks.push_back({++pos, e.start ? std::optional(utc_text(*e.start)) : std::nullopt,
                          std::move(e.artist), std::move(e.title)});
    }
    if (erst) s.started_at = utc_text(*erst);
    if (letzt) s.ended_at = utc_text(*letzt);
    ergebnis.push_back(std::move(s));
  }
  return ergebnis;
}

Json als_json(const UploadSession& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json tracks = Json::array();
  for (const auto& t : s.tracks)
    tracks.push_back(Json{{"position", t.position},
                          {"played_at", opt(t.played_at)},
                          {"artist", t.artist},
                          {"title", t.title}});
  return Json{{"source", s.source},
              {"source_uuid", s.source_uuid},
              {"started_at", opt(s.started_at)},
              {"ended_at", opt(s.ended_at)},
              {"tracks", std::move(tracks)}};
}

std::string feld_vor(Bytes blob, std::string_view name) {
  std::size_t pos = blob.find(name);
  if (pos == Bytes::npos || pos == 0) return {};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(blob[i]); };
  // Back over the name's tag byte and the 0x00 that ends the value, then
  // over the value itself.
  std::size_t ende = pos;
  while (ende > 0 && b(ende - 1) < 0x20) --ende;
  std::size_t anfang = ende;
  while (anfang > 0 && b(anfang - 1) >= 0x20) --anfang;
  return trim(utf8_ohne_fehler(blob.substr(anfang, ende - anfang)));
}

std::optional<int> energie_aus_grouping(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  if (auto n = energie_muster(zu_u32(*text))) return n;
  // Full lower-casing maps no other character onto these ASCII letters, so
  // ASCII lower-casing finds the same words.
  std::string klein = ascii_klein(*text);
  if (klein.find("chill") != std::string::npos || klein.find("lounge") != std::string::npos)
    return 2;
  if (klein.find("mega-hit") != std::string::npos || klein.find("mega hit") != std::string::npos ||
      klein.find("megahit") != std::string::npos)
    return 9;
  return std::nullopt;
}

std::unordered_map<std::string, int> hand_energie_map(const std::string& pfad) {
  std::unordered_map<std::string, int> karte;
  long beschaedigt = 0;
  try {
    store::Db db = djay_verbindung(pfad, BUSY_BRIDGE);
    auto st = db.prepare("SELECT data FROM database2 WHERE collection = ?");
    st.bind(1, MEDIEN);
    while (st.step()) {
      Bytes blob = st.blob(0);
      auto stufe = energie_aus_grouping(feld_vor(blob));
      if (!stufe) continue;
      Record r;
      try {
        r = as_record(blob);
      } catch (const FastCoderFehler&) {
        ++beschaedigt;
        continue;
      }
      std::string title = r.text(Feld::title);
      if (title.empty()) continue;
      karte[keys::nkey(r.text(Feld::artist), title)] = *stufe;
    }
  } catch (const store::DbFehler& e) {
    // What was gathered before the failure stays usable.
    melde("Handenergie uebersprungen", e.what());
  }
  if (beschaedigt > 0)
    melde("Handenergie", std::to_string(beschaedigt) + " beschaedigte Eintraege uebersprungen");
  return karte;
}

}  // namespace kelvo::djay
