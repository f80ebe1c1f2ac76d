// The transition memory: how often each title was played, and which titles
// the DJ played right after it.
//
// Both are keyed by the display key (artist, blank, em dash, blank, title, as
// the source wrote them). djay's history and Serato's sessions each give one;
// the service adds them up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/geordnet.h"

namespace kelvo::keys {

struct Folger {
  std::string key;  // display key of the next title
  long n = 0;       // how often it followed
  bool operator==(const Folger&) const = default;
};

struct Gedaechtnis {
  // Display key → number of plays.
  GeordneteMap<long> gesamt;
  // Display key → followers, count descending, equal counts in the
  // order first counted; keys in the order of their first transition.
  GeordneteMap<std::vector<Folger>> folgt;
};

// One evening: (artist, title) in play order.
using Sitzung = std::vector<std::pair<std::string, std::string>>;

// Builds the memory from evenings in order: every entry with a non-empty
// title counts a play; two consecutive entries with non-empty, different
// titles (exact comparison of the titles alone) count a transition. An entry
// with an empty title is passed over, so its neighbours become consecutive.
// Transitions never cross evenings.
Gedaechtnis gedaechtnis_aus_sitzungen(const std::vector<Sitzung>& sitzungen);

// Sorts every follower list by count, highest first, keeping the order of
// equal counts.
void sortiere_folger(Gedaechtnis& g);

}  // namespace kelvo::keys
