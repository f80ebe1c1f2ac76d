/*
 * Checks how playlists are offered with guessed tags and how tag templates are stored and applied.
 * The picker tests run on data built in memory, so they need no djay library. The storing tests
 * write a database into a temporary folder and read the rows back with plain SQL, so the stored
 * text itself is compared. The last test goes the other way: it writes damaged rows by hand and
 * lets the production code read them.
 */
#include "tags/vorlagen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "store/db.h"
#include "tests/support/prozess.h"

namespace kelvo::tags {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The sizes decide the expected order: p4 has 5 members, p2 has 4, p1 and p5 have 2 each. p2 stays
// ahead of p1 whether "weg" is counted or not (4 or 3 against 2).
djay::DjayDaten picker_daten() {
  djay::DjayDaten d;
  d.playlists["p1"] = "Cocktail Afro Chic";
  d.playlists["p2"] = "AFRO Party";
  d.playlists["p3"] = "Leer Afro";  // no members
  d.playlists["p4"] = "Rock";
  d.playlists["p5"] = "Afrobeats";
  d.mitglieder["p1"] = {"a", "b"};
  d.mitglieder["p2"] = {"a", "b", "c", "weg"};  // "weg": djay no longer holds it
  d.mitglieder["p4"] = {"a", "b", "c", "d", "e"};
  d.mitglieder["p5"] = {"x", "y"};
  return d;
}

// Reduces the result to ids, so that one matcher checks both selection and order.
std::vector<std::string> ids(const std::vector<PlaylistWahl>& l) {
  std::vector<std::string> v;
  for (const auto& p : l) v.push_back(p.id);
  return v;
}

TEST(DjayPlaylists, SearchLargestFirst) {
  std::optional<djay::DjayDaten> d = picker_daten();
  // Case-insensitive, trimmed search; empty playlists never appear; equal
  // sizes keep djay's order.
  EXPECT_THAT(ids(djay_playlists("  aFrO ", 40, d)), ElementsAre("p2", "p1", "p5"));
  EXPECT_THAT(ids(djay_playlists("", 40, d)), ElementsAre("p4", "p2", "p1", "p5"));
  // The limit cuts after sorting: p4 is kept although p1 and p2 come before it in djay's order.
  EXPECT_THAT(ids(djay_playlists("", 2, d)), ElementsAre("p4", "p2"));
  EXPECT_THAT(ids(djay_playlists("salsa", 40, d)), IsEmpty());
  // An empty optional stands for absent djay data and gives an empty list, not an error. The type
  // is written out to pick this overload and not the one that takes a path.
  EXPECT_THAT(djay_playlists("", 40, std::optional<djay::DjayDaten>()), IsEmpty());

  auto l = djay_playlists("cocktail", 40, d);
  // ASSERT, not EXPECT: with an empty list the l[0] below would be out of bounds.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].name, "Cocktail Afro Chic");
  EXPECT_EQ(l[0].anzahl, 2);
  EXPECT_THAT(l[0].autom.regionen, ElementsAre("afro"));
  EXPECT_THAT(l[0].autom.phasen, ElementsAre("empfang"));
  EXPECT_THAT(l[0].autom.stimmungen, ElementsAre("chic"));
  EXPECT_THAT(l[0].autom.anlaesse, IsEmpty());
  // Guessed tags are sorted by character code, not in table order.
  auto a = djay_playlists("afrobeats", 40, d);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_THAT(a[0].autom.regionen, ElementsAre("afro", "naija"));
  // "weg" is a member id of p2 and no playlist name holds it, so this shows that members are not
  // searched.
  EXPECT_EQ(djay_playlists("weg", 40, d).size(), 0u);
}

TEST(DjayPlaylists, NoDjayLibrary) {
  testing::TempOrdner tmp;
  // The temporary folder is new, so the file named here does not exist; the path overload must
  // answer with an empty list.
  EXPECT_THAT(djay_playlists("", 40, tmp / "MediaLibrary.db"), IsEmpty());
}

TEST(Vorlagen, SortedDistinct) {
  // The order is by bytes, with no trimming and no case folding: space (0x20), "Z" (0x5A), "z"
  // (0x7A), then the first UTF-8 byte of "é" (0xC3). That is why "Zouk" and "zouk" both stay.
  EXPECT_THAT(sortiert_eindeutig({"naija", "afro", "afro"}), ElementsAre("afro", "naija"));
  EXPECT_THAT(sortiert_eindeutig({"\u00e9l\u00e9gant", "zouk", "Zouk", " afro"}),
              ElementsAre(" afro", "Zouk", "zouk", "\u00e9l\u00e9gant"));
  EXPECT_THAT(sortiert_eindeutig({}), IsEmpty());
}

// The fields follow the table's columns, because the rows are filled by position; a new or moved
// column must be changed here and in the reader too.
struct Zeile {
  std::string uuid, name, regionen, phasen, stimmungen, anlaesse, stand;
};

std::vector<Zeile> vorlagen_zeilen(const std::string& db_pfad) {
  store::Db db = store::Db::lesen(db_pfad);
  // Positional read: the table's own column order.
  auto st = db.prepare("SELECT * FROM vorlagen ORDER BY playlist_uuid");
  std::vector<Zeile> z;
  while (st.step())
    z.push_back({st.text_oder_leer(0), st.text_oder_leer(1), st.text_oder_leer(2),
                 st.text_oder_leer(3), st.text_oder_leer(4), st.text_oder_leer(5),
                 st.text_oder_leer(6)});
  return z;
}

// Without djay the template is stored all the same, the harvest runs with
// Serato alone and the playlist has no members.
TEST(LerneVorlage, StoresWithoutDjay) {
  testing::TempOrdner tmp;
  Orte o;
  o.kelvo_db = tmp / "kelvo.db";
  // Both paths lie below a folder that was never created, so neither program has a library to
  // read.
  o.bibliotheken.programme = {{"djay", tmp / "fehlt/MediaLibrary.db", ""},
                              {"serato", tmp / "fehlt/_Serato_", ""}};
  std::ostringstream aus;
  EXPECT_EQ(lerne_vorlage("PL-1", "Caf\u00e9 Hochzeit", {"naija", "afro", "afro"}, {"dinner"},
                          {"hochzeit"}, {"chic", "\u00e9l\u00e9gant"}, o, aus),
            0);
  // An empty name and empty lists are accepted as well; the lists are stored as the text "[]".
  EXPECT_EQ(lerne_vorlage("PL-2", "", {}, {}, {}, {}, o, aus), 0);
  auto z = vorlagen_zeilen(o.kelvo_db);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].uuid, "PL-1");
  EXPECT_EQ(z[0].name, "Caf\u00e9 Hochzeit");
  EXPECT_EQ(z[0].regionen, "[\"afro\", \"naija\"]");
  EXPECT_EQ(z[0].phasen, "[\"dinner\"]");
  // Moods before occasions in the table, whatever the argument order.
  EXPECT_EQ(z[0].stimmungen, "[\"chic\", \"\u00e9l\u00e9gant\"]");
  EXPECT_EQ(z[0].anlaesse, "[\"hochzeit\"]");
  EXPECT_EQ(z[0].stand.size(), 19u);
  EXPECT_EQ(z[1].regionen, "[]");
  EXPECT_EQ(z[1].anlaesse, "[]");
  EXPECT_NE(aus.str().find("  djay:   0 Playlists, 0 Zuordnungen\n"), std::string::npos);

  // Saved again: replaced, not added.
  lerne_vorlage("PL-1", "Neu", {"latin"}, {}, {}, {}, o, aus);
  // The second save passes no moods, so "[]" below shows that the old row's lists are not merged
  // into the new one.
  z = vorlagen_zeilen(o.kelvo_db);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].name, "Neu");
  EXPECT_EQ(z[0].regionen, "[\"latin\"]");
  EXPECT_EQ(z[0].stimmungen, "[]");
}

