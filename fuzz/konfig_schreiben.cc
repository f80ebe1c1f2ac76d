// Fuzz target: every value the configuration writer accepts reads back as
// it was written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "konfig/konfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // The first line names the key, the rest is the value.
  const std::size_t nl = rest.find('\n');
  const std::string schluessel(rest.substr(0, nl));
  const std::string wert(nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1));
  kelvo::konfig::Konfig k;
  try {
    k.setze("bibliothek", schluessel, wert);
  } catch (const kelvo::konfig::KonfigFehler&) {
    return 0;  // refused: nothing written
  }
  const auto gelesen =
      kelvo::konfig::lies_konfig(kelvo::konfig::konfig_text(k)).wert("bibliothek", schluessel);
  if (gelesen != k.wert("bibliothek", schluessel)) __builtin_trap();
  return 0;
}
