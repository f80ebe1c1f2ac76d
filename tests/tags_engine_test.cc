// The engine reads what the factory writes: region, family and energy of a
// title tagged through playlists, crates and templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/energie.h"
#include "keys/schluessel.h"
#include "tags/tags.h"
#include "tags/vorlagen.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::tags {
namespace {

namespace fs = std::filesystem;
namespace th = kelvo::testhilfe;

TEST(TagsImMotor, RegionFamilyAndEnergyFromHarvest) {
  testing::TempOrdner tmp;
  Orte o;
  o.kelvo_db = tmp / "kelvo.db";
  o.bibliotheken.programme = {{"djay", tmp / "djay/MediaLibrary.db", ""},
                              {"serato", tmp / "_Serato_", ""}};
  fs::create_directories(tmp / "djay");
  {
    djay::test::DjaySchreiber w(tmp / "djay/MediaLibrary.db");
    w.medium("M-1", "Petit Pays", "Les Sardinards");
    w.medium("M-2", "Magic System", "Premier Gaou");
    w.medium("M-3", "Singuila", "Rossignol");
    w.playlist("P-1", "Makossa Party");
    w.playlist("P-2", "Repas Lounge");
    w.playlist("P-3", "Afro Mix");
    w.playlist_eintrag("E-1", "P-1", "M-1");
    w.playlist_eintrag("E-2", "P-2", "M-2");
    w.playlist_eintrag("E-3", "P-3", "M-3");
  }
  th::schreibe(tmp / "_Serato_/Subcrates/Chill%%Elegance.crate",
               th::crate({"Music/Magic System - Premier Gaou.mp3"}));
  std::ostringstream aus;
  // The DJ files "Afro Mix" as afro-french: the chosen category wins even
  // where "afro" weighs as much.
  lerne_vorlage("P-3", "Afro Mix", {"afrofrench"}, {"party"}, {}, {"party"}, o, aus);

  engine::TagInfoMap info = engine::lade_tag_info(o.kelvo_db);
  const auto& pp = info.at(keys::nkey("Petit Pays", "Les Sardinards"));
  EXPECT_EQ(pp.staerkste, "cameroun");
  EXPECT_EQ(pp.familie, "afro");
  EXPECT_EQ(engine::region_aus_info(&pp), "cameroun");
  EXPECT_EQ(engine::energie_aus_tags(&pp), 8);  // party mood and phase

  const auto& ms = info.at(keys::nkey("Magic System", "Premier Gaou"));
  EXPECT_EQ(ms.staerkste, std::nullopt);
  EXPECT_EQ(engine::energie_aus_tags(&ms), 2);  // dinner, chill, elegance

  const auto& si = info.at(keys::nkey("Singuila", "Rossignol"));
  EXPECT_EQ(si.staerkste, "afrofrench");  // 5 from the template, 1 for afro
  EXPECT_EQ(si.familie, "afro");
  EXPECT_EQ(engine::region_aus_info(&si), "afrofrench");
  EXPECT_EQ(engine::energie_aus_tags(&si), 8);
}

}  // namespace
}  // namespace kelvo::tags
