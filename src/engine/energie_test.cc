/*
 * Checks the tag, genre and listener classification on fixed tables of input and expected result,
 * then the loaders on a database file of its own. The pure functions are chained as in use:
 * tag_info_aus builds the information that region_aus_info and energie_aus_tags read through a
 * pointer. The loader test runs once with no file and once after filling four tables, and ends by
 * comparing the single-title reader with the whole-table loader.
 */
#include "engine/energie.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/db.h"
#include "store/schema.h"

namespace kelvo::engine {
namespace {

TEST(Energie, GenreInOrderOfGroups) {
  // Several genres fit more than one group, so the expected levels pin the order: "Neo Soul" gives
  // 3 although "Soul" alone gives 4, and "Chill House" gives 9 like "Deep House". An unmatched
  // genre and a missing one both give none.
  const std::vector<std::pair<std::optional<std::string>, std::optional<int>>> faelle = {
      {"Dancehall", 7},
      {"Deep House", 9},
      {"Afro Trap", 7},
      {"Neo Soul", 3},
      {"K-Pop", 6},
      {"Jazz", std::nullopt},
      {std::nullopt, std::nullopt},
      {"Coupé Décalé", 8},
      {"Trap", 7},
      {"Hip Hop", 6},
      {"Soul", 4},
      {"Afropop", 7},
      {"Chill House", 9},
      {"Lounge", 2},
      {"Schlager", 5},
      {"Drum & Bass", 9},
      {"Punk Rock", 7},
      {"Reggae", 5},
  };
  for (const auto& [g, stufe] : faelle)
    EXPECT_EQ(energie_aus_genre(g), stufe) << g.value_or("<none>");
}

TEST(Energie, TagsPartyAgainstCalm) {
  // Without regions, the level can rest on moods and phases only.
  auto info = [](Gewichte stimmungen, Gewichte phasen) {
    return tag_info_aus({}, stimmungen, phasen);
  };
  struct Fall {
    Gewichte m, p;
    std::optional<int> stufe;
  };
  // Party and chill of equal weight give 7 without a phase, but 3 together with the phase dinner.
  // A phase that counts for neither side ("finale") gives none, even with weight 5.
  const std::vector<Fall> faelle = {
      {{{"romantik", 1}}, {{"dinner", 1}}, 2}, {{{"party", 1}}, {{"dinner", 1}}, 8},
      {{{"party", 1}, {"chill", 1}}, {}, 7},   {{{"klassiker", 1}}, {{"dinner", 1}}, 7},
      {{{"chill", 1}}, {{"party", 1}}, 2},     {{{"chill", 1}, {"party", 1}}, {{"dinner", 1}}, 3},
      {{}, {{"finale", 5}}, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto i = info(f.m, f.p);
    // Moods or phases alone are enough for tag information; the dereference below needs it to be
    // present.
    ASSERT_TRUE(i);
    EXPECT_EQ(energie_aus_tags(&*i), f.stufe);
  }
  EXPECT_EQ(energie_aus_tags(nullptr), std::nullopt);
}

TEST(Energie, HitStufe) {
  // Both thresholds are inclusive, so each is tested at its value and one below.
  EXPECT_EQ(hit_stufe(200000), "hit");
  EXPECT_EQ(hit_stufe(199999), "bekannt");
  EXPECT_EQ(hit_stufe(20000), "bekannt");
  EXPECT_EQ(hit_stufe(19999), std::nullopt);
  EXPECT_EQ(hit_stufe(0), std::nullopt);
  EXPECT_EQ(hit_stufe(std::nullopt), std::nullopt);
}

TEST(Energie, RegionAndFamilyFromTags) {
  // The two results come from different tags: afrofrench wins as region despite weight 1 against
  // 3, while the family follows the strongest region, cameroun.
  auto i = tag_info_aus({{"cameroun", 3}, {"afrofrench", 1}}, {}, {});
  EXPECT_EQ(region_aus_info(&*i), "afrofrench");
  EXPECT_EQ(i->familie, "afro");
  // "afro" names a family but is too coarse to be a specific region.
  auto nur_afro = tag_info_aus({{"afro", 2}}, {}, {});
  EXPECT_EQ(nur_afro->familie, "afro");
  EXPECT_EQ(region_aus_info(&*nur_afro), std::nullopt);
  // Equal weights: the first listed is the strongest.
  auto gleich = tag_info_aus({{"zouk", 2}, {"latin", 2}}, {}, {});
  EXPECT_EQ(gleich->staerkste, "zouk");
  // The reverse case: zouk is specific enough to match on, yet belongs to no family.
  EXPECT_EQ(gleich->familie, std::nullopt);
  EXPECT_EQ(region_aus_info(&*gleich), "zouk");
  EXPECT_FALSE(tag_info_aus({}, {}, {}));
}

TEST(Energie, JsonWeights) {
  EXPECT_TRUE(gewichte_aus_json(std::nullopt).empty());
  EXPECT_TRUE(gewichte_aus_json("kaputt").empty());
  EXPECT_TRUE(gewichte_aus_json("[1,2]").empty());
  // The keys stand out of alphabetical order, so b in first place shows that the listed order is
  // kept. The text weight of c becomes 0, but its entry stays and the size is 3.
  auto g = gewichte_aus_json(R"({"b": 2, "a": 1.5, "c": "x"})");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0], (std::pair<std::string, double>("b", 2)));
  EXPECT_EQ(g[2].second, 0);
}

class EnergieDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time off each other's
    // file; SetUp also removes a leftover from an earlier run.
    pfad = (std::filesystem::temp_directory_path() /
            ("energie_test_" + std::to_string(::getpid()) + ".db"))
               .string();
    std::filesystem::remove(pfad);
  }
  void TearDown() override { std::filesystem::remove(pfad); }
  std::string pfad;
};

