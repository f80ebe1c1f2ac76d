// The reader of Serato's "database V2" on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serato/bibliothek.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvo::Bytes b(reinterpret_cast<const char*>(data), size);
  for (const auto& t : kelvo::serato::bibliothek_aus_bytes(b)) {
    // Two promises are checked: no entry comes back without a title, and a key index, where
    // present, lies in 0 to 23, so 24 aborts.
    if (t.title.empty()) std::abort();
    if (t.keyidx && (*t.keyidx < 0 || *t.keyidx > 23)) std::abort();
  }
  kelvo::serato::tempo_aus_text(b);
  return 0;
}