// A template row written by hand with damaged lists is skipped, not fatal.
TEST(VorlagenAnwenden, DamagedListsCountAsEmpty) {
  testing::TempOrdner tmp;
  {
    // The inner block closes the writing connection before vorlagen_anwenden opens the same file
    // by its path.
    store::Db db = store::Db::schreiben(tmp / "k.db", 1000);
    vorlagen_tabelle(db);
    // Four kinds of unusable list in one row: text that is not JSON, NULL, an empty string, and a
    // JSON object in place of a list.
    db.ausfuehren("INSERT INTO vorlagen VALUES ('p1', 'x', 'kaputt', NULL, '', '{\"a\": 1}', '')");
    db.ausfuehren(
        "INSERT INTO vorlagen VALUES ('p2', 'y', '[\"afro\", 3, \"afro\"]', NULL, NULL, "
        "NULL, '')");
  }
  // Both playlists hold the same track, so the aggregate ends with one entry, and anything p1
  // contributed would show up in it.
  const konfig::Liste p1{"p1", "x", {{"A", "B"}}}, p2{"p2", "y", {{"A", "B"}}};
  Aggregat agg;
  EXPECT_EQ(vorlagen_anwenden(agg, {&p1, &p2}, tmp / "k.db"), 1);
  ASSERT_EQ(agg.size(), 1u);
  // The number 3 in p2's list is dropped and the repeated "afro" leaves a single key. The source
  // count of 1 shows that the damaged template added nothing.
  EXPECT_EQ(json_objekt(agg.begin()->second.regionen), "{\"afro\": 5}");
  EXPECT_EQ(json_objekt(agg.begin()->second.quellen), "{\"vorlage\": 1}");
  EXPECT_EQ(vorlagen_anwenden(agg, {}, tmp / "k.db"), 0);
}

}  // namespace
}  // namespace kelvo::tags
