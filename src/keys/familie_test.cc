#include "keys/familie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::keys {
namespace {

TEST(Familie, GenreZuFamilie) {
  // "" stands for none.
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"", ""},
      {"Ambient", ""},
      {"Afro House", "afro"},  // afro before house
      {"Amapiano", "afro"},
      {"Coupe-Decale", "afro"},
      {"Neo Soul", "rnb"},
      {"R&B", "rnb"},
      {"Motown", "rnb"},
      {"Hip Hop", "rap"},
      {"Hip-Hop", "rap"},
      {"HipHop", "rap"},
      {"hip\xC2\xB7hop", "rap"},  // any one character, also a multi-byte one
      {"hip\nhop", "rap"},
      {"hip  hop", ""},  // at most one character between
      {"Trap", "rap"},
      {"Rapture", "rap"},
      {"Latin Trap", "rap"},
      {"UK Drill", "rap"},
      {"Reggaeton", "latin"},  // before reggae
      {"Roots Reggae", "reggae"},
      {"Dancehall", "reggae"},  // before dance
      {"Ska Punk", "reggae"},
      {"Electropop", "edm"},
      {"Tech House", "edm"},
      {"Drum & Bass", ""},
      {"DnB", "edm"},
      {"Salsa", "latin"},
      {"Nu-Disco", "funk"},
      {"Indie Rock", "rock"},
      {"Schlager", "schlager"},
      {"VOLKSMUSIK", "schlager"},
      {"K-Pop", "pop"},
      {"\xC3\x9C"
       "berPOP",
       "pop"},  // non-ASCII text is lower-cased as well
  };
  for (const auto& [genre, familie] : faelle)
    EXPECT_EQ(familie_von(genre).value_or(""), familie) << genre;
}

}  // namespace
}  // namespace kelvo::keys