TEST_F(EnergieDb, LoadersReadWhatIsThereAndSurviveMissingTables) {
  // No file exists yet: the loaders give empty maps and the reader none, without raising.
  EXPECT_TRUE(lade_tag_info(pfad).empty());
  EXPECT_TRUE(lade_online_info(pfad).empty());
  FaktenLeser leer(pfad);
  EXPECT_FALSE(leer.online("a|b").hoerer);
  EXPECT_FALSE(leer.anlass("a|b"));
  {
    // The writing connection lives in its own block, so it is gone before the loaders open the
    // file.
    auto db = store::Db::schreiben(pfad, 1000);
    store::lege_an(db, store::Tabelle::track_tags);
    store::lege_an(db, store::Tabelle::online_info);
    store::lege_an(db, store::Tabelle::track_anlass);
    store::lege_an(db, store::Tabelle::track_energie);
    // The row c|d holds NULL, an empty object and unreadable text. All three count as empty, so
    // only a|b and e|f are listed below.
    db.exec(
        "INSERT INTO track_tags (nkey, regionen, stimmungen, phasen) VALUES "
        "('a|b', '{\"naija\": 2}', NULL, NULL), ('c|d', NULL, '{}', 'kaputt'),"
        "('e|f', NULL, '{\"party\": 1}', NULL)");
    db.exec("INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('a|b', 2019, 250000)");
    // geburtstag and firma are not set here; the profile must still show them as 0.
    db.exec(
        "INSERT INTO track_anlass (nkey, hochzeit, club, phase_name) VALUES ('a|b', 3, 1, 'Peak')");
    // A row whose stufe is NULL is left out of the measured levels.
    db.exec("INSERT INTO track_energie (nkey, stufe) VALUES ('a|b', 6), ('c|d', NULL)");
  }
  auto t = lade_tag_info(pfad);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at("a|b").familie, "afro");
  EXPECT_EQ(lade_energie(pfad), (std::unordered_map<std::string, int>{{"a|b", 6}}));
  FaktenLeser f(pfad);
  EXPECT_EQ(f.online("a|b").jahr, 2019);
  EXPECT_EQ(f.online("a|b").hoerer, 250000);
  EXPECT_FALSE(f.online("x|y").jahr);
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(f.anlass("a|b")->dump(),
            R"({"hochzeit":3,"geburtstag":0,"club":1,"firma":0,"phase":"Peak"})");
  EXPECT_EQ(lade_anlass(pfad).at("a|b"), *f.anlass("a|b"));
}

}  // namespace
}  // namespace kelvo::engine
