#include "base/text.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(Utf8, ErsatzPerMaximalSubpart) {
  // Cases from the Unicode standard's recommended practice.
  EXPECT_EQ(utf8_ersatz("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_ersatz("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_ohne_fehler("x\xFFy\xC3"), "xy");
}

TEST(Utf16, StrictAndTolerant) {
  EXPECT_EQ(utf16be_strikt(std::string("\x00\x41\x00\xE9", 4)), "A\xC3\xA9");
  EXPECT_FALSE(utf16be_strikt(std::string("\x00\x41\x00", 3)));
  EXPECT_FALSE(utf16be_strikt(std::string("\xD8\x00\x00\x41", 4)));
  EXPECT_EQ(utf16be_strikt(std::string("\xD8\x3D\xDE\x00", 4)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_tolerant(std::string("\x41\x00\x00\xDC\x42\x00", 6), false), "AB");
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace kelvo
