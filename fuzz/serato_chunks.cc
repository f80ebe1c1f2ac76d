// Serato's chunk and field walks, the text rule and the session reader on
// arbitrary bytes: they must end, stay inside the input and keep their
// promises (every entry has a title and a start inside the window, in order).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serato/chunks.h"
#include "serato/live.h"
#include "serato/sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::serato;
  kelvo::Bytes b(reinterpret_cast<const char*>(data), size);
  for (const Chunk& c : chunks(b)) {
    felder(c.body);
    text_wert(c.body);
  }
  felder(b);
  auto es = session_eintraege(b);
  for (std::size_t i = 0; i < es.size(); ++i) {
    if (es[i].title.empty()) std::abort();
    if (i && es[i].start < es[i - 1].start) std::abort();
    if (es[i].start <= 1400000000LL * 1000000 || es[i].start >= 1900000000LL * 1000000)
      std::abort();
  }
  // The log-line reader works on the same kind of outside bytes.
  letzte_ladung(b);
  return 0;
}
