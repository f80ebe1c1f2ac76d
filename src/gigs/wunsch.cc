/*
 * Finds the library entry for a wish by comparing normalised keys. mustplay_status cuts the wish
 * at spaced dashes and builds up to two candidate keys, the whole wish and its first piece. It
 * then walks the library until titel_passt accepts a title and the second piece, when long enough,
 * agrees with the artist. The hit is returned as a record with cleaned display names.
 */
#include "gigs/wunsch.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "gigs/kandidat.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {
namespace {

bool enthaelt(std::string_view text, std::string_view wort) {
  return text.find(wort) != std::string_view::npos;
}

// A piece of a wish split at a dash between blanks.
std::vector<std::string> an_strichen_geteilt(std::string_view wunsch) {
  // Code points let a blank or dash of several bytes be tested as one character.
  const std::u32string s = zu_u32(wunsch);
  std::vector<std::string> teile;
  std::size_t anfang = 0, i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (!ist_leerraum(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && ist_leerraum(s[j])) ++j;
    // A dash needs a blank on both sides, so "Hello-Lina Berg" stays one piece.
    if (j < n && (s[j] == U'-' || s[j] == U'\u2013' || s[j] == U'\u2014') && j + 1 < n &&
        ist_leerraum(s[j + 1])) {
      std::size_t k = j + 1;
      while (k < n && ist_leerraum(s[k])) ++k;
      teile.push_back(zu_utf8(s.substr(anfang, i - anfang)));
      anfang = i = k;
    } else {
      i = j;
    }
  }
  teile.push_back(zu_utf8(s.substr(anfang)));
  std::vector<std::string> rest;
  for (auto& t : teile)
    if (!trim(t).empty()) rest.push_back(std::move(t));
  return rest;
}

Json treffer_json(const engine::BibEintrag& e) {
  const std::string artist = keys::saeubere_anzeige(e.artist);
  const std::string title = keys::saeubere_anzeige(e.title);
  Json t;
  t["artist"] = artist;
  t["title"] = title;
  t["bpm"] = bpm_json(e.bpm);
  const auto cam = e.camelot();
  t["key"] = cam ? Json(*cam) : Json(nullptr);
  t["such"] = trim(artist + " " + title);
  return t;
}

}  // namespace

bool titel_passt(std::string_view wunsch, std::string_view bib) {
  if (wunsch.empty() || bib.empty()) return false;
  if (wunsch == bib) return true;
  std::string_view teil = wunsch, ganz = bib;
  if (bib.size() < wunsch.size()) std::swap(teil, ganz);
  // Lengths are bytes, so a character outside ASCII, if a key holds one, counts more than once.
  return teil.size() >= 6 && enthaelt(ganz, teil) &&
         static_cast<double>(teil.size()) >= 0.6 * static_cast<double>(ganz.size());
}

Wunschtreffer mustplay_status(const engine::Bibliothek& bib, std::string_view wunsch) {
  const std::string w = trim(wunsch);
  const std::string voll = keys::norm_bibliothek(w);
  if (voll.empty()) return {};
  const std::vector<std::string> teile = an_strichen_geteilt(w);
  const std::string titel_teil = teile.empty() ? voll : keys::norm_bibliothek(teile[0]);
  // Only the second piece is taken as the artist: in "Hello - Berg - Live" that is Berg, and Live
  // counts only within the whole key.
  const std::string artist_teil = teile.size() > 1 ? keys::norm_bibliothek(teile[1]) : "";
  std::vector<std::string> kandidaten;
  if (voll.size() >= 4) kandidaten.push_back(voll);
  if (titel_teil.size() >= 4 && titel_teil != voll) kandidaten.push_back(titel_teil);
  if (kandidaten.empty()) return {};
  for (const auto& e : bib) {
    bool passt = false;
    for (const auto& k : kandidaten)
      if (titel_passt(k, e.title_n())) {
        passt = true;
        break;
      }
    if (!passt) continue;
    // Either side may contain the other: "Berg" fits Lina Berg, and "Lina Berg & Friends" does
    // too. The library artist needs 3 bytes for the second direction, because an empty one would
    // be found in any text. A mismatch moves on to the next entry, so a later title with the right
    // artist can still win.
    if (artist_teil.size() >= 3 && !enthaelt(e.artist_n(), artist_teil) &&
        !(e.artist_n().size() >= 3 && enthaelt(artist_teil, e.artist_n())))
      continue;
    return {true, treffer_json(e), e.nkey};
  }
  return {};
}

}  // namespace kelvo::gigs
