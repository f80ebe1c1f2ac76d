// Where Serato DJ keeps its files.
//
// Serato writes everything below one folder, `_Serato_`: the history
// sessions, its text logs, the library file "database V2", the crates and,
// from Serato DJ 4 on, the SQLite library "Library/master.sqlite".
// Every reader of this subsystem takes that folder as an argument, so that
// one process can read several folders (tests, an external drive); which
// folder is the DJ's is decided by the program's settings
// (konfig::Bibliotheksorte).
#pragma once

#include <string>

namespace kelvo::serato {

// <ordner>/History/Sessions: one "*.session" file per evening.
std::string sessions_ordner(const std::string& ordner);
// <ordner>/Logs: Serato's text logs, "*.log".
std::string logs_ordner(const std::string& ordner);
// <ordner>/database V2: the library.
std::string bibliothek_datei(const std::string& ordner);
// <ordner>/Library/master.sqlite: Serato DJ 4's SQLite library, which also
// holds its history (master.h).
std::string master_datei(const std::string& ordner);

}  // namespace kelvo::serato
