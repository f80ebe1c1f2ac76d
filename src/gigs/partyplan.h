// The party-plan compiler: one booking turned into a plan for the evening.
//
// Every music phase of the schedule gets a pool of candidate titles sized
// for the phase's length plus a reserve, so the DJ chooses live; must-play
// wishes are pinned with their status, fixed moments marked as never to be
// replaced, missing wishes listed for procurement with a readiness score,
// and a reserve pool and the customer's playlists complete the plan.
//
// The compiler has no selection rules of its own: it reads the booking
// through the plan reader it shares with the gig analysis (plan_leser.h),
// with the selection engine of the bundle it is handed (PartyplanDeps).
// Runs on request threads; keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "gigs/buchung.h"
#include "gigs/partyplan_deps.h"

namespace kelvo::gigs {

// Minutes since midnight of a schedule entry: from the ISO date and time
// when it reads as one (hours and minutes as written, zones not converted; a
// date alone gives 0), else from the clock text "hh:mm" (no range checks);
// none when neither reads. Pure.
std::optional<long long> min_von(const Json* iso, const Json* zeit);

// Duration in minutes of schedule entry i: until the next entry with known
// minutes (midnight crossing adds a day), at least 5; 60 when its own minutes
// are unknown or no later entry has any. Pure.
long long dauer(const Json& eintraege, std::size_t i);

// The canonical phase a text names: its label, energy class and calmness.
struct Energie {
  std::optional<std::string> label;
  std::optional<std::string> klasse;
  bool ruhig = false;
};
// First matching row of the phase table, "dancefloor bis" taking the main
// party before the dance-floor opening; none when nothing matches. Pure.
Energie energie(std::string_view text);

// Pool size for a phase of the given minutes: one title per 3.5 minutes (at
// least 6) times 1.6, plus 5, at most 60. Pure.
int pool_groesse(long long minuten);

// Whether a lower-cased text names a fixed moment / a never-replace moment.
bool ist_moment(std::string_view low);
bool nie_ersetzen(std::string_view low);

// The plan of one booking (ok, id, datum, occasion, ort, gaeste, kunde,
// ankunft, styles, mustplays, phasen, rettung, applemusic, fehlend,
// bereitschaft, summe), or ok false with "Auftrag nicht geladen - erst
// vorbereiten." for an unknown id. Raises store::DbFehler and PlanFehler.
Json bauen(const PartyplanDeps& d, long long id);

// bauen with every error turned into ok false with the error's text.
Json partyplan(const PartyplanDeps& d, long long id);

}  // namespace kelvo::gigs
