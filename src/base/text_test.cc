/*
 * Feeds byte strings written as escapes to the decoding, trimming and percent functions, so that
 * cut, overlong and unpaired sequences reach them exactly as spelled.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(Utf8, ErsatzPerMaximalSubpart) {
  // Cases from the Unicode standard's recommended practice.
  EXPECT_EQ(utf8_ersatz("a\xC3"), "a\xEF\xBF\xBD");
  // Two bytes that form a valid beginning count as one subpart and give a single replacement.
  EXPECT_EQ(utf8_ersatz("\xE2\x82"), "\xEF\xBF\xBD");
  // 0x80 may not follow 0xF0, so the lead byte fails alone and each 0x80 fails again by itself:
  // three replacements.
  EXPECT_EQ(utf8_ersatz("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_ohne_fehler("x\xFFy\xC3"), "xy");
}

TEST(Utf16, StrictAndTolerant) {
  // The explicit lengths matter: built from the pointer alone, the string would end at its first
  // zero byte.
  EXPECT_EQ(utf16be_strikt(std::string("\x00\x41\x00\xE9", 4)), "A\xC3\xA9");
  EXPECT_FALSE(utf16be_strikt(std::string("\x00\x41\x00", 3)));
  EXPECT_FALSE(utf16be_strikt(std::string("\xD8\x00\x00\x41", 4)));
  EXPECT_EQ(utf16be_strikt(std::string("\xD8\x3D\xDE\x00", 4)), "\xF0\x9F\x98\x80");
  // The little-endian units are 0041, DC00 and 0042; the low surrogate without a partner drops
  // out.
  EXPECT_EQ(utf16_tolerant(std::string("\x41\x00\x00\xDC\x42\x00", 6), false), "AB");
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  // U+00A0 takes two bytes and U+3000 three, so trimming has to go by whole characters.
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

TEST(Prozent, DecodedBytes) {
  struct Fall {
    const char* text;
    bool plus_als_blank;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"a%20b", false, "a b"},   {"%C3%a9", false, "\xC3\xA9"},
      {"a+b", false, "a+b"},     {"a+b%2B", true, "a b+"},
      {"%", false, "%"},         {"%4", false, "%4"},
      {"%4g%41", false, "%4gA"}, {"%00x", false, std::string("\0x", 2)},
      {"%%41", false, "%A"},     {"", true, ""},
  };
  for (const Fall& f : faelle)
    EXPECT_EQ(prozent_dekodiert(f.text, f.plus_als_blank), f.erwartet) << f.text;
  EXPECT_EQ(hexwert('0'), 0);
  EXPECT_EQ(hexwert('f'), 15);
  EXPECT_EQ(hexwert('F'), 15);
  EXPECT_EQ(hexwert('g'), -1);
  EXPECT_EQ(hexwert('%'), -1);
}

}  // namespace
}  // namespace kelvo
