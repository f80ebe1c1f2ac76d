/*
 * Checks the way from a list name to counted tags, without a database. The name tests share
 * NamensFall and pruefe, which compare all four tag sets of a name. The harvest tests build djay
 * data in memory or crate files in a temporary folder, turn them into lists with the program's own
 * `listen` and pass these to ernte, then read the aggregate back through json_objekt. Order is
 * part of what they check there: entries and counters must come out in the order of first use.
 */
#include "tags/tags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/text.h"
#include "djay/programm.h"
#include "serato/programm.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::tags {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
namespace th = kelvo::testhilfe;

// The four lists have the same type, so a case with two of them swapped still compiles; their
// order is regions, phases, moods, occasions.
struct NamensFall {
  const char* name;
  std::vector<std::string> regionen, phasen, stimmungen, anlaesse;
};

// Compares without regard to order, but each expected tag must be met exactly once, so a missing,
// extra or doubled tag fails. The trace names the case, as all cases of a table run in one test.
void pruefe(const NamensFall& f) {
  SCOPED_TRACE(f.name);
  TagQuadrupel q = tags_aus_name(std::string_view(f.name));
  EXPECT_THAT(q.regionen, UnorderedElementsAreArray(f.regionen));
  EXPECT_THAT(q.phasen, UnorderedElementsAreArray(f.phasen));
  EXPECT_THAT(q.stimmungen, UnorderedElementsAreArray(f.stimmungen));
  EXPECT_THAT(q.anlaesse, UnorderedElementsAreArray(f.anlaesse));
}

TEST(TagsAusName, PlaylistNames) {
  // Each case also states which sets stay empty. "Party" is a keyword in two tables and so gives a
  // phase and a mood, and "Jeux_CMR" shows that an underscore between words does no harm.
  const NamensFall faelle[] = {
      {"Cocktail Afro Chic", {"afro"}, {"empfang"}, {"chic"}, {}},
      {"Repas Afro Love & Elegance", {"afro"}, {"dinner"}, {"romantik", "elegant"}, {}},
      {"Jeux_CMR", {"cameroun"}, {"spiele"}, {}, {}},
      {"Vin d'honneur", {}, {"empfang", "einzug"}, {}, {}},
      {"Fin de soir\u00e9e", {}, {"finale", "party"}, {}, {}},
      {"Party", {}, {"party"}, {"party"}, {}},
      {"Hochzeit / Dinner", {}, {"dinner"}, {}, {"hochzeit"}},
      {"Baptême Gospel", {"gospel"}, {}, {}, {"taufe"}},
      {"Corporate Lounge", {}, {}, {"chill"}, {"firma"}},
      // The occasion names of a booking count too (club is no occasion tag).
      {"Firmenfeier Dinner Elegant", {}, {"dinner"}, {"elegant"}, {"firma"}},
      {"Firmen Event 2026", {}, {}, {}, {"firma"}},
      {"Geburtstag Party", {}, {"party"}, {"party"}, {"geburtstag"}},
      {"Club Night", {}, {"party"}, {}, {}},
      {"", {}, {}, {}, {}},
      {"Sonstiges", {}, {}, {}, {}},
  };
  for (const auto& f : faelle) pruefe(f);
}

// Keywords are plain substrings: short ones hit inside longer words.
TEST(TagsAusName, SubstringSurprises) {
  // A new short keyword that happens to occur in one of these names fails here, because the sets
  // are compared whole.
  const NamensFall faelle[] = {
      {"House Music", {"international"}, {}, {}, {}},         // "us" in house and music
      {"Afrobeats", {"afro", "naija"}, {}, {}, {}},           // "afrobeat" and "afrobeats"
      {"Afropop", {"afro", "international"}, {}, {}, {}},     // "pop"
      {"Funk Classics", {}, {}, {"party", "klassiker"}, {}},  // "fun" in funk
      {"Global Grooves", {}, {"eroeffnungstanz"}, {}, {}},    // "bal" in global
      {"France", {"francais"}, {}, {}, {}},                   // "franc"
      {"Trap", {"rap"}, {}, {}, {}},                          // "rap" in trap
      {"Kitchen Essentials", {}, {"dinner"}, {}, {}},         // "essen" in essentials
      {"Weekende", {}, {"finale"}, {}, {}},                   // "ende"
  };
  for (const auto& f : faelle) pruefe(f);
}

