/*
 * Converts bytes of several encodings to UTF-8 and examines or trims the result. decode_one() is
 * the one UTF-8 decoder, behind the replacing and dropping conversions, zu_u32() and trim();
 * haenge_utf8_an() is the one encoder, which the UTF-16, Latin-1 and code point conversions feed.
 * The forward loops advance by the length decode_one() sets, which is at least 1 even for invalid
 * input, so they come to an end.
 */
#include "base/text.h"

#include <cstdint>

namespace kelvo {
namespace {

// Decodes one UTF-8 sequence at s[i]. Returns the code point and sets `len`;
// for an invalid sequence returns -1 and sets `len` to the length of the
// maximal invalid subpart (at least 1).
long decode_one(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  int need;
  // Range allowed for the second byte. Some lead bytes narrow it below; the third and fourth byte
  // use the full 0x80-0xBF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  long cp;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // After 0xE0 a lower second byte would be an overlong form of a code point under U+0800; after
    // 0xED a higher one would give a surrogate (U+D800-U+DFFF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After 0xF0 a lower second byte would be an overlong form of a code point under U+10000;
    // after 0xF4 a higher one would go past U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      len = j - i;
      return -1;
    }
    const auto b = static_cast<std::uint8_t>(s[j]);
    const std::uint8_t l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not counted, since it may start the next sequence: for C3 41 the
      // length is 1 and the "A" survives.
      len = j - i;
      return -1;
    }
    // Each further byte adds six bits: C3 A9 starts with 3, and 3 * 64 + 0x29 gives 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  len = j - i;
  return cp;
}

template <bool kErsatz>
std::string utf8_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t len;
    long cp = decode_one(bytes, i, len);
    if (cp >= 0) {
      out.append(bytes.substr(i, len));
    } else if (kErsatz) {
      out.append("\xEF\xBF\xBD");
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string utf8_ersatz(std::string_view bytes) { return utf8_decode<true>(bytes); }
std::string utf8_ohne_fehler(std::string_view bytes) { return utf8_decode<false>(bytes); }

// Encodes what it is given without testing for surrogates or values past U+10FFFF, so callers sort
// those out first, as both UTF-16 decoders do with unpaired surrogates.
void haenge_utf8_an(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC as an example: the top four bits give E2, the middle six 82, the low six AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> utf16be_strikt(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = (char32_t(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1]);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate as the last unit has no partner, and reading one would run past the end.
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t v = (char32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint8_t(bytes[i + 3]);
      if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
      // Skips the low half; the loop's own step skips the high one.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    haenge_utf8_an(out, u);
  }
  return out;
}

std::string utf16_tolerant(std::string_view bytes, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = std::uint8_t(bytes[i]), b = std::uint8_t(bytes[i + 1]);
    return big_endian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
  };
  // Cuts a trailing odd byte, so that unit() can read two bytes at every index below `n`.
  const std::size_t n = bytes.size() - bytes.size() % 2;
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 < n) {
        char32_t v = unit(i + 2);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          haenge_utf8_an(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          i += 2;
        }
      }
      // Drops only the unpaired high half. The unit after it has not been consumed and is judged
      // on its own in the next round.
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    haenge_utf8_an(out, u);
  }
  return out;
}

std::string latin1_zu_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The cast has to come first: where char is signed, 0xE9 would otherwise widen to a huge code
  // point instead of U+00E9.
  for (char ch : bytes) haenge_utf8_an(out, static_cast<std::uint8_t>(ch));
  return out;
}

bool ist_leerraum(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string zu_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    long cp = decode_one(s, i, len);
    out.push_back(cp >= 0 ? static_cast<char32_t>(cp) : U'\uFFFD');
    i += len;
  }
  return out;
}

std::string zu_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) haenge_utf8_an(out, c);
  return out;
}

std::size_t anzahl_zeichen(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts once.
  for (char ch : s)
    if ((static_cast<std::uint8_t>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string trim(std::string_view s) {
  // The text kept is always the range from `a` up to but not including `b`; an undecodable byte at
  // either end stops the cutting there and stays.
  std::size_t a = 0, b = s.size();
  // Leading: decode forward.
  while (a < b) {
    std::size_t len;
    long cp = decode_one(s, a, len);
    if (cp < 0 || !ist_leerraum(static_cast<char32_t>(cp))) break;
    a += len;
  }
  // Trailing: step back to the start of each code point.
  while (b > a) {
    std::size_t start = b - 1;
    while (start > a && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    long cp = decode_one(s, start, len);
    // The length test catches stray continuation bytes: for a blank followed by 0x80 the step back
    // lands on the blank, whose length 1 does not reach `b`, so nothing is cut.
    if (cp < 0 || start + len != b || !ist_leerraum(static_cast<char32_t>(cp))) break;
    b = start;
  }
  return std::string(s.substr(a, b - a));
}

std::string ascii_klein(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string prozent_dekodiert(std::string_view s, bool plus_als_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+' && plus_als_blank) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hexwert(s[i + 1]) >= 0 && hexwert(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2])));
      // Steps over the two digits, and decoded bytes are not looked at again: "%2541" gives "%41",
      // not "A".
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kelvo
