// Where Mixxx's library database lies and how it is opened.
//
// Mixxx keeps its library in one SQLite file, `mixxxdb.sqlite` in its
// settings folder; its tables are described in Mixxx's `res/schema.xml`
// (`library`, `track_locations`, `Playlists`, `PlaylistTracks`, `crates`,
// `crate_tracks`, `settings`). The file is never copied, never written and
// its journal mode is never changed.
//
// Mixxx writes with SQLite's default rollback journal, so the file is opened
// read-only through SQLite's normal locking, with a busy time-out while Mixxx
// writes. A user may have switched the file to write-ahead logging: the
// header then says so (bytes 18 and 19 are 2), and a read-only connection
// could not open it without the "-shm" file that only a writer makes. When no
// "-wal" lies beside such a file, no writer is active and the file is
// complete, so it is opened as immutable; with a "-wal" the writer's "-shm"
// is there too and the normal read-only open sees its newest commits.
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "store/db.h"

namespace kelvo::mixxx {

// Busy time-out of the readers while Mixxx writes, in milliseconds.
inline constexpr int BUSY_LESEN = 2000;

// The URI `verbindung` opens `pfad` with: "file:<path>?immutable=1" when the
// file's header says write-ahead logging and no "<path>-wal" exists, else
// "file:<path>?mode=ro". Reads the file's first 20 bytes; a file too short
// or unreadable counts as rollback mode. Raises nothing.
std::string mixxx_uri(const std::string& pfad);

// A read-only connection to Mixxx's database at `pfad` with the busy
// time-out, opened by `mixxx_uri`; never creates a file. Raises
// store::DbFehler when the file does not exist, is no SQLite database, holds
// no table `library` (not Mixxx's), or stays locked longer than `busy_ms`.
// Any thread; the connection belongs to the caller's thread.
store::Db verbindung(const std::string& pfad, int busy_ms = BUSY_LESEN);

// The column names of a table, lower-cased (SQLite compares names without
// letter case); empty when the table does not exist. Older schema versions
// lack columns and tables, which the readers leave out. Raises
// store::DbFehler.
std::set<std::string> spalten(store::Db& db, std::string_view tabelle);

// The same for several tables in one query: lower-cased table name ->
// its columns; a missing table has no entry.
std::map<std::string, std::set<std::string>> spalten(
    store::Db& db, std::initializer_list<std::string_view> tabellen);

}  // namespace kelvo::mixxx
