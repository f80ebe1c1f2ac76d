#include "serato/chunks.h"

#include "base/text.h"

namespace kelvo::serato {
namespace {

// One step of the chunk/field walk: the 4-byte head, the length, the body.
// Returns false when fewer than 8 bytes remain; `letzter` is set when the
// length reached past the end.
bool naechster(Cursor& c, Bytes& kopf, Bytes& body, bool& letzter) {
  if (!c.has(8)) return false;
  kopf = *c.take(4);
  std::uint32_t n = *c.u32be();
  letzter = n > c.remaining();
  body = c.take_upto(n);
  return true;
}

}  // namespace

std::vector<Chunk> chunks(Bytes b) {
  std::vector<Chunk> out;
  Cursor c(b);
  Bytes kopf, body;
  bool letzter = false;
  while (!letzter && naechster(c, kopf, body, letzter)) out.push_back({kopf, body});
  return out;
}

std::unordered_map<std::uint32_t, Bytes> felder(Bytes adat) {
  std::unordered_map<std::uint32_t, Bytes> out;
  Cursor c(adat);
  Bytes kopf, body;
  bool letzter = false;
  while (!letzter && naechster(c, kopf, body, letzter)) out[Cursor::load_u32be(kopf)] = body;
  return out;
}

std::string text_wert(Bytes b) {
  auto s = utf16be_strikt(b);
  if (!s) return {};
  std::string_view v = *s;
  while (!v.empty() && v.front() == '\0') v.remove_prefix(1);
  while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
  return trim(v);
}

}  // namespace kelvo::serato
