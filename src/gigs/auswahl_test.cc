/*
 * Runs playlist_phase on tiny hand-built libraries and compares the order of the returned titles.
 * Both tests keep one request object and add fields to it step by step, so later expectations rest
 * on what earlier steps left set, and the used keys are cleared where titles must become eligible
 * again.
 */
#include "gigs/auswahl.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"

namespace kelvo::gigs {
namespace {

using test::titel;

std::vector<std::string> titel_von(const std::vector<Json>& k) {
  std::vector<std::string> t;
  for (const auto& x : k) t.push_back(x["title"].get<std::string>());
  return t;
}

TEST(PlaylistPhase, CalmPhaseTempoFamiliesAndBonuses) {
  // Covers the edges of the calm filter: 120 passes, 121 and 0 do not, edm is no calm family, and
  // T6 has no family at all.
  const engine::Bibliothek bib = {
      titel("A1", "T1", 90, 1, "pop"),  titel("A2", "T2", 120, 2, "rnb"),
      titel("A3", "T3", 121, 3, "pop"), titel("A4", "T4", 100, 4, "edm"),
      titel("A5", "T5", 0, 5, "pop"),   titel("A6", "T6", 110),
  };
  OnlineInfo online = {{"a2|t2", {1987, 250000}}};
  Schluessel benutzt;
  Auswahl a;
  a.ruhig = true;
  a.dekaden = {1980};
  a.online = &online;
  a.n = 1;
  // T2: hit 2 + decade 2 + tempo 0 = 4; T1: tempo 3.0.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T2"}));
  EXPECT_TRUE(benutzt.count("a2|t2"));
  // T2's key is now used, so only T1 is left although ten titles are asked for.
  a.n = 10;
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T1"}));

  // A wanted family lets edm in; a tag hit lets a family-less title in.
  benutzt.clear();
  TagMap tags;
  tags["a6|t6"].phasen = {{"dinner", 2}};
  a.familien = {"edm"};
  a.ziel_phase = "dinner";
  a.tags = &tags;
  // Without online data T2 loses its hit and decade points and drops from 4 to 0.
  a.online = nullptr;
  // T6: tempo 1.0 + phase 1.5*2 = 4.0; T1 3.0; T4 2.0; T2 0.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)),
            (std::vector<std::string>{"T6", "T1", "T4", "T2"}));
}

TEST(PlaylistPhase, PartyPhaseRegionsCustomerAndOccasion) {
  const engine::Bibliothek bib = {
      titel("A1", "T1", 90, 1, "pop"),
      titel("A3", "T3", 121, 3, "pop"),
      titel("A4", "T4", 100, 4, "edm"),
      titel("A5", "T5", 0, 5, "pop"),
  };
  Schluessel benutzt, gespielt = {"a5|t5"};
  Auswahl a;
  a.familien = {"pop"};
  a.n = 10;
  // Stays set for the second half, so T5 is missing there as well.
  a.gespielt = &gespielt;
  // T3 tempo 1; T1 0; T4 edm filtered out; T5 played.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T3", "T1"}));

  benutzt.clear();
  TagMap tags;
  // The event asks only for latin, so the afro weight of 9 must not count; the sum of 2 gets T4
  // past the family filter.
  tags["a4|t4"].regionen = {{"latin", 2}, {"afro", 9}};
  tags["a4|t4"].stimmungen = {{"party", 10}};
  std::vector<std::string> regionen = {"latin"};
  Schluessel kunden = {"a1"};
  AnlassProfile profile = {{"a3|t3", Json::parse(R"J({"hochzeit":1,"club":5})J")}};
  a.tags = &tags;
  a.regionen = &regionen;
  a.kunden_artists = &kunden;
  a.profile = &profile;
  a.anlass = "hochzeit";
  // T4: region 2*2 + mood 1.3*6 = 11.8; T3: 3*1 + 1 - 6 = -2; T1: 3 - 6 = -3.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)),
            (std::vector<std::string>{"T4", "T3", "T1"}));
}

}  // namespace
}  // namespace kelvo::gigs
