// Serato DJ as one of the DJ programs the assistant reads (konfig/programm.h).
#pragma once

#include <optional>
#include <string>

#include "konfig/finden.h"
#include "konfig/programm.h"

namespace kelvo::serato {

// A `_Serato_` folder: the first candidate with a recorded history (a folder
// History/Sessions inside), else the first candidate that is a folder, else
// none. Candidates in order: Music/_Serato_ and Musik/_Serato_ in the home
// folder, then for every drive root _Serato_, Music/_Serato_, Musik/_Serato_.
std::optional<std::string> finde(const konfig::Suchorte& orte);

// Every crate of the folder (crate_dateien, in path order): its path as id,
// its name, its members' artist and title from their file names. A missing
// folder gives none, an unreadable crate no members. Raises nothing.
std::vector<konfig::Liste> listen(const std::string& ordner);

// Serato: id "serato", SERATO_DIR, [bibliothek] serato_ordner (a folder);
// live title from its logs and sessions, memory and sessions from its
// history, the catalogue from its library.
konfig::DjProgramm programm();

}  // namespace kelvo::serato
