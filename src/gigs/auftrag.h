// The gig analysis for the window: one booking's must-play wishes searched in
// the library, and its schedule split into fixed moments and music phases
// with up to 18 proposed titles each.
//
// It reads the booking through the plan reader (plan_leser.h) that the
// party-plan compiler (partyplan.h) shares, so both answer from the same
// reading and selection; only the analysis's own rules are here: its moment
// words, the text a phase's styles come from, and the answer's fields.
//
// This header also brings the booking list (buchung.h), the engine bundle
// (partyplan_deps.h) and the plan values (plan_werte.h), which the callers
// of the analysis use beside it.
//
// Runs on the service's request threads; keeps no state.
#pragma once

#include "base/json.h"
#include "gigs/buchung.h"
#include "gigs/partyplan_deps.h"
#include "gigs/plan_werte.h"

namespace kelvo::gigs {

// The analysis answer of one booking (ok, id, datum, occasion, ort, kontakt,
// gaeste, kunde, ankunft, styles, mustplays, phasen), or ok false with the
// error's text or the not-loaded message. Never raises short of memory.
Json auftrag_analyse(const PartyplanDeps& d, long long id);

}  // namespace kelvo::gigs
