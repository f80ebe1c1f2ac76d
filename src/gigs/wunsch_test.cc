#include "gigs/wunsch.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"

namespace kelvo::gigs {
namespace {

using test::titel;

TEST(TitelPasst, PartsAndWholes) {
  EXPECT_FALSE(titel_passt("", "abc"));
  EXPECT_FALSE(titel_passt("abc", ""));
  EXPECT_TRUE(titel_passt("hello", "hello"));
  EXPECT_FALSE(titel_passt("abcdef", "abcdefghijkl"));  // 6 < 7.2
  EXPECT_TRUE(titel_passt("abcdef", "abcdefghij"));     // 6 >= 6.0
  EXPECT_TRUE(titel_passt("abcdefghij", "abcdef"));     // the library key may be the part
  EXPECT_FALSE(titel_passt("hello", "helloo"));         // five letters are too few
  EXPECT_FALSE(titel_passt("abcdefg", "abcdefh"));
}

TEST(MustplayStatus, DashesArtistsAndShortWishes) {
  const engine::Bibliothek bib = {
      titel("Other Singer", "Hello", 100, 1),
      titel("Lina Berg", "Hello (Radio Edit)", 126.5, 0),
      titel("Mo", "Ivy", 90),
      titel("Kai", "Sunrise Boulevard", 0),
  };
  auto t = mustplay_status(bib, "  Hello \u2013 Lina Berg ");
  ASSERT_TRUE(t.gefunden);
  EXPECT_EQ(t.treffer, Json::parse(R"J({"artist":"Lina Berg","title":"Hello (Radio Edit)",
      "bpm":126,"key":"8B","such":"Lina Berg Hello (Radio Edit)"})J"));
  EXPECT_EQ(mustplay_status(bib, "Hello").treffer["artist"], "Other Singer");
  EXPECT_EQ(mustplay_status(bib, "Hello - Berg").treffer["artist"], "Lina Berg");
  EXPECT_EQ(mustplay_status(bib, "Hello \u2014 Lina Berg & Friends").treffer["artist"],
            "Lina Berg");
  EXPECT_FALSE(mustplay_status(bib, "Hello - Unknown Band").gefunden);
  EXPECT_FALSE(mustplay_status(bib, "Ivy").gefunden);  // no candidate key of 4
  EXPECT_FALSE(mustplay_status(bib, "   ").gefunden);
  EXPECT_FALSE(mustplay_status(bib, "Hello-Lina Berg").gefunden);  // no blanks around the dash
  // The full wish as one key: "sunriseboulevard" is found with the second
  // piece an artist that the library artist must match.
  auto s = mustplay_status(bib, "Sunrise Boulevard");
  ASSERT_TRUE(s.gefunden);
  EXPECT_TRUE(s.treffer["bpm"].is_null());
  EXPECT_TRUE(s.treffer["key"].is_null());
}

}  // namespace
}  // namespace kelvo::gigs
