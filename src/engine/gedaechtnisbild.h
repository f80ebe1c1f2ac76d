// The memories the service shares between requests: the transition memory
// of djay and Serato added up, the played counts per library title key, and
// the collective memory of the back office. Each is built whole and then
// published; the builders here are pure and may run on any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "keys/gedaechtnis.h"

namespace kelvo::engine {

// Played counts: library title key -> total plays, from Gedaechtnis::gesamt.
using GespieltNk = std::unordered_map<std::string, long>;

// The transition memory as published, with what is derived from it: the
// lookup the suggestions need (library title key -> the first display key
// of `folgt` with that key) and the played counts.
struct Gedaechtnisbild : keys::Gedaechtnis {
  // The display keys are views of the keys in `folgt`, which stay in place
  // also when the memory is moved; a copy would point into the original.
  std::unordered_map<std::string, std::string_view> folgt_nk;
  GespieltNk gespielt;

  Gedaechtnisbild() = default;
  Gedaechtnisbild(Gedaechtnisbild&&) = default;
  Gedaechtnisbild& operator=(Gedaechtnisbild&&) = default;
  Gedaechtnisbild(const Gedaechtnisbild&) = delete;
  Gedaechtnisbild& operator=(const Gedaechtnisbild&) = delete;
};

// Adds the memory parts up: counts of equal display keys add; followers of
// equal display keys add their counts, sorted by total descending, equal
// totals in the order first met (earlier part first, then list order);
// display keys in the order first met.
keys::Gedaechtnis merge_gedaechtnis(const std::vector<const keys::Gedaechtnis*>& teile);

// The published form of a memory (fills folgt_nk and gespielt; every
// display key is normalised once).
Gedaechtnisbild als_bild(keys::Gedaechtnis g);

GespieltNk gespielt_neu(const keys::Gedaechtnis& g);

// The collective memory: library title key -> (library title key of the next title,
// count), in the order received, duplicates kept.
using Gemeinsam = std::unordered_map<std::string, std::vector<std::pair<std::string, long>>>;

// Builds the collective memory from the back office's data (an object with
// the list `uebergaenge` of objects `von`, `nach`, `n`). A transition whose
// key of `von` or `nach` holds nothing besides "|" is dropped; a missing `n`
// counts 1, a fraction is cut, a text of digits is read as a number. Raises
// std::runtime_error for data of the wrong shape (not an object, an element
// that is not an object, a name that is not text, a count that is no number).
Gemeinsam gemeinsam_aus_json(const Json& daten);

}  // namespace kelvo::engine
