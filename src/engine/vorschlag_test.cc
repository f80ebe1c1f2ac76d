/*
 * Checks the grading helpers with plain numbers and the two list functions on small libraries
 * built title by title. The Auswahl fixture owns the library and the memories, and sicht()
 * prepares them and hands out pointers to them, so titles and followers must be in place before it
 * is called. Most list tests compare the returned titles in order, which covers gates and sorting
 * at once. The last test uses a generated library to compare short lists with the full ones.
 */
#include "engine/vorschlag.h"

#include <gtest/gtest.h>

#include "keys/schluessel.h"

namespace kelvo::engine {
namespace {

// Joins artist and title into the keys of `ged.folgt`; the collective memory, tags and counts use
// the normalised "artist|title" form instead.
const std::string D = " \u2014 ";
// Key indexes by Camelot code.
constexpr int K8A = 1, K8B = 0, K9A = 15, K2A = 13;

// The other tests rest on these relations: 8A fits 9A and 8B and clashes with 2A. If the key
// numbering changed, this test would show it first.
TEST(Vorschlag, CamelotOfTheTestKeys) {
  EXPECT_EQ(keys::camelot(K8A), "8A");
  EXPECT_EQ(keys::camelot(K8B), "8B");
  EXPECT_EQ(keys::camelot(K9A), "9A");
  EXPECT_EQ(keys::camelot(K2A), "2A");
  EXPECT_TRUE(harmonische_tonarten(K8A, K9A));
  EXPECT_TRUE(harmonische_tonarten(K8A, K8B));
  EXPECT_FALSE(harmonische_tonarten(K8A, K2A));
  EXPECT_FALSE(harmonische_tonarten(K8A, std::nullopt));
}

// The limits are tested where binary fractions matter: 106 / 100 - 1 comes out just above 0.06 and
// 110 / 100 - 1 just above 0.1, while 90 lands just below 0.1. That is why 90 is graded ok and 110
// wechsel.
TEST(Vorschlag, TempoDistanceAndGrades) {
  EXPECT_GT(tempo_abstand(100, 106), 0.06);
  EXPECT_GT(tempo_abstand(100, 110), 0.1);
  EXPECT_LT(tempo_abstand(100, 90), 0.1);
  EXPECT_EQ(tempo_abstand(128, 64), 0);
  EXPECT_EQ(tempo_abstand(100, 200), 0);
  // Even halved, 10000 is 49 away from 100, so the start value 9.9 remains.
  EXPECT_EQ(tempo_abstand(100, 10000), 9.9);
  struct Fall {
    double bpm;
    bool harm, genre_ok;
    Farbe f;
  };
  // Candidates against a running tempo of 100. 50 and 206 are judged through their double and
  // their half, at distances 0 and 0.03.
  const std::vector<Fall> faelle = {
      {100, true, true, Farbe::perfekt},   {106, true, true, Farbe::tonart},
      {100, false, true, Farbe::passt},    {106, false, true, Farbe::ok},
      {90, false, true, Farbe::ok},        {110, false, true, Farbe::wechsel},
      {110, true, true, Farbe::wechsel},   {100, true, false, Farbe::tonart},
      {100, false, false, Farbe::wechsel}, {50, false, true, Farbe::passt},
      {206, false, true, Farbe::passt},    {95, false, true, Farbe::passt},
      {94, false, true, Farbe::ok},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(stufe_fuer(tempo_abstand(100, f.bpm), f.harm, false, f.genre_ok), f.f)
        << f.bpm << " " << f.harm << " " << f.genre_ok;
  // `exakt` without `harm` is enough for tonart, but only within the tempo limit of 0.1.
  EXPECT_EQ(stufe_fuer(0.2, false, true, false), Farbe::wechsel);
  EXPECT_EQ(stufe_fuer(0.08, false, true, false), Farbe::tonart);
  EXPECT_EQ(bpm_gerundet(127.5), 128);
  EXPECT_EQ(bpm_gerundet(128.5), 128);
  EXPECT_EQ(bpm_gerundet(99.6), 100);
}

TEST(Vorschlag, EnergyCloseness) {
  EXPECT_EQ(energie_naehe(std::nullopt, 5), 0);
  // A running level of 0 means unknown, not a difference of 5.
  EXPECT_EQ(energie_naehe(0, 5), 0);
  EXPECT_EQ(energie_naehe(5, std::nullopt), 0);
  EXPECT_EQ(energie_naehe(5, 6), 0);
  // A difference of 3 is the last that gives 1; the next line crosses to 2.
  EXPECT_EQ(energie_naehe(5, 8), 1);
  EXPECT_EQ(energie_naehe(5, 9), 2);
}

// Holds everything a VorschlagSicht points to, so views and returned records are valid only within
// one test.
class Auswahl : public ::testing::Test {
 protected:
  // Sets the raw fields only; the derived ones, such as the key, are missing until sicht()
  // prepares the library.
  void titel(std::string a, std::string t, double bpm, std::optional<int> tonart_index,
             std::optional<std::string> fam, std::optional<std::string> genre = {}) {
    BibEintrag e;
    e.artist = std::move(a);
    e.title = std::move(t);
    e.bpm = bpm;
    e.keyidx = tonart_index;
    e.familie = std::move(fam);
    e.genre = std::move(genre);
    bib.push_back(std::move(e));
  }
  void region(const std::string& nk, const std::string& r) {
    tags[nk] = *tag_info_aus({{r, 1}}, {}, {});
  }
  // Call it after the last titel() and after filling `ged.folgt`, as it prepares the entries and
  // takes a snapshot of the followers. The maps are read through pointers, so counts and hand
  // marks can still be set afterwards. `ableitung` stays null, which makes each call derive its
  // own arrays.
  VorschlagSicht sicht() {
    vorbereite(bib);
    speicher = als_bild(ged);
    VorschlagSicht s;
    s.bib = &bib;
    s.speicher = &speicher;
    s.gemeinsam = &gemeinsam;
    s.gespielt = &gespielt;
    s.energie = EnergieQuellen{&hand, &tags, &gemessen};
    return s;
  }
  // The running title is always "Run" / "Song", whose normalised key is run|song; by default it
  // runs at 100 in 8A.
  Laufend lauf(std::optional<std::string> fam, double bpm = 100,
               std::optional<int> tonart_index = K8A) {
    return Laufend{"Run", "Song", bpm, tonart_index, std::move(fam), {}};
  }
  static std::vector<std::string> titel_von(const std::vector<Vorschlag>& l) {
    std::vector<std::string> out;
    for (const auto& v : l) out.push_back(v.e->title);
    return out;
  }
  Vorschlaege rufe(std::optional<std::string> fam,
                   std::optional<std::vector<std::string>> wahl = std::nullopt,
                   const Schluesselmenge* gesp = nullptr) {
    auto s = sicht();
    return vorschlaege(s, lauf(std::move(fam)), wahl, 30, gesp);
  }

  Bibliothek bib;
  keys::Gedaechtnis ged;
  Gedaechtnisbild speicher;
  Gemeinsam gemeinsam;
  GespieltNk gespielt;
  TagInfoMap tags;
  std::unordered_map<std::string, int> hand, gemessen;
};

// The choice "rap" overrides the running family "afro". Proven Afro and Collective Pop drop out
// despite their marks, and only the shared region brings in a title of another family.
TEST_F(Auswahl, FamilyGateWithTheDjsChoice) {
  titel("R", "Rap", 100, K2A, "rap");
  titel("P", "Proven Afro", 100, K2A, "afro");
  titel("Q", "Proven Afro Region", 100, K2A, "afro");
  titel("C", "Collective Pop", 100, K2A, "pop");
  ged.folgt["Run" + D + "Song"] = {{"P" + D + "Proven Afro", 2},
                                   {"Q" + D + "Proven Afro Region", 1}};
  gemeinsam["run|song"] = {{"c|collectivepop", 4}};
  region("run|song", "naija");
  region("q|provenafroregion", "naija");
  auto v = rufe("afro", std::vector<std::string>{"rap"});
  // The region match leads although its family and key do not fit, because region is the first
  // sort criterion.
  EXPECT_EQ(titel_von(v.haupt), (std::vector<std::string>{"Proven Afro Region", "Rap"}));
  EXPECT_TRUE(v.haupt[0].region_match);
  EXPECT_FALSE(v.haupt[0].genrematch);
  EXPECT_TRUE(v.haupt[1].genrematch);
  // The tempo is equal but 2A clashes with 8A, so the grade stops at passt.
  EXPECT_EQ(farbe_text(v.haupt[1].farbe), "passt");
}

// The same kind of library without a choice: followers of other families now stay, while Plain Pop
// has no mark and drops out.
TEST_F(Auswahl, FamilyGateAutomaticWithRunningFamily) {
  titel("R", "Rap", 100, K2A, "rap");
  titel("P", "Proven Afro", 100, K2A, "afro");
  titel("C", "Collective Pop", 100, K2A, "pop");
  titel("N", "Plain Pop", 100, K2A, "pop");
  ged.folgt["Run" + D + "Song"] = {{"P" + D + "Proven Afro", 2}};
  gemeinsam["run|song"] = {{"c|collectivepop", 4}};
  auto v = rufe("rap");
  // Proven and collective stay, graded with the family not fitting.
  EXPECT_EQ(titel_von(v.haupt), (std::vector<std::string>{"Rap", "Proven Afro", "Collective Pop"}));
  EXPECT_EQ(farbe_text(v.haupt[1].farbe), "wechsel");
  EXPECT_TRUE(v.haupt[1].bewaehrt);
  EXPECT_EQ(v.haupt[2].gemeinsam, 4);
  EXPECT_FALSE(v.haupt[2].bewaehrt);
}

// Afro and Reggae Collective are left out as regional families without a proven mark. The proven
// title leads, and the other two tie and keep library order.
TEST_F(Auswahl, FamilyGateAutomaticWithoutFamily) {
  titel("A", "Pop", 100, K2A, "pop");
  titel("B", "Afro", 100, K2A, "afro");
  titel("C", "Latin Proven", 100, K2A, "latin");
  titel("D", "Reggae Collective", 100, K2A, "reggae");
  titel("E", "No Family", 100, K2A, std::nullopt);
  ged.folgt["Run" + D + "Song"] = {{"C" + D + "Latin Proven", 1}};
  gemeinsam["run|song"] = {{"d|reggaecollective", 4}};
  auto v = rufe(std::nullopt);
  EXPECT_EQ(titel_von(v.haupt), (std::vector<std::string>{"Latin Proven", "Pop", "No Family"}));
  EXPECT_EQ(farbe_text(v.haupt[1].farbe), "passt");  // no target: the family fits
}

// At 130 the distance to 100 is 0.3, so each far title needs a reason to stay: harmonic key,
// proven, collective or region. Clash Far has none and is missing from the result.
TEST_F(Auswahl, TempoAndKeyGateAndRescues) {
  titel("A", "Harmonic Far", 130, K9A, "pop");
  titel("B", "Clash Far", 130, K2A, "pop");
  titel("C", "Clash Far Proven", 130, K2A, "pop");
  titel("D", "Clash Far Collective", 130, K2A, "pop");
  titel("E", "Clash Far Region", 130, K2A, "pop");
  titel("F", "Clash Near", 109, K2A, "pop");
  ged.folgt["Run" + D + "Song"] = {{"C" + D + "Clash Far Proven", 1}};
  gemeinsam["run|song"] = {{"d|clashfarcollective", 1}};
  region("run|song", "zouk");
  region("e|clashfarregion", "zouk");
  auto v = rufe("pop");
  // Clash Near, at distance 0.09, is graded ok and beats the far followers. Those two tie down to
  // the library index, and Harmonic Far comes last because it has no follower mark.
  EXPECT_EQ(titel_von(v.haupt),
            (std::vector<std::string>{"Clash Far Region", "Clash Near", "Clash Far Proven",
                                      "Clash Far Collective", "Harmonic Far"}));
  for (const auto& r : v.haupt) {
    if (r.e->title == "Clash Near") continue;
    EXPECT_EQ(farbe_text(r.farbe), "wechsel") << r.e->title;
  }
  EXPECT_EQ(farbe_text(v.haupt[1].farbe), "ok");
}

// Three spellings of the running title must vanish, while the same title by another artist stays.
// The played title is dropped although it is proven, and the one with tempo 0 cannot be compared.
TEST_F(Auswahl, RunningTitleVariantsAndPlayedTitlesNeverSuggested) {
  titel("Run", "Song", 100, K8A, "pop");
  titel("Run & Partner", "Song", 100, K8A, "pop");
  titel("RUN", "Song (Extended Mix)", 100, K8A, "pop");
  titel("Stranger", "Song", 100, K8A, "pop");
  titel("P", "Played Proven", 100, K8A, "pop");
  titel("Z", "Zero Tempo", 0, K8A, "pop");
  titel("Stranger", "Song", 90, K8A, "pop");  // same key again: only the first
  ged.folgt["Run" + D + "Song"] = {{"P" + D + "Played Proven", 3}};
  Schluesselmenge gesp = {"p|playedproven"};
  auto v = rufe("pop", std::nullopt, &gesp);
  // One "Song" remains; the assertions below show it is the copy at 100, not the later one at 90.
  ASSERT_EQ(titel_von(v.haupt), (std::vector<std::string>{"Song"}));
  EXPECT_EQ(v.haupt[0].e->artist, "Stranger");
  EXPECT_EQ(v.haupt[0].e->bpm, 100);
}

// Each title clashes in key and lies within 0.06 of the running tempo, so the grades are equal and
// the finer criteria decide.
TEST_F(Auswahl, StableOrderEnergyAndStyleList) {
  titel("A", "Far", 105, K2A, "pop");
  titel("B", "Near", 101, K2A, "pop");
  titel("C", "Tie One", 102, K2A, "pop");
  titel("D", "Tie Two", 102, K2A, "pop");
  titel("E", "Energy Off", 100, K2A, "pop", "Techno");  // genre level 9
  titel("F", "Played Twice", 103, K2A, "pop");
  titel("G", "Played Often", 104, K2A, "pop");
  // Running level 3 against 9 is a difference of 6 and gives closeness 2. Energy Off therefore
  // ends last in spite of its equal tempo; the titles without a level count as close.
  hand["run|song"] = 3;
  gespielt["f|playedtwice"] = 2;
  gespielt["g|playedoften"] = 5;
  auto v = rufe("pop");
  EXPECT_EQ(titel_von(v.haupt),
            (std::vector<std::string>{"Near", "Tie One", "Tie Two", "Played Twice", "Played Often",
                                      "Far", "Energy Off"}));
  EXPECT_EQ(v.haupt.back().energie, 9);
  // Five plays beat two although the tempo is further off, the reverse of the main list.
  EXPECT_EQ(titel_von(v.mein_stil), (std::vector<std::string>{"Played Often", "Played Twice"}));
}

// There are 45 fitting titles for each function, more than either limit, so the sizes show the cut
// itself.
TEST_F(Auswahl, Limits) {
  for (int i = 0; i < 45; ++i)
    titel("A" + std::to_string(i), "T" + std::to_string(i), 100, K8B, "pop");
  for (int i = 0; i < 45; ++i)
    titel("C" + std::to_string(i), "T" + std::to_string(i), 100, K9A, "edm");
  auto s = sicht();
  // Set after sicht(), because the keys used here exist only once the library has been prepared.
  for (auto& e : bib) gespielt[e.nkey] = 1;
  auto v = vorschlaege(s, lauf("pop"), std::nullopt, 30, nullptr);
  EXPECT_EQ(v.haupt.size(), 30u);
  EXPECT_EQ(v.mein_stil.size(), 30u);
  EXPECT_EQ(curveball_liste(s, lauf("pop"), nullptr).size(), 20u);
}

// Pop Far lies at 0.12, Afro Same shares the running family, No Family has none and Clash is not
// harmonic; the other three remain.
TEST_F(Auswahl, Curveballs) {
  titel("A", "Pop Near", 104, K8B, "pop");
  titel("B", "Pop Mid", 108, K8B, "pop");
  titel("C", "Pop Far", 112, K8B, "pop");
  titel("D", "Afro Same", 100, K8A, "afro");
  titel("E", "No Family", 100, K8A, std::nullopt);
  titel("F", "Exact", 107, K8A, "edm");
  titel("G", "Clash", 100, K2A, "edm");
  auto s = sicht();
  auto l = curveball_liste(s, lauf("afro"), nullptr);
  // The distances are 0.04, 0.07 and 0.08. The first is graded perfekt and the others tonart, so
  // grade and distance give the same order here.
  EXPECT_EQ(titel_von(l), (std::vector<std::string>{"Pop Near", "Exact", "Pop Mid"}));
  EXPECT_EQ(farbe_text(l[0].farbe), "perfekt");
  EXPECT_EQ(farbe_text(l[1].farbe), "tonart");
  EXPECT_TRUE(curveball_liste(s, lauf(std::nullopt), nullptr).empty());
  EXPECT_TRUE(curveball_liste(s, lauf("afro", 0), nullptr).empty());
  EXPECT_TRUE(curveball_liste(s, lauf("afro", 100, std::nullopt), nullptr).empty());
  // Checks the order of the keys as well as their names, including that farbe keeps its early
  // place.
  Json j = curveball_json(l[0]);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"artist", "title", "such", "bpm", "key", "genre", "fam",
                                            "farbe", "bewaehrt", "genrematch", "gespielt", "jahr",
                                            "hit", "hoerer", "anlass", "harm"}));
}

