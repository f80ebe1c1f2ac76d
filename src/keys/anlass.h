// The occasions of a booking as the back office names them, and the
// occasion key each stands for. The gig analysis maps a booking's occasion
// with this table; the tag factory recognises the same names in playlist
// names, so "Firmenfeier …" means the occasion firma in both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::keys {

struct AnlassName {
  std::string_view name;  // as the back office writes it
  std::string_view key;   // occasion key
};

inline constexpr AnlassName ANLASS_NAMEN[] = {
    {"Hochzeit", "hochzeit"},  {"Geburtstag", "geburtstag"}, {"Club", "club"},
    {"Firmen Event", "firma"}, {"Firmenfeier", "firma"},
};

// The occasion key of an occasion text, looked up exactly (case matters,
// the caller trims); none for anything else.
inline std::optional<std::string> anlass_key(std::string_view occasion) {
  for (const auto& a : ANLASS_NAMEN)
    if (a.name == occasion) return std::string(a.key);
  return std::nullopt;
}

}  // namespace kelvo::keys