TEST(TagsAusName, AccentsAndCase) {
  const NamensFall faelle[] = {
      // Full lowercasing reaches accented capitals.
      {"FRAN\u00c7AIS", {"francais"}, {}, {}, {}},
      {"SOIR\u00c9E D\u00ceNER", {}, {"party", "dinner"}, {}, {}},
      {"\u00c9L\u00c9GANCE", {}, {}, {"elegant"}, {}},
      // Composed accents match the accented keywords.
      {"Entr\u00e9e des mari\u00e9s", {}, {"einzug"}, {}, {}},
      // A decomposed accent (letter plus combining mark) matches neither the
      // plain nor the accented keyword.
      {"Entre\u0301e", {}, {}, {}, {}},
      {"Soire\u0301e", {}, {}, {}, {}},
      {"E\u0301le\u0301gance", {}, {}, {}, {}},
      {"Bapte\u0302me", {}, {}, {}, {}},
  };
  for (const auto& f : faelle) pruefe(f);
  // A missing name behaves like an empty one.
  EXPECT_TRUE(tags_aus_name(std::nullopt).leer());
}

TEST(Stichwoerter, TablesAsListed) {
  struct Erwartung {
    const Tabelle& tab;
    std::size_t tags, woerter;
  };
  // These numbers also stand in the comment of tags.h; a keyword added or removed has to be
  // followed in both places.
  const Erwartung erw[] = {
      {REGION(), 16, 62}, {PHASE(), 8, 49}, {STIMMUNG(), 6, 18}, {ANLASS(), 4, 10}};
  for (const auto& e : erw) {
    std::size_t n = 0;
    for (const auto& z : e.tab) {
      n += z.woerter.size();
      for (std::string_view w : z.woerter) {
        SCOPED_TRACE(std::string(w));
        // Looks at code points, not bytes, because an accented letter takes several bytes in
        // UTF-8.
        for (char32_t c : zu_u32(w)) {
          // Lower case and composed: no combining marks, no capitals.
          EXPECT_FALSE(c >= 0x300 && c <= 0x36F);
          EXPECT_FALSE(c >= 'A' && c <= 'Z');
          EXPECT_FALSE(c >= 0xC0 && c <= 0xDE);
        }
      }
    }
    EXPECT_EQ(e.tab.size(), e.tags);
    EXPECT_EQ(n, e.woerter);
  }
}

TEST(JsonObjekt, TextForm) {
  Zaehler z;
  EXPECT_EQ(json_objekt(z), "{}");
  // `naija` is counted first and stays first although `afro` has the higher count. The quotes
  // inside the last name come out escaped, its accented letter unchanged.
  z["naija"] += 1;
  z["afro"] += 6;
  z["fran\u00e7ais \"x\""] += 2;
  EXPECT_EQ(json_objekt(z), "{\"naija\": 1, \"afro\": 6, \"fran\u00e7ais \\\"x\\\"\": 2}");
}

// Sample data with the awkward cases: a title twice in one playlist, a title without any name, one
// without an artist, a member id with no title behind it, and a playlist whose name gives no tag.
djay::DjayDaten beispiel_daten() {
  djay::DjayDaten d;
  d.medien["m1"] = {"Fally Ipupa", "Eloko Oyo"};
  d.medien["m2"] = {"DJ Arafat", "Moto Moto"};
  d.medien["m3"] = {"", ""};
  d.medien["m4"] = {"", "Nur Titel"};
  d.playlists["p1"] = "Cocktail Afro Chic";
  d.playlists["p2"] = "Sonstiges";
  d.playlists["p3"] = "Coupé Décalé";
  d.mitglieder["p1"] = {"m1", "m1", "m3", "fehlt", "m4"};
  d.mitglieder["p2"] = {"m1", "m2"};
  d.mitglieder["p3"] = {"m2", "m1"};
  return d;
}

TEST(ErnteDjay, CountsPerMembership) {
  djay::DjayDaten d = beispiel_daten();
  Aggregat agg = neu_agg();
  // Three playlists are read, and five memberships count: m1 twice and m4 from p1, m2 and m1 from
  // p3. In p1, m3 has no name and "fehlt" has no title; p2 has no tag.
  EXPECT_EQ(ernte(agg, djay::listen(d), "djay", true), (Ernte{3, 5}));
  ASSERT_EQ(agg.size(), 3u);
  // The entries stand in the order of first use: m1 and m4 from p1, then m2, which first counts in
  // p3.
  auto it = agg.begin();
  EXPECT_EQ(it->first, "fallyipupa|elokooyo");
  EXPECT_EQ(json_objekt(it->second.regionen), "{\"afro\": 2, \"ivoir\": 1}");
  EXPECT_EQ(json_objekt(it->second.phasen), "{\"empfang\": 2}");
  EXPECT_EQ(json_objekt(it->second.stimmungen), "{\"chic\": 2}");
  EXPECT_EQ(json_objekt(it->second.quellen), "{\"djay\": 3}");
  ++it;
  EXPECT_EQ(it->first, "|nurtitel");
  EXPECT_EQ(it->second.title, "Nur Titel");
  ++it;
  EXPECT_EQ(it->first, "djarafat|motomoto");
  EXPECT_EQ(json_objekt(it->second.regionen), "{\"ivoir\": 1}");

  Aggregat leer = neu_agg();
  EXPECT_EQ(ernte(leer, {}, "djay", true), (Ernte{0, 0}));
  EXPECT_TRUE(leer.empty());
}

