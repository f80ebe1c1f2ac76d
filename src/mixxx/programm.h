// Mixxx as one of the DJ programs the assistant reads (konfig/programm.h).
#pragma once

#include <optional>
#include <string>

#include "konfig/finden.h"
#include "konfig/programm.h"

namespace kelvo::mixxx {

// Mixxx's mixxxdb.sqlite in its settings folder: Linux ~/.mixxx (every
// release so far; the Flatpak's ~/.var/app/org.mixxx.Mixxx/.mixxx too),
// macOS ~/Library/Containers/org.mixxx.mixxx/Data/Library/Application
// Support/Mixxx (2.3 on) and ~/Library/Application Support/Mixxx (before),
// Windows %LOCALAPPDATA%\Mixxx. Of those that exist the one modified last;
// none when nothing exists.
std::optional<std::string> finde(const konfig::Suchorte& orte);

// Mixxx: id "mixxx", MIXXX_DB, [bibliothek] mixxx_db; live title, memory
// (grows while Mixxx runs) and sessions from its set log, the catalogue and
// file locations from its library, the console's live mode.
konfig::DjProgramm programm();

}  // namespace kelvo::mixxx
