/*
 * Reads the set logs from an open library connection and turns them into titles, sets, upload
 * records and the transition memory. Every database reader first asks aufbau what the schema
 * offers and shapes its SQL accordingly. The live readers share neueste, which searches back from
 * the end of the log, while sessions reads the whole history in one ordered query.
 * lade_gedaechtnis builds on sessions and opens its own connection; als_json needs no database.
 */
#include "mixxx/verlauf.h"

#include <algorithm>

#include "base/meldung.h"

namespace kelvo::mixxx {
namespace {

// What the schema of the database offers for the history.
struct Aufbau {
  bool verlauf = false;  // Playlists and PlaylistTracks with the columns used
  bool zeiten = false;   // PlaylistTracks.pl_datetime_added (schema 15)
  bool orte = false;     // track_locations and library.location
};

// Table and column names are looked up in lower case because spalten returns them so. Indexing
// with a missing table adds an empty set, which turns every check on it false; adding entries to a
// std::map leaves the earlier references valid.
Aufbau aufbau(store::Db& db) {
  Aufbau a;
  auto s = spalten(db, {"Playlists", "PlaylistTracks", "library", "track_locations"});
  const auto &pl = s["playlists"], &pt = s["playlisttracks"], &lib = s["library"],
             &tl = s["track_locations"];
  a.verlauf = pl.count("id") && pl.count("hidden") && pt.count("id") && pt.count("playlist_id") &&
              pt.count("track_id") && pt.count("position") && lib.count("artist") &&
              lib.count("title");
  // Tied to verlauf, so a caller that finds zeiten set may rely on the other history columns too.
  a.zeiten = a.verlauf && pt.count("pl_datetime_added");
  a.orte = tl.count("id") && tl.count("location") && lib.count("location");
  return a;
}

// The entry time as Unix seconds; NULL for a missing or unreadable text.
std::string zeit_ausdruck(const Aufbau& a) {
  return a.zeiten ? "CAST(strftime('%s', pt.pl_datetime_added) AS INTEGER)" : "NULL";
}

constexpr std::string_view SETLOGS =
    "pt.playlist_id IN (SELECT id FROM Playlists WHERE hidden = 2)";

// Turns whole seconds into microseconds, so 1756756800 becomes 1756756800000000; NULL stays
// without a time.
std::optional<Mikros> zeit(const store::Stmt& st, int spalte) {
  auto s = st.ganz(spalte);
  if (!s) return std::nullopt;
  return *s * 1000000;
}

// A history entry with the set log it belongs to.
struct Eintrag {
  Titel titel;
  std::int64_t playlist = 0;
};

// The newest entries of all set logs, newest first, until `n` are taken:
// `nimm` decides for each whether it counts. Entries without a title row
// are passed over. Of the last BLICK set-log entries (by id) the newest by
// time come first; when those do not give `n`, the window grows.
template <class F>
std::vector<Eintrag> neueste(store::Db& db, const Aufbau& a, int n, F nimm) {
  std::vector<Eintrag> liste;
  if (!a.verlauf || n <= 0) return liste;
  auto titel =
      db.prepare(a.orte ? "SELECT l.artist, l.title, tl.location FROM library l "
                          "LEFT JOIN track_locations tl ON tl.id = l.location WHERE l.id = ?"
                        : "SELECT l.artist, l.title, NULL FROM library l WHERE l.id = ?");
  // The unary plus keeps SQLite from walking the playlist index: the
  // table's end by id is what is wanted.
  const std::string fenster_sql =
      "SELECT id, playlist_id, track_id" + std::string(a.zeiten ? ", pl_datetime_added" : "") +
      " FROM PlaylistTracks WHERE +playlist_id IN (SELECT id FROM Playlists WHERE hidden = 2) "
      "ORDER BY id DESC LIMIT ?";
  // The inner query cuts the window by id, the outer one sorts it by time. SQLite puts NULL last
  // in a descending sort, and equal times fall back to the higher id. Without entry times the
  // inner order by id is kept.
  auto st = db.prepare(a.zeiten ? "SELECT playlist_id, track_id, pl_datetime_added FROM (" +
                                      fenster_sql + ") ORDER BY pl_datetime_added DESC, id DESC"
                                : "SELECT playlist_id, track_id, NULL FROM (" + fenster_sql + ")");
  auto sekunden = db.prepare("SELECT CAST(strftime('%s', ?) AS INTEGER)");
  // The window starts at no less than n and grows 256, 1024, 4096. Each round begins again with an
  // empty list, because a wider window may bring in a row with a later time that belongs further
  // forward.
  for (std::int64_t fenster = std::max<std::int64_t>(BLICK, n);; fenster *= 4) {
    liste.clear();
    st.reset();
    st.bind(1, fenster);
    std::int64_t gelesen = 0;
    while (static_cast<int>(liste.size()) < n && st.step()) {
      // Counted before the title lookup, so entries without a library row still show whether the
      // window was full.
      ++gelesen;
      titel.reset();
      titel.bind(1, st.ganz(1).value_or(-1));
      if (!titel.step()) continue;
      Eintrag e{{titel.text_oder_leer(0), titel.text_oder_leer(1), std::nullopt, titel.text(2)},
                st.ganz(0).value_or(0)};
      if (auto text = st.text(2)) {
        sekunden.reset();
        sekunden.bind(1, *text);
        // SQLite yields NULL for a text it cannot read as a time; the entry then stays in the list
        // without a start.
        if (sekunden.step()) e.titel.start = zeit(sekunden, 0);
      }
      if (nimm(e.titel)) liste.push_back(std::move(e));
    }
    // Fewer rows than the window means the log is exhausted. With 300 entries that all lack a
    // title row, the first round reads 256 and goes on, the second reads 300 of 1024 and returns
    // an empty list.
    if (static_cast<int>(liste.size()) >= n || gelesen < fenster) return liste;
  }
}

bool hat_text(const Titel& t) { return !t.artist.empty() || !t.title.empty(); }

}  // namespace

std::optional<Titel> neuester_titel(store::Db& db) {
  const Aufbau a = aufbau(db);
  // Without entry times nothing tells whether a set is running.
  if (!a.zeiten) return std::nullopt;
  auto liste = neueste(db, a, 1, [](const Titel&) { return true; });
  if (liste.empty()) return std::nullopt;
  return std::move(liste.front().titel);
}

std::vector<Titel> letzte_titel(store::Db& db, int n) {
  // The filter runs inside neueste, so entries without texts do not use up any of the n places.
  auto liste = neueste(db, aufbau(db), n, hat_text);
  std::vector<Titel> titel;
  titel.reserve(liste.size());
  for (auto& e : liste) titel.push_back(std::move(e.titel));
  return titel;
}

std::vector<std::pair<std::string, std::string>> session_titel(store::Db& db) {
  std::vector<std::pair<std::string, std::string>> liste;
  const Aufbau a = aufbau(db);
  // Only the playlist id of this entry is used. It may have empty texts, and without entry times
  // it is the one with the highest id, so a running set is found there too.
  auto neu = neueste(db, a, 1, [](const Titel&) { return true; });
  if (neu.empty()) return liste;
  auto st = db.prepare(
      "SELECT l.artist, l.title FROM PlaylistTracks pt JOIN library l ON l.id = pt.track_id "
      "WHERE pt.playlist_id = ? ORDER BY pt.position DESC, pt.id DESC");
  st.bind(1, neu.front().playlist);
  while (st.step()) {
    std::string artist = st.text_oder_leer(0), title = st.text_oder_leer(1);
    if (!artist.empty() || !title.empty()) liste.emplace_back(std::move(artist), std::move(title));
  }
  return liste;
}

std::vector<Session> sessions(store::Db& db) {
  std::vector<Session> liste;
  const Aufbau a = aufbau(db);
  if (!a.verlauf) return liste;
  auto st =
      db.prepare("SELECT pt.playlist_id, l.artist, l.title, " + zeit_ausdruck(a) + ", " +
                 (a.orte ? "tl.location" : "NULL") +
                 " FROM PlaylistTracks pt JOIN library l ON l.id = pt.track_id " +
                 (a.orte ? "LEFT JOIN track_locations tl ON tl.id = l.location " : "") + "WHERE " +
                 std::string(SETLOGS) + " ORDER BY pt.playlist_id, pt.position, pt.id");
  // Rows arrive grouped by playlist id, so a changed id starts a new set. The check for an empty
  // title comes first, which is why a log without any titled entry never produces a Session.
  std::optional<std::int64_t> laufend;
  while (st.step()) {
    const std::int64_t playlist = st.ganz(0).value_or(0);
    Titel t{st.text_oder_leer(1), st.text_oder_leer(2), zeit(st, 3), st.text(4)};
    if (t.title.empty()) continue;
    if (laufend != playlist) {
      liste.push_back({"mixxx-" + std::to_string(playlist), {}});
      laufend = playlist;
    }
    liste.back().eintraege.push_back(std::move(t));
  }
  return liste;
}

keys::Gedaechtnis lade_gedaechtnis(const std::string& pfad) {
  std::vector<keys::Sitzung> abende;
  // sessions can still raise after the open succeeded, so both steps lie in the block and a
  // failure in either gives an empty memory, not a partial one.
  try {
    store::Db db = verbindung(pfad);
    for (auto& s : sessions(db)) {
      keys::Sitzung abend;
      abend.reserve(s.eintraege.size());
      for (auto& t : s.eintraege) abend.emplace_back(std::move(t.artist), std::move(t.title));
      abende.push_back(std::move(abend));
    }
  } catch (const store::DbFehler& e) {
    melde("Mixxx-Gedaechtnis uebersprungen", e.what());
    return {};
  }
  return keys::gedaechtnis_aus_sitzungen(abende);
}

Json als_json(const Session& s) {
  auto opt = [](const std::optional<Mikros>& t) { return t ? Json(utc_text(*t)) : Json(nullptr); };
  // The entries are in position order, which need not be time order, so the earliest and latest
  // are searched over all of them; entries without a time do not count.
  std::optional<Mikros> frueh, spaet;
  Json tracks = Json::array();
  int pos = 0;
  for (const auto& t : s.eintraege) {
    if (t.start) {
      frueh = frueh ? std::min(*frueh, *t.start) : *t.start;
      spaet = spaet ? std::max(*spaet, *t.start) : *t.start;
    }
    // Numbers the entries kept in the Session, not Mixxx's own positions: if two of five log
    // entries were dropped, the fifth gets position 3.
    tracks.push_back(Json{{"position", ++pos},
                          {"played_at", opt(t.start)},
                          {"artist", t.artist},
                          {"title", t.title}});
  }
  return Json{{"source", "mixxx"},
              {"source_uuid", s.kennung},
              {"started_at", opt(frueh)},
              {"ended_at", opt(spaet)},
              {"tracks", std::move(tracks)}};
}

}  // namespace kelvo::mixxx
