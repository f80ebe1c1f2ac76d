// JSON values with the key order kept as inserted: answers list their keys in
// the order the system fixes for them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo {
using Json = nlohmann::ordered_json;

// Reading members of JSON from outside, whatever its shape. These lookups
// treat a value that is no object as one without members; a member they
// return lives as long as `objekt`.
//
// The member `name`, or a null value when it is missing.
const Json& feld(const Json& objekt, std::string_view name);
// The member `name` (a null member too), or nullptr when it is missing.
const Json* vorhandenes_feld(const Json& objekt, std::string_view name);
// The member `name` when it is an array, else an empty array.
const Json& liste_feld(const Json& objekt, std::string_view name);

// JSON text with every non-ASCII character written as a \u escape (pure
// ASCII), as the back office and some stored columns expect.
std::string json_ascii(const Json& j);
// JSON text in UTF-8, non-ASCII characters as they are; invalid UTF-8 in
// strings is replaced rather than raising.
std::string json_text(const Json& j);
}  // namespace kelvo
