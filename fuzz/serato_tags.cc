// Each audio-tag reader on one arbitrary block, and the whole tag map with
// the block as both head and tail.
#include <cstddef>
#include <cstdint>

#include "serato/dateitags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::serato;
  kelvo::Bytes b(reinterpret_cast<const char*>(data), size);
  for (const char* id : {"TIT2", "TPE1", "TCON", "TKEY", "TBPM"}) {
    frame_roh(b, id);
    frame_zahl(b, id);
  }
  for (const char* key : {"\xA9nam",
                          "\xA9"
                          "ART",
                          "\xA9gen", "tmpo", "gnre"})
    mp4_wert(b, key);
  mp4_felder(b);
  for (const char* feld : {"TITLE", "BPM", "INITIALKEY", "KEY"}) vorbis(b, feld);
  for (const char* tag : {"INAM", "IART", "IGNR"}) riff(b, tag);
  tag_map(b, [&] { return std::optional<kelvo::Bytes>(b); });
  return 0;
}
