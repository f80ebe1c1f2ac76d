/*
 * Checks phase_styles on mixed texts: words inside longer words, capitals, and decades given out
 * of order.
 */
#include "gigs/stile.h"

#include <gtest/gtest.h>

namespace kelvo::gigs {
namespace {

TEST(PhaseStyles, SubstringsDecadesAndCalm) {
  Stile s = phase_styles("Afrobeats, 1980er und Trap zum DINNER");
  EXPECT_EQ(s.dekaden, (std::vector<int>{1980}));
  EXPECT_EQ(s.familien, (std::set<std::string>{"afro", "rap"}));
  EXPECT_TRUE(s.ruhig);
  // A bare 2020 is not a listed word, and 2000er written before 70er still comes out ascending.
  s = phase_styles("2020 2000er 70er Hip-Hop Discofox");
  EXPECT_EQ(s.dekaden, (std::vector<int>{1970, 2000}));
  EXPECT_EQ(s.familien, (std::set<std::string>{"funk", "rap"}));
  EXPECT_FALSE(s.ruhig);
  EXPECT_EQ(phase_styles("2020er").dekaden, (std::vector<int>{2020}));
  EXPECT_EQ(phase_styles("\u00dcBERGANG SEKT").ruhig, true);
  EXPECT_TRUE(phase_styles("").familien.empty());
}

}  // namespace
}  // namespace kelvo::gigs
