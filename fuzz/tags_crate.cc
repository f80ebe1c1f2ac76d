// Crate files come from Serato's folder, possibly half-written or damaged:
// the crate reader and the name rules behind it must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "serato/crates.h"
#include "tags/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvo::Bytes b(reinterpret_cast<const char*>(data), size);
  for (const auto& pfad : kelvo::serato::crate_pfade_aus(b)) {
    auto [artist, title] = kelvo::serato::artist_titel_aus_pfad(pfad);
    kelvo::tags::tags_aus_name(artist);
    kelvo::tags::tags_aus_name(title);
  }
  // The bytes as a crate file name and as a playlist name.
  kelvo::tags::tags_aus_name(kelvo::serato::crate_name(b));
  kelvo::serato::serato_str(b);
  return 0;
}
