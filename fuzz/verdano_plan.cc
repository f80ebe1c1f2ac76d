// Fuzz target: the back office's checks of what DJs and customers type — a
// plan as JSON and a single text. What the checks accept must be writable as
// JSON (valid UTF-8), since it is stored and sent to the app as such.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "verdano/buchungen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!kelvo::verdano::pruefe_text("Text", text, kelvo::verdano::MAX_LANG, true))
    (void)kelvo::json_text(kelvo::Json(text));  // raises on invalid UTF-8
  const kelvo::Json plan = kelvo::Json::parse(text, nullptr, false);
  if (plan.is_discarded()) return 0;
  if (!kelvo::verdano::pruefe_plan(plan)) {
    const std::string geschrieben = kelvo::json_text(plan);
    if (geschrieben.size() > kelvo::verdano::MAX_PLAN_BYTES) std::abort();
  }
  return 0;
}
