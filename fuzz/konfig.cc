// Fuzz target: the configuration file reader, and its writer reading back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "konfig/konfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kelvo::konfig::Konfig k = kelvo::konfig::lies_konfig(text);
    // Whatever was read writes out to a file that reads back.
    (void)kelvo::konfig::lies_konfig(kelvo::konfig::konfig_text(k));
  } catch (const kelvo::konfig::KonfigFehler&) {
  }
  return 0;
}
