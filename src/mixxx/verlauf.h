// Mixxx's play history: the running title, the last titles, the running set,
// the sets for the upload and the transition memory.
//
// Mixxx logs every title it plays into a set log, a playlist with
// `Playlists.hidden` = 2; it starts a new one with every run of the program.
// A log entry is a row of `PlaylistTracks` (playlist_id, track_id, position,
// pl_datetime_added: SQLite's CURRENT_TIMESTAMP, UTC text
// "YYYY-MM-DD HH:MM:SS"), its title the row of `library` with id track_id.
// An entry whose title is no longer in `library` names nothing and is left
// out everywhere. Schema versions before 15 have no pl_datetime_added: their
// entries carry no time, the order is the entries' id and no running title is
// shown. A database without `Playlists` or `PlaylistTracks` has no history.
//
// The live readers take a connection that the caller opened with
// `verbindung` and owns; they raise store::DbFehler to the caller. Nothing
// here keeps state between calls. Any thread, each with its own connection.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "keys/gedaechtnis.h"
#include "mixxx/verbindung.h"

namespace kelvo::mixxx {

// How many set-log entries, counted back from the newest row, the live
// readers order by time.
inline constexpr int BLICK = 256;

// One entry of a set log; texts as Mixxx holds them (NULL read as empty).
struct Titel {
  std::string artist, title;
  std::optional<Mikros> start;      // pl_datetime_added, none without one
  std::optional<std::string> pfad;  // track_locations.location
  bool operator==(const Titel&) const = default;
};

// The newest entry of all set logs, or none when there is none or the
// schema has no entry times. Newest is the latest pl_datetime_added, then the
// highest entry id, among the last BLICK set-log entries by id: Mixxx stamps
// an entry when it writes the row, so rows further back hold older times,
// and a live read stays as fast with a long history (the window grows only
// when its entries name no title). No entry is skipped for empty texts.
// Raises.
std::optional<Titel> neuester_titel(store::Db& db);

// The n newest entries of all set logs in that order (the same window),
// newest first, without those whose artist and title are both empty.
// Raises.
std::vector<Titel> letzte_titel(store::Db& db, int n = 8);

// (artist, title) of the running set: the set log of the newest entry,
// newest first (position descending), without entries whose artist and title
// are both empty; empty without history. Raises.
std::vector<std::pair<std::string, std::string>> session_titel(store::Db& db);

// One set log for the upload and the memory.
struct Session {
  std::string kennung;           // "mixxx-" + the playlist's id
  std::vector<Titel> eintraege;  // in position order, then entry id
  bool operator==(const Session&) const = default;
};

// Every set log with at least one entry that has a title, oldest first (by
// playlist id); entries with an empty title are left out. Raises.
std::vector<Session> sessions(store::Db& db);

// The transition memory of all set logs of the database at `pfad`, built as
// djay's is: the sets of `sessions` in their order, each an evening of
// (artist, title). When the database cannot be opened or read, the memory
// is empty and one line goes to the error stream (base/meldung.h). Never
// raises for Mixxx's sake. Any thread; its own connection.
keys::Gedaechtnis lade_gedaechtnis(const std::string& pfad);

// The upload record of a set: keys source ("mixxx"), source_uuid (the
// kennung), started_at and ended_at (UTC texts of the earliest and latest
// entry time), tracks (position from 1, played_at, artist, title) in the
// set's order; null for a missing time. Pure.
Json als_json(const Session& s);

}  // namespace kelvo::mixxx
