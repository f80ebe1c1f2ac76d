#include "engine/merkmal.h"

#include <gtest/gtest.h>

namespace kelvo::engine {
namespace {

BibEintrag eintrag(std::string a, std::string t, double bpm, std::optional<std::string> g = {}) {
  BibEintrag e;
  e.artist = std::move(a);
  e.title = std::move(t);
  e.bpm = bpm;
  e.genre = std::move(g);
  return e;
}

TEST(Merkmal, ExactKeyThenOverlappingArtist) {
  Bibliothek liste = {eintrag("Burna Boy", "Ye", 100),          eintrag("Burna Boy", "Ye", 120),
                      eintrag("Wizkid & Tems", "Essence", 104), eintrag("Other", "Song", 90),
                      eintrag("Wizkid Crew", "Essence", 99),    eintrag("", "Nameless", 95)};
  vorbereite(liste);
  const auto bib = std::make_shared<const Bibliothek>(liste);
  MerkmalIndex idx;
  // The first entry of equal keys wins.
  EXPECT_EQ(idx.feature_von(bib, "Burna Boy", "Ye")->bpm, 100);
  // One artist of two finds the entry listed with both, the first of the
  // entries whose artists overlap.
  EXPECT_EQ(idx.feature_von(bib, "Wizkid", "Essence (Remix)")->bpm, 104);
  EXPECT_FALSE(idx.feature_von(bib, "Someone", "Essence"));
  // An empty artist on either side matches.
  EXPECT_EQ(idx.feature_von(bib, "", "Song")->bpm, 90);
  EXPECT_EQ(idx.feature_von(bib, "Anyone", "Nameless")->bpm, 95);
  // No list yet: nothing is found.
  EXPECT_FALSE(MerkmalIndex().feature_von(nullptr, "Burna Boy", "Ye"));
}

TEST(Merkmal, IndexIsNotRebuiltButTakesFileTitles) {
  Bibliothek erste = {eintrag("A", "One", 100)};
  vorbereite(erste);
  const auto bib = std::make_shared<const Bibliothek>(erste);
  MerkmalIndex idx;
  EXPECT_TRUE(idx.feature_von(bib, "A", "One"));
  Bibliothek zweite = {eintrag("A", "One", 100), eintrag("B", "Two", 110)};
  vorbereite(zweite);
  const auto neu = std::make_shared<const Bibliothek>(zweite);
  EXPECT_FALSE(idx.feature_von(neu, "B", "Two"));
  idx.hinzu("B", "Two", Feature{111, 3, "Pop", "pop"});
  EXPECT_EQ(idx.feature_von(neu, "B", "Two")->bpm, 111);
  EXPECT_EQ(idx.feature_von(neu, "B feat. C", "Two")->bpm, 111);
  // A key the library knows keeps its feature.
  idx.hinzu("A", "One", Feature{50, {}, {}, {}});
  EXPECT_EQ(idx.feature_von(bib, "A", "One")->bpm, 100);
}

}  // namespace
}  // namespace kelvo::engine
