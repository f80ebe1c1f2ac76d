// Opening a folder in the computer's file manager.
#pragma once

#include <string>

namespace kelvo::gigs {

// Asks the file manager to show the folder (`open` on macOS, `xdg-open`
// elsewhere), started as a child process without a shell and not waited
// for; a detached thread reaps it when it ends. A missing or failing opener
// is ignored. Raises nothing; any thread.
void ordner_oeffnen(const std::string& pfad);

}  // namespace kelvo::gigs
