// Serato DJ 4's history in its SQLite library, <Serato folder>/Library/
// master.sqlite (ordner.h: master_datei).
//
// Serato DJ 4 writes the history no longer (only) as History/Sessions files
// but into two tables of that database (the columns read here):
//
//   history_session  id, start_time, end_time (Unix seconds; end_time NULL
//                    while the evening runs)
//   history_entry    id, session_id (-> history_session.id), start_time
//                    (Unix seconds), played (1: played; a title only loaded
//                    onto a deck stays 0), artist, name (the title), bpm
//                    (REAL), key (text in Serato's notations: "Am", "8A"),
//                    location_id (-> location.id), portable_id
//   location         id, path: the root of a drive ("/", "/Volumes/USB")
//
// portable_id is the file's path relative to its location's root, the way
// "database V2" writes paths ("Users/dj/Music/a.mp3", no leading separator);
// file_name repeats only its last part and is not read. The full path is
// location.path and portable_id joined by one "/" (none doubled); without a
// location row, a location path or a portable_id an entry has no path.
//
// An entry counts under the rules of the session files (sessions.h): played
// = 1, a title that is not empty, a start strictly between START_AB and
// START_BIS. A session's entries come in the order of (start_time, id),
// direct repeats of the same artist and title dropped. An empty or NULL
// artist is the empty text; a bpm that is NULL, 0 or below is none; the key
// goes through the key rule of the library file (keys::tonart_index_aus_text)
// and an unknown text is none.
//
// The file is never written and never created. While Serato runs, its
// newest writes sit in "<path>-wal" and the file is opened read-only through
// SQLite's normal locking with a busy time-out. When the header says WAL
// mode but no "-wal" lies beside it (Serato closed), the file is opened as
// immutable: a read-only connection could not set up the shared-memory file
// a WAL database needs, or would leave "-wal" and "-shm" in Serato's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/zeit.h"
#include "serato/sessions.h"

namespace kelvo::serato {

// Busy time-out of every reader of master.sqlite, in milliseconds.
inline constexpr int MASTER_BUSY_MS = 1000;

// master.sqlite exists but cannot be read: not a database, locked longer than
// the busy time-out, a table of the history without a column read here.
struct MasterFehler : SeratoLesefehler {
  using SeratoLesefehler::SeratoLesefehler;
};

// A session of master.sqlite: kennung "m4-<history_session.id>" (apart from
// every session file's name, a number), its counted entries, and the time
// it spans, UTC: from the earlier of start_time and the first entry to the
// later of end_time and the last entry (a start_time or end_time outside the
// window of starts is passed over).
struct MasterSession {
  Session session;
  Mikros von = 0;
  Mikros bis = 0;
};

// The URI master.sqlite at `pfad` is opened with: "file:<path>?immutable=1"
// when its header says WAL and no "<path>-wal" lies beside it, else
// "file:<path>?mode=ro". Never raises.
std::string master_uri(const std::string& pfad);

// Every session of master.sqlite at `pfad` with at least one counted entry,
// in the order of (start_time, id). A database without the table
// history_session or history_entry holds no history: none. Raises
// MasterFehler when the file is missing or cannot be read. Any thread.
std::vector<MasterSession> master_sessions(const std::string& pfad, int busy_ms = MASTER_BUSY_MS);

// The session holding the newest counted entry (by start_time, then id), or
// none. Raises like master_sessions. Any thread.
std::optional<MasterSession> master_aktuell(const std::string& pfad, int busy_ms = MASTER_BUSY_MS);

}  // namespace kelvo::serato
