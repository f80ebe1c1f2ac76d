// A library title as the gig answers show it: the candidate record of a
// phase's selection (auswahl.h) with its online facts, and its tempo as
// shown. The wish match record (wunsch.h) shows the tempo the same way.
// Pure; any thread.
#pragma once

#include <string>
#include <unordered_map>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "engine/energie.h"

namespace kelvo::gigs {

// Library title key -> (year, listener count).
using OnlineInfo = std::unordered_map<std::string, engine::OnlineFakt>;

// Tempo as shown: rounded to the nearest integer, ties to even; null for 0.
Json bpm_json(double bpm);

// Candidate record of a library entry with its online facts (artist, title,
// such, bpm, key, genre, fam, jahr, hit); `online` may be null. Pure.
Json kandidat(const engine::BibEintrag& e, const OnlineInfo* online);

}  // namespace kelvo::gigs
