#include "keys/familie.h"

#include <array>
#include <vector>

#include "keys/schluessel.h"

namespace kelvo::keys {
namespace {

struct Regel {
  std::vector<std::string_view> muster;
  std::string_view familie;
};

// The first rule with a pattern anywhere in the genre wins, so the order is
// part of the rule: "afro house" is afro, "reggaeton" latin before reggae,
// "dancehall" reggae before edm's "dance", "latin trap" rap, "electropop" edm.
// "hip.?hop" is handled apart (see hat_hiphop).
const std::array<Regel, 11> REGELN = {{
    {{"afro", "afri", "amapiano", "coupe", "makossa", "naija", "ndombolo", "zouk", "mbol",
      "bikutsi"},
     "afro"},
    {{"rap", "drill", "trap"}, "rap"},
    {{"r&b", "rnb", "soul", "neo soul", "motown"}, "rnb"},
    {{"reggaeton"}, "latin"},
    {{"dancehall", "reggae", "ragga", "ska"}, "reggae"},
    {{"house", "techno", "edm", "electro", "dance", "trance", "dnb"}, "edm"},
    {{"latin", "reggaeton", "salsa", "bachata", "kizomba"}, "latin"},
    {{"funk", "disco"}, "funk"},
    {{"rock", "metal", "punk", "indie"}, "rock"},
    {{"schlager", "volksmusik"}, "schlager"},
    {{"pop"}, "pop"},
}};

// Length of the UTF-8 sequence that starts with byte b (the text comes from
// the lowercase mapping and is valid UTF-8).
std::size_t utf8_laenge(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  return 2;
}

// "hip", at most one character of any kind, "hop": "hiphop", "hip hop",
// "hip-hop", "hip·hop".
bool hat_hiphop(std::string_view g) {
  for (std::size_t p = g.find("hip"); p != std::string_view::npos; p = g.find("hip", p + 1)) {
    const std::size_t q = p + 3;
    if (g.substr(q).starts_with("hop")) return true;
    if (q >= g.size()) continue;
    const std::size_t r = q + utf8_laenge(static_cast<unsigned char>(g[q]));
    if (r <= g.size() && g.substr(r).starts_with("hop")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> familie_von(std::string_view genre) {
  const std::string g = klein(genre);
  for (const Regel& r : REGELN) {
    for (std::string_view m : r.muster)
      if (g.find(m) != std::string::npos) return std::string(r.familie);
    if (r.familie == "rap" && hat_hiphop(g)) return std::string(r.familie);
  }
  return std::nullopt;
}

}  // namespace kelvo::keys
