// Where djay's media library database lies and how it is opened.
//
// djay's database is never copied and never written. While djay runs, its
// newest writes sit in the write-ahead log beside the file, so with a
// non-empty "<path>-wal" the file is opened read-only through SQLite's normal
// locking (with a busy time-out); otherwise it is opened as immutable, without
// any locking. Each live reading opens a fresh connection, so it sees the
// newest committed history item.
#pragma once

#include <string>

#include "store/db.h"

namespace kelvo::djay {

// Busy time-outs of djay's readers while djay writes, in milliseconds.
inline constexpr int BUSY_BRIDGE = 2000;
inline constexpr int BUSY_KATALOG_NEU = 3000;
inline constexpr int BUSY_PFADE = 3000;

// The URI djay_verbindung opens `pfad` with: "file:<path>?mode=ro" when a
// non-empty "<path>-wal" lies beside it, else "file:<path>?immutable=1".
std::string djay_uri(const std::string& pfad);

// A read-only connection to djay's database at `pfad`: "file:<path>?mode=ro"
// with the busy time-out when a non-empty "<path>-wal" lies beside it, else
// "file:<path>?immutable=1". Never creates a file. Raises store::DbFehler when
// the file does not exist or cannot be opened. Any thread; the connection
// belongs to the caller's thread.
store::Db djay_verbindung(const std::string& pfad, int busy_ms);

}  // namespace kelvo::djay
