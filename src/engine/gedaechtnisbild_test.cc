/*
 * Checks the merge of transition memories, the lookups derived from it and the reading of the
 * collective memory. The first test carries one merged memory through gespielt_neu and als_bild,
 * whose played counts must agree. The second makes follower lists long enough for the indexed path
 * of the merge, the third feeds JSON of right and wrong shape.
 */
#include "engine/gedaechtnisbild.h"

#include <gtest/gtest.h>

namespace kelvo::engine {
namespace {

// Separates artist and title in a display key, so "A" + D + "X" has the library title key a|x.
const std::string D = " \u2014 ";

TEST(Gedaechtnisbild, MergeAddsCountsAndFollowers) {
  keys::Gedaechtnis djay, serato;
  djay.gesamt["A" + D + "X"] = 2;
  djay.gesamt["B" + D + "Y"] = 1;
  serato.gesamt["A" + D + "X"] = 1;
  // Differs from the key above only in case: the merge keeps both apart, and only the played
  // counts join them.
  serato.gesamt["a" + D + "x"] = 4;
  djay.folgt["A" + D + "X"] = {{"P", 2}, {"Q", 1}, {"R", 1}};
  serato.folgt["A" + D + "X"] = {{"S", 1}, {"Q", 2}};
  serato.folgt["Z"] = {{"A" + D + "X", 1}};
  keys::Gedaechtnis m = merge_gedaechtnis({&djay, &serato});
  EXPECT_EQ(*m.gesamt.finde("A" + D + "X"), 3);
  EXPECT_EQ(*m.gesamt.finde("a" + D + "x"), 4);
  EXPECT_EQ(m.gesamt.size(), 3u);
  // Q: 1 + 2 = 3 moves up; P and the others keep the order first met.
  EXPECT_EQ(*m.folgt.finde("A" + D + "X"),
            (std::vector<keys::Folger>{{"Q", 3}, {"P", 2}, {"R", 1}, {"S", 1}}));
  std::vector<std::string> keys;
  for (const auto& [k, l] : m.folgt) keys.push_back(k);
  // Z is known only to the second part and therefore comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"A" + D + "X", "Z"}));
  // A missing part counts as empty.
  EXPECT_EQ(merge_gedaechtnis({nullptr, &djay}).gesamt.size(), 2u);
  // One part with entries among empty ones: that part, its lists in count order.
  const keys::Gedaechtnis leer;
  // Serato lists S before Q, so the expected order shows that a single part is sorted too.
  const keys::Gedaechtnis einzeln = merge_gedaechtnis({&leer, &serato, nullptr});
  EXPECT_EQ(einzeln.gesamt.size(), 2u);
  EXPECT_EQ(*einzeln.gesamt.finde("a" + D + "x"), 4);
  EXPECT_EQ(*einzeln.folgt.finde("A" + D + "X"), (std::vector<keys::Folger>{{"Q", 2}, {"S", 1}}));
  EXPECT_EQ(*einzeln.folgt.finde("Z"), (std::vector<keys::Folger>{{"A" + D + "X", 1}}));
  EXPECT_TRUE(merge_gedaechtnis({&leer, nullptr}).folgt.empty());

  GespieltNk g = gespielt_neu(m);
  // 3 plays of "A — X" and 4 of "a — x".
  EXPECT_EQ(g.at("a|x"), 7);
  EXPECT_EQ(g.at("b|y"), 1);
  keys::Gedaechtnis nur_artist;
  // Without the separator the whole text counts as artist, and the title side of the key stays
  // empty.
  nur_artist.gesamt["Solo Artist"] = 2;
  EXPECT_EQ(gespielt_neu(nur_artist).at("soloartist|"), 2);

  // m is copied into the parameter, so it remains usable; the views in s point at the keys of s
  // itself.
  Gedaechtnisbild s = als_bild(m);
  EXPECT_EQ(s.folgt_nk.at("a|x"), "A" + D + "X");
  EXPECT_EQ(s.folgt_nk.at("z|"), "Z");
  EXPECT_EQ(s.gespielt, g);
}

TEST(Gedaechtnisbild, MergeOfLongFollowerLists) {
  keys::Gedaechtnis a, b;
  auto& la = a.folgt["K"];
  auto& lb = b.folgt["K"];
  for (int i = 0; i < 40; ++i) la.push_back({"F" + std::to_string(i), 1});
  // Adds F39, F36 down to F0, 14 followers in reverse, so that the expected order can only come
  // from the first part.
  for (int i = 39; i >= 0; i -= 3) lb.push_back({"F" + std::to_string(i), 1});
  lb.push_back({"Neu", 2});
  // F39 a second time in the same list: 1 + 1 + 5 = 7.
  lb.push_back({"F39", 5});
  keys::Gedaechtnis m = merge_gedaechtnis({&a, &b});
  const auto& l = *m.folgt.finde("K");
  // 40 followers of the first part plus Neu; a follower missed by the index would make the list
  // longer.
  ASSERT_EQ(l.size(), 41u);
  EXPECT_EQ(l[0], (keys::Folger{"F39", 7}));
  // Totals of 2 in the order first met: F0 (1+1), F3, ..., then Neu.
  EXPECT_EQ(l[1], (keys::Folger{"F0", 2}));
  EXPECT_EQ(l[2], (keys::Folger{"F3", 2}));
  // F0 to F36 in steps of three are 13 followers and fill places 1 to 13, so Neu follows at 14.
  EXPECT_EQ(l[13], (keys::Folger{"F36", 2}));
  EXPECT_EQ(l[14], (keys::Folger{"Neu", 2}));
  EXPECT_EQ(l[15], (keys::Folger{"F1", 1}));
}

TEST(Gedaechtnisbild, Gemeinsam) {
  // Three of the seven rows have no usable von (empty, only a dash, missing) and are dropped. The
  // repeated pair A — X to B — Y stays as two entries, the second with 2.9 cut to 2.
  Json d = Json::parse(R"({"uebergaenge": [
      {"von": "A — X", "nach": "B — Y", "n": 3},
      {"von": "A — X", "nach": "C — Z"},
      {"von": "A — X", "nach": "B — Y", "n": 2.9},
      {"von": "", "nach": "B — Y", "n": 5},
      {"von": "—", "nach": "B — Y"},
      {"nach": "B — Y"},
      {"von": "B — Y", "nach": "A — X", "n": "12"}]})");
  Gemeinsam g = gemeinsam_aus_json(d);
  EXPECT_EQ(g.size(), 2u);
  EXPECT_EQ(g.at("a|x"),
            (std::vector<std::pair<std::string, long>>{{"b|y", 3}, {"c|z", 1}, {"b|y", 2}}));
  EXPECT_EQ(g.at("b|y"), (std::vector<std::pair<std::string, long>>{{"a|x", 12}}));
  EXPECT_TRUE(gemeinsam_aus_json(Json::parse("{}")).empty());
  EXPECT_TRUE(gemeinsam_aus_json(Json::parse(R"({"uebergaenge": []})")).empty());
  // A wrong type raises at each level: the data, the list, an element, the count and the name.
  for (const char* falsch : {"[]", "3", R"({"uebergaenge": 5})", R"({"uebergaenge": [1]})",
                             R"({"uebergaenge": [{"von": "A — X", "nach": "B — Y", "n": "viel"}]})",
                             R"({"uebergaenge": [{"von": 7, "nach": "B — Y"}]})"})
    EXPECT_THROW(gemeinsam_aus_json(Json::parse(falsch)), std::runtime_error) << falsch;
}

}  // namespace
}  // namespace kelvo::engine
