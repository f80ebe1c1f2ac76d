// The one reader of a booking's plan that the gig analysis (auftrag.h) and
// the party-plan compiler (partyplan.h) share, so both answer from the same
// reading:
//   - lies_abend: the booking, its plan's facts and styles, and what the
//     engine bundle loads for it (library list, occasion kind, online facts,
//     occasion profile, tags, the running set);
//   - wuensche: the must-play loop — every wish with a title searched in the
//     library unless its note leaves it open, each match marked used;
//   - phase_stile, auswahl, waehle: the phase loop's step for one music
//     phase — its styles (the plan's styles where it names none), its
//     selection request and its titles; earlier phases choose first;
//   - kopf: the answer's header (its opening fields); fehler_antwort: an
//     answer ok false.
// Each caller keeps its own rules: which schedule entries are fixed moments,
// which text a phase's styles are read from, how many titles a phase asks
// for, and its answer's further fields.
//
// Runs on request threads; an Abend belongs to the one request that read it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "gigs/buchung.h"
#include "gigs/partyplan_deps.h"

namespace kelvo::gigs {

// One booking read for an answer.
struct Abend {
  long long id = 0;
  Buchung buchung;
  Json facts = Json::object();        // the plan's facts when an object, else empty
  std::string styles_text;            // the plan's styles as texts, joined by blanks
  Stile global;                       // the styles read from styles_text
  std::optional<std::string> anlass;  // occasion kind of the booking
  std::shared_ptr<const engine::Bibliothek> bib_liste;  // may be null
  OnlineInfo online;
  AnlassProfile profile;
  TagMap tags;          // loaded only when asked for
  Schluessel gespielt;  // keys of the running set, never proposed
  Schluessel benutzt;   // keys matched or proposed so far
  // The bundle's engine, gigs' own where the bundle has none.
  std::function<std::string(std::string_view)> norm;
  WunschSuche suche;
  StilLeser stile;
  TitelWahl waehler;

  // The library list, empty when the bundle has none.
  const engine::Bibliothek& bib() const;
  // The plan's list `name` (styles, songs, timeline, playlists); an empty
  // list when missing or not a list.
  const Json& liste(const char* name) const;
};

// Reads booking `id` and loads what the bundle gives for it (tags only when
// `mit_tags`); none when there is no such booking. Raises store::DbFehler
// and PlanFehler (lies_buchung), and whatever a loader raises.
std::optional<Abend> lies_abend(const PartyplanDeps& d, long long id, bool mit_tags);

// One must-play wish of the plan as searched.
struct Wunsch {
  const Json* song = nullptr;  // the plan's entry (in the Abend's plan)
  std::string titel;           // its title, trimmed; never empty
  std::string note;
  bool offen = false;  // the note says "offen": not searched
  Wunschtreffer treffer;
  std::string artist_n;  // the match's artist normalised; "" when not found
};
// The wishes of the plan's songs in plan order, entries without a title left
// out. Marks both keys of every match (its display key and its library key)
// used, so a found wish is never proposed again.
std::vector<Wunsch> wuensche(Abend& a);

// The styles of one phase read from `text`; the plan's families where it
// names none, the plan's decades where it names none.
Stile phase_stile(const Abend& a, std::string_view text);

// The selection request of a phase of these styles asking for n titles: the
// booking's occasion, the loaded online facts and profile, the running set.
// Customers, regions, tags and a target phase stay for the caller to add.
// Its pointers point into `a`.
Auswahl auswahl(const Abend& a, const Stile& s, std::size_t n);

// The titles the request chooses (a list of candidate records), marked used
// for the phases that come after.
Json waehle(Abend& a, const Auswahl& w);

// The answer's opening fields: ok, id, datum, occasion, ort, kontakt (when
// `mit_kontakt`), gaeste, kunde (column kunde, else facts/couple, else ""),
// ankunft (facts/djArrival, else column ankunft), styles.
Json kopf(const Abend& a, bool mit_kontakt);

// The answer ok false with the given error text.
Json fehler_antwort(const std::string& text);

}  // namespace kelvo::gigs
