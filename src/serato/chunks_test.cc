/*
 * Checks the chunk walk, the field map and the text decoding on bytes built by the test support
 * helpers. Most cases cover damaged or unfinished input: short rests, lengths past the end, and
 * text that does not decode.
 */
#include "serato/chunks.h"

#include <gtest/gtest.h>

#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

using namespace kelvo::testhilfe;

TEST(Chunks, WalksInOrderAndIgnoresShortRest) {
  // The three bytes "abc" are too few for an 8-byte head and are dropped.
  std::string d = chunk("vrsn", "ab") + chunk("oent", "") + chunk("otrk", "xyz") + "abc";
  auto c = chunks(d);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].tag, "vrsn");
  EXPECT_EQ(c[0].body, "ab");
  EXPECT_EQ(c[1].body, "");
  EXPECT_EQ(c[2].tag, "otrk");
  EXPECT_EQ(c[2].body, "xyz");
}

TEST(Chunks, LongLengthCutsBodyAndEndsWalk) {
  std::string d = chunk("oent", "12") + "adat" + u32be(1000) + "rest" + chunk("oent", "x");
  auto c = chunks(d);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].tag, "adat");
  // The length 1000 exceeds the 13 bytes left, so the following "oent" chunk becomes part of this
  // body.
  EXPECT_EQ(c[1].body, "rest" + chunk("oent", "x"));
}

TEST(Chunks, EmptyAndTinyInputs) {
  EXPECT_TRUE(chunks("").empty());
  EXPECT_TRUE(chunks("oent\0\0\0").empty());
  // Eight bytes make a complete head with length 0, which is one chunk with an empty body.
  auto c = chunks(std::string("oent\0\0\0\0", 8));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(c[0].body.empty());
}

TEST(Felder, LaterNumberReplacesEarlierAndCutOffApplies) {
  // Field 28 claims 99 bytes but two follow.
  std::string d = feld(6, "aa") + feld(7, "bb") + feld(6, "cc") + u32be(28) + u32be(99) + "xy";
  auto f = felder(d);
  EXPECT_EQ(f.at(6), "cc");
  EXPECT_EQ(f.at(7), "bb");
  EXPECT_EQ(f.at(28), "xy");
}

TEST(Txt, StrictUtf16TrimsNulThenWhiteSpace) {
  struct Fall {
    std::string roh;
    std::string erwartet;
  };
  // In the second row the blanks lie in front of the zeros, so trimming white space first would
  // leave the tab behind.
  const Fall faelle[] = {
      {utf16be("Björk"), "Björk"},
      {utf16be("  Song \t") + std::string(2, '\0'), "Song"},
      {std::string(2, '\0') + utf16be(" A ") + std::string(4, '\0'), "A"},
      {utf16be("x😀"), "x😀"},
      {utf16be("abc") + "d", ""},                // odd length
      {std::string("\xD8\x00\x00\x41", 4), ""},  // unpaired high surrogate
      {std::string("\x00\x41\xDC\x00", 4), ""},  // lone low surrogate
      {"", ""},
  };
  for (const auto& f : faelle) EXPECT_EQ(text_wert(f.roh), f.erwartet) << f.erwartet;
}

}  // namespace
}  // namespace kelvo::serato
