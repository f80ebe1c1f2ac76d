// The genre-family rule shared by every catalogue writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::keys {

// Family id ("afro", "rap", "rnb", "latin", "reggae", "edm", "funk", "rock",
// "schlager", "pop") of a genre text, or none: the first of an ordered list of
// substring patterns that occurs in the lower-cased genre decides. Pure; any
// thread may call it; raises nothing.
std::optional<std::string> familie_von(std::string_view genre);

}  // namespace kelvo::keys
