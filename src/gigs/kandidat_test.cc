/*
 * Compares whole candidate records, one with all fields filled and one from an entry with empty
 * names, tempo 0 and no online facts.
 */
#include "gigs/kandidat.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"

namespace kelvo::gigs {
namespace {

using test::titel;

TEST(Kandidat, CandidateRecord) {
  const engine::BibEintrag e =
      titel("www.mp3.com - Lina", "Song ( 2007 )", 126.5, 23, "afro", "Afrobeats");
  OnlineInfo online = {{e.nkey, {2012, 25000}}};
  // The tempo 126.5 lies halfway and goes to the even 126.
  EXPECT_EQ(kandidat(e, &online),
            Json::parse(R"J({"artist":"Lina","title":"Song","such":"Lina Song",
      "bpm":126,"key":"1A","genre":"Afrobeats","fam":"afro","jahr":2012,"hit":"bekannt"})J"));
  EXPECT_EQ(kandidat(titel("", "", 0), nullptr),
            Json::parse(R"J({"artist":"","title":"","such":"","bpm":null,"key":null,"genre":"",
      "fam":"","jahr":null,"hit":null})J"));
}

}  // namespace
}  // namespace kelvo::gigs
