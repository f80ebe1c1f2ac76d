// Text decoding and trimming shared by every reader of outside bytes.
//
// Every function is total: undecodable input is replaced or dropped as its
// name says, never an error (except the strict UTF-16 decoder, which reports
// invalid input as none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// UTF-8 with every maximal invalid subsequence replaced by one U+FFFD, as the
// Unicode standard recommends.
std::string utf8_ersatz(std::string_view bytes);

// UTF-8 with invalid sequences dropped.
std::string utf8_ohne_fehler(std::string_view bytes);

// Strict UTF-16 big-endian without byte-order mark; none for an odd length or
// an unpaired surrogate.
std::optional<std::string> utf16be_strikt(std::string_view bytes);

// UTF-16 in the given byte order with invalid units (unpaired surrogates, a
// trailing odd byte) dropped.
std::string utf16_tolerant(std::string_view bytes, bool big_endian);

// Latin-1 bytes as UTF-8.
std::string latin1_zu_utf8(std::string_view bytes);

// Whether a code point counts as white space (the Unicode white-space set:
// tab to carriage return, the separators 0x1C-0x1F, blank, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool ist_leerraum(char32_t c);

// Cuts white space (ist_leerraum) at both ends of a UTF-8 text.
std::string trim(std::string_view s);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_klein(std::string_view s);

// The value 0-15 of a hexadecimal digit (either letter case); -1 for any
// other character.
int hexwert(char c);

// `s` with every "%" followed by two hexadecimal digits replaced by the byte
// they give (any other "%" stays); with `plus_als_blank` every "+" becomes a
// blank, as in a query string. The result is bytes, not checked as UTF-8.
std::string prozent_dekodiert(std::string_view s, bool plus_als_blank);

// Decodes valid UTF-8 into code points (invalid bytes become U+FFFD).
std::u32string zu_u32(std::string_view s);
// Encodes code points as UTF-8.
std::string zu_utf8(std::u32string_view s);
void haenge_utf8_an(std::string& out, char32_t c);

// Number of code points of a valid UTF-8 text.
std::size_t anzahl_zeichen(std::string_view s);

}  // namespace kelvo
