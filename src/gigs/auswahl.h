// Candidate selection and scoring: the library titles proposed for one music
// phase of a booking — filtered by calmness, tempo and families, scored by
// occasion, popularity, decade, tempo, customer artists and the harvested
// region, phase and mood tags — best first.
//
// The plan reader asks for one selection per phase (through the engine
// bundle, partyplan_deps.h), so the analysis and the party plan choose alike.
// Pure apart from the used keys handed in; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "engine/energie.h"
#include "gigs/kandidat.h"

namespace kelvo::gigs {

using Schluessel = std::unordered_set<std::string>;
// Occasion title key -> occasion profile (hochzeit, geburtstag, club, firma, phase).
using AnlassProfile = std::unordered_map<std::string, Json>;
// Library title key -> (region weights, phase weights, mood weights).
using TagMap = std::unordered_map<std::string, engine::TagKarten>;

// What one candidate selection asks for. Pointers may be null (empty).
struct Auswahl {
  std::vector<int> dekaden;
  std::set<std::string> familien;
  bool ruhig = false;
  std::optional<std::string> anlass;  // occasion key
  const OnlineInfo* online = nullptr;
  const AnlassProfile* profile = nullptr;
  std::size_t n = 0;
  const Schluessel* gespielt = nullptr;                // played keys, never proposed
  const Schluessel* kunden_artists = nullptr;          // normalised artist names
  const std::vector<std::string>* regionen = nullptr;  // event region tags
  std::optional<std::string> ziel_phase;               // target phase tag
  const TagMap* tags = nullptr;
};

// The n best-scoring library titles for a phase as candidate records
// (kandidat.h), best first, library order on equal scores. Adds each chosen
// title's key to `benutzt` and never proposes a key already in it. Pure
// apart from `benutzt`.
std::vector<Json> playlist_phase(const engine::Bibliothek& bib, const Auswahl& a,
                                 Schluessel& benutzt);

}  // namespace kelvo::gigs
