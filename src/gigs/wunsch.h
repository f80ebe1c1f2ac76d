// Wish matching: a must-play wish of a booking (a title, often "title -
// artist") searched in the DJ's library by the library-normalised keys.
//
// Used by the plan reader's must-play loop (through the engine bundle,
// partyplan_deps.h). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/bibliothek.h"

namespace kelvo::gigs {

// Whether a wish key matches a library title key (both library-normalised):
// equal, or the shorter (the wish on equal length) has at least 6 characters,
// occurs in the longer and is at least 0.6 of its length. Pure.
bool titel_passt(std::string_view wunsch, std::string_view bib);

// Result of a wish search: the wish match record (artist, title, bpm, key,
// such) when found, else null.
struct Wunschtreffer {
  bool gefunden = false;
  Json treffer = nullptr;
  // Library title key of the matched entry. The key formed from the cleaned
  // display names can differ from it (a web address in a name), so callers
  // mark both as used and a found wish is never proposed again.
  std::string nkey;
};

// Searches a must-play wish (title, often "title - artist") in the library:
// the first library title that matches. Pure.
Wunschtreffer mustplay_status(const engine::Bibliothek& bib, std::string_view wunsch);

}  // namespace kelvo::gigs
