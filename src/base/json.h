// JSON values with the key order kept as inserted: answers list their keys in
// the order the system fixes for them.
#pragma once

#include <nlohmann/json.hpp>

namespace kelvo {
using Json = nlohmann::ordered_json;

// JSON text with every non-ASCII character written as a \u escape (pure
// ASCII), as the back office and some stored columns expect.
std::string json_ascii(const Json& j);
// JSON text in UTF-8, non-ASCII characters as they are; invalid UTF-8 in
// strings is replaced rather than raising.
std::string json_text(const Json& j);
}  // namespace kelvo
