// Fuzz target: the raw byte searches in djay blobs (tempo, key, the text
// before a field name and the energy read from it, file URL and identifier
// of a location, URL decoding, path lower-casing).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "djay/bridge.h"
#include "djay/katalog_neu.h"
#include "djay/pfade.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::djay;
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  if (auto bpm = bpm_von(blob); bpm && !(*bpm >= 40.0 && *bpm <= 220.0)) __builtin_trap();
  if (auto k = keyidx_von(blob); k && (*k < 0 || *k > 23)) __builtin_trap();
  std::string grouping = feld_vor(blob);
  if (auto e = energie_aus_grouping(grouping); e && (*e < 1 || *e > 10)) __builtin_trap();
  energie_aus_grouping(blob);
  if (auto p = ort_pfad(blob)) {
    if (p->empty() || p->front() != '/' || p->data() < blob.data() ||
        p->data() + p->size() > blob.data() + blob.size())
      __builtin_trap();
    pfad_klein(url_dekodiert(*p));
  }
  if (auto id = ort_id(blob); id && id->size() != 32) __builtin_trap();
  pfad_klein(url_dekodiert(blob));
  return 0;
}
