// Style reading: what a free text of a booking (its styles, a phase's title,
// detail or playlist) says about the music wanted — decades, genre families
// and calmness — by plain substring tests on the lower-cased text.
//
// Used by the plan reader for the plan's styles and every phase (through the
// engine bundle, partyplan_deps.h). Pure; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::gigs {

// Whether a (lower-cased) text contains any of the words. Pure.
bool nennt(std::string_view text, const std::vector<std::string_view>& woerter);

// Decades, families and calmness named by a style text (plain substring tests
// on the Unicode-lower-cased text). Pure.
struct Stile {
  std::vector<int> dekaden;        // ascending, each once
  std::set<std::string> familien;  // family ids
  bool ruhig = false;
};
Stile phase_styles(std::string_view text);

}  // namespace kelvo::gigs