TEST_F(Auswahl, RecordJson) {
  // 100.5 is an exact half and is shown as 100, the even neighbour.
  titel("www.site.com - DJ X", "Tune (2007)", 100.5, K8A, "pop", std::nullopt);
  auto v = rufe("pop");
  ASSERT_EQ(v.haupt.size(), 1u);
  // The view has no fact reader, so the facts are put in by hand to test their output.
  v.haupt[0].fakt = OnlineFakt{2001, 250000};
  Json j = vorschlag_json(v.haupt[0]);
  // The shown texts lose the web address, the leading dash and the year.
  EXPECT_EQ(j.dump(),
            "{\"artist\":\"DJ X\",\"title\":\"Tune\",\"such\":\"DJ X Tune\","
            "\"bpm\":100,\"key\":\"8A\",\"genre\":\"\",\"fam\":\"pop\",\"farbe\":\"perfekt\","
            "\"bewaehrt\":false,\"gemeinsam\":0,\"genrematch\":true,\"region_match\":false,"
            "\"energie\":null,\"gespielt\":0,\"jahr\":2001,\"hit\":\"hit\",\"hoerer\":250000,"
            "\"anlass\":null,\"harm\":true}");
}

}  // namespace
}  // namespace kelvo::engine

namespace kelvo::engine {
namespace {

// The head of the lists does not depend on the limit: the first `limit`
// records are the first of the whole sorted list, ties in library order.
TEST_F(Auswahl, HeadOfTheListsIndependentOfTheLimit) {
  // A fixed start value makes the library the same on every run, so a failure can be repeated.
  // Unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
  // quickly in such a generator.
  std::uint32_t z = 12345;
  auto zufall = [&z](std::uint32_t n) {
    z = z * 1103515245u + 12345u;
    return (z >> 8) % n;
  };
  const char* fam[] = {"pop", "edm", "afro", "rap"};
  for (int i = 0; i < 400; ++i) {
    // The running index in the title keeps the keys distinct, so no entry is lost as a duplicate.
    titel("A" + std::to_string(zufall(50)), "T" + std::to_string(i), 90 + zufall(25),
          static_cast<int>(zufall(24)), std::string(fam[zufall(4)]),
          std::string(zufall(2) ? "House" : "Pop"));
  }
  auto s = sicht();
  for (std::size_t i = 0; i < bib.size(); i += 3) gespielt[bib[i].nkey] = 1 + zufall(4);
  hand["run|song"] = 6;
  auto l = lauf("pop");
  // The limit exceeds the 400 titles, so this list holds each match and serves as the reference.
  const auto voll = vorschlaege(s, l, std::vector<std::string>{"pop", "edm"}, 100000, nullptr);
  const auto kurz = vorschlaege(s, l, std::vector<std::string>{"pop", "edm"}, 30, nullptr);
  // Guards the loop below, which reads 30 records from each list, and makes sure the short lists
  // were really cut.
  ASSERT_GT(voll.haupt.size(), 60u);
  ASSERT_GT(voll.mein_stil.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(kurz.haupt[i].e, voll.haupt[i].e) << i;
    EXPECT_EQ(kurz.mein_stil[i].e, voll.mein_stil[i].e) << i;
  }
  // The whole list is ordered by its sort key, equal keys in library order.
  auto schluessel = [](const Vorschlag& v) {
    return std::make_tuple(v.region_match ? 0 : 1, energie_naehe(6, v.energie),
                           static_cast<int>(v.farbe), (v.bewaehrt || v.gemeinsam > 0) ? 0 : 1,
                           v.dt);
  };
  for (std::size_t i = 1; i < voll.haupt.size(); ++i) {
    const auto a = schluessel(voll.haupt[i - 1]), b = schluessel(voll.haupt[i]);
    // Ties are checked by entry address, which stands for library order as long as the entries lie
    // in one block.
    EXPECT_TRUE(a < b || (a == b && voll.haupt[i - 1].e < voll.haupt[i].e)) << i;
  }
  // Repeats the comparison for the curveball list, which sorts by its own, shorter key.
  const auto cb_voll = curveball_liste(s, l, nullptr, 100000);
  const auto cb = curveball_liste(s, l, nullptr, 20);
  ASSERT_GT(cb_voll.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(cb[i].e, cb_voll[i].e);
}

}  // namespace
}  // namespace kelvo::engine
