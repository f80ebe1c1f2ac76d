// Serato's chunk container: the layout shared by session files, the library
// file "database V2" and the crates.
//
// A file (and the body of some chunks) is a flat sequence of chunks:
//
//   offset  length  content
//   0       4       tag, four ASCII letters ("oent", "adat", "otrk")
//   4       4       body length, unsigned 32-bit big-endian
//   8       length  body
//
// The body of an "adat" chunk is a sequence of fields laid out the same way,
// with a 32-bit field number in place of the tag. Text values are UTF-16
// big-endian without a byte-order mark.
//
// Serato may be writing a file while it is read, so the walks are forgiving:
// fewer than 8 remaining bytes end the sequence, and a length reaching past
// the end gives a body cut off at the end and ends the sequence. Every step
// advances by at least 8 bytes, so a walk always ends.
//
// All functions are pure and may be called from any thread. The returned
// views point into the argument and live as long as it does.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cursor.h"

namespace kelvo::serato {

struct Chunk {
  Bytes tag;   // four bytes
  Bytes body;  // possibly cut off at the end of the data
};

// The chunks of a block, in order.
std::vector<Chunk> chunks(Bytes b);

// The fields of an "adat" body: field number → raw value; a number that
// occurs twice keeps its later value.
std::unordered_map<std::uint32_t, Bytes> felder(Bytes adat);

// A text value: strict UTF-16 big-endian (the empty text for an odd length or
// an unpaired surrogate), then U+0000 removed from both ends, then white
// space from both ends.
std::string text_wert(Bytes b);

}  // namespace kelvo::serato
