/*
 * Reads decades, families and calmness out of free text by looking for fixed words anywhere in it.
 * phase_styles lower-cases the text once and passes it to nennt with each word list, so a list
 * word written with capitals would not match. A hit does not end the reading, and one text can
 * name several decades and families.
 */
#include "gigs/stile.h"

#include <utility>

#include "keys/schluessel.h"

namespace kelvo::gigs {
namespace {

struct WortGruppe {
  const char* name;
  std::vector<std::string_view> woerter;
};

// Words also match inside longer ones: "trap" counts as rap, and "dancehall" names both edm and
// reggae.
const std::vector<WortGruppe>& STYLE_FAM() {
  static const std::vector<WortGruppe> t = {
      {"rnb", {"soul", "r&b", "rnb", "motown"}},
      {"pop", {"pop", "charts", "mainstream", "partyklassiker", "partyhits", "oldies"}},
      {"edm", {"dance", "club", "house", "electro", "techno", "edm"}},
      {"funk", {"disco", "discofox", "funk"}},
      {"schlager", {"schlager", "volksmusik"}},
      {"afro", {"afro", "amapiano"}},
      {"latin", {"latin", "reggaeton", "salsa"}},
      {"reggae", {"reggae", "dancehall"}},
      {"rock", {"rock", "metal"}},
      {"rap", {"hip hop", "hip-hop", "rap"}},
  };
  return t;
}

// The rows must stay ascending, because phase_styles appends decades in row order without sorting.
const std::vector<std::pair<int, std::vector<std::string_view>>>& STYLE_DEK() {
  static const std::vector<std::pair<int, std::vector<std::string_view>>> t = {
      {1970, {"70er", "1970"}},   {1980, {"80er", "1980"}},   {1990, {"90er", "1990"}},
      {2000, {"2000er", "2000"}}, {2010, {"2010er", "2010"}}, {2020, {"2020er"}},
  };
  return t;
}

const std::vector<std::string_view> RUHIG_WOERTER = {"ruhig", "dinner",      "lounge",  "soft",
                                                     "leise", "hintergrund", "empfang", "sekt"};

}  // namespace

bool nennt(std::string_view text, const std::vector<std::string_view>& woerter) {
  for (auto w : woerter)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

Stile phase_styles(std::string_view text) {
  const std::string low = keys::klein(text);
  Stile s;
  for (const auto& [dekade, woerter] : STYLE_DEK())
    if (nennt(low, woerter)) s.dekaden.push_back(dekade);
  for (const auto& g : STYLE_FAM())
    if (nennt(low, g.woerter)) s.familien.insert(g.name);
  s.ruhig = nennt(low, RUHIG_WOERTER);
  return s;
}

}  // namespace kelvo::gigs