TEST(ErnteSerato, CratesInEverySubfolder) {
  testing::TempOrdner tmp;
  std::string s = tmp / "_Serato_";
  // One crate name gives both an occasion and a phase, and the track number in front of "A - Song"
  // must not become part of the key.
  th::schreibe(s + "/Subcrates/Hochzeit%%Dinner.crate",
               th::crate({"Music/01 - A - Song.mp3", "Music/B - Lied.mp3"}));
  th::schreibe(s + "/Subcrates/Tief/Unten/AFRO.CRATE", th::crate({"Music/A - Song.mp3"}));
  th::schreibe(s + "/Subcrates/Leer.crate", th::crate({"Music/C - X.mp3"}));  // untagged
  th::schreibe(s + "/Subcrates/kaputt.crate", "otr");                         // unreadable
  th::schreibe(s + "/Subcrates/Afro.txt", th::crate({"Music/D - X.mp3"}));    // no crate
  std::filesystem::create_directories(s + "/Subcrates/Party.crate");          // a folder

  Aggregat agg = neu_agg();
  // Four crates count as read, the untagged and the unreadable one included; the text file and the
  // folder do not. The three memberships are two from the dinner crate and one from AFRO.CRATE.
  EXPECT_EQ(ernte(agg, serato::listen(s), "serato", false), (Ernte{4, 3}));
  ASSERT_EQ(agg.size(), 2u);
  const Eintrag* a = agg.finde("a|song");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->artist, "A");
  EXPECT_EQ(json_objekt(a->regionen), "{\"afro\": 1}");
  EXPECT_EQ(json_objekt(a->phasen), "{\"dinner\": 1}");
  EXPECT_EQ(json_objekt(a->anlaesse), "{\"hochzeit\": 1}");
  EXPECT_EQ(json_objekt(a->quellen), "{\"serato\": 2}");

  Aggregat nichts = neu_agg();
  // A missing library folder gives no lists and no error.
  EXPECT_EQ(ernte(nichts, serato::listen(tmp / "fehlt"), "serato", false), (Ernte{0, 0}));
}

TEST(ErnteSerato, DjaySpellingStays) {
  testing::TempOrdner tmp;
  th::schreibe(tmp / "S/Subcrates/Afro.crate", th::crate({"Music/fally ipupa - ELOKO OYO.mp3"}));
  djay::DjayDaten d = beispiel_daten();
  Aggregat agg = neu_agg();
  // djay runs first and with `vorrang`; the crate then finds the names filled and adds its counts
  // without changing the spelling. Both spellings must lead to the same key for this.
  ernte(agg, djay::listen(d), "djay", true);
  ernte(agg, serato::listen(tmp / "S"), "serato", false);
  const Eintrag* e = agg.finde("fallyipupa|elokooyo");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->artist, "Fally Ipupa");
  EXPECT_EQ(e->title, "Eloko Oyo");
  EXPECT_EQ(json_objekt(e->quellen), "{\"djay\": 3, \"serato\": 1}");
}

TEST(TopZehn, MostTitlesFirstTiesInFirstOrder) {
  Aggregat agg;
  EXPECT_EQ(top_zehn(agg, &Eintrag::regionen), "{}");
  const char* tags[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11"};
  // Each tag is given 7 counts on one title, yet has to appear as 1 in the result.
  for (int i = 0; i < 12; ++i) agg["k" + std::to_string(i)].regionen[tags[i]] += 7;
  agg["k0"].regionen["t11"] += 1;
  agg["k1"].regionen["t11"] += 1;
  agg["k2"].regionen["t5"] += 1;
  agg["k3"].regionen["it's"] += 1;
  // t11 is on k11, k0 and k1, t5 on k5 and k2. "it's" comes before t4 because it is met on k3, and
  // t8, t9 and t10 fall off after the tenth place.
  EXPECT_EQ(top_zehn(agg, &Eintrag::regionen),
            "{'t11': 3, 't5': 2, 't0': 1, 't1': 1, 't2': 1, 't3': 1, \"it's\": 1, 't4': 1, "
            "'t6': 1, 't7': 1}");
}

}  // namespace
}  // namespace kelvo::tags
