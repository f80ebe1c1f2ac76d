// The process environment and the settings read from it.
//
// Paths and keys travel between components through environment variables
// (KELVO_DB, SERATO_DIR, DJAY_DB, LASTFM_KEY, KELVO_CODE_BEREIT); every
// external host is a setting with its public default.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// The variable's value, or none when unset.
std::optional<std::string> umgebung(const char* name);
// The variable's value when set and not empty, else none.
std::optional<std::string> umgebung_gesetzt(const char* name);
// Sets a variable (overwriting).
void setze_umgebung(const char* name, const std::string& wert);

// A base URL setting: the variable when set and not empty, else `standard`;
// trailing slashes removed.
std::string basis_einstellung(const char* name, const char* standard);

// The user's home folder (HOME, else the password database).
std::string heimordner();

}  // namespace kelvo
