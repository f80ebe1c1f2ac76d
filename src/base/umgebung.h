// Reading the process environment. Only a program's start reads it
// (konfig::lies_einstellungen); nothing sets it.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// The variable's value, or none when unset.
std::optional<std::string> umgebung(const char* name);
// The variable's value when set and not empty, else none.
std::optional<std::string> umgebung_gesetzt(const char* name);

// The user's home folder (HOME, else the password database).
std::string heimordner();

}  // namespace kelvo
