// Where Serato DJ keeps its files.
//
// Serato writes everything below one folder, `_Serato_`: the history
// sessions, its text logs, the library file "database V2" and the crates.
// Every reader of this subsystem takes that folder as an argument, so that
// one process can read several folders (tests, an external drive); the
// default argument is `serato_ordner()`, read afresh on every call.
#pragma once

#include <string>

namespace kelvo::serato {

// The Serato folder: SERATO_DIR when set and not empty, else
// <home>/Music/_Serato_. Reads the environment at each call; any thread.
std::string serato_ordner();

// <ordner>/History/Sessions: one "*.session" file per evening.
std::string sessions_ordner(const std::string& ordner);
// <ordner>/Logs: Serato's text logs, "*.log".
std::string logs_ordner(const std::string& ordner);
// <ordner>/database V2: the library.
std::string bibliothek_datei(const std::string& ordner);

}  // namespace kelvo::serato
