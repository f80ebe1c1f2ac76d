/*
 * Fills the bundle with gigs' own selection functions and key rules and a library getter that
 * returns the one captured pointer on each call; heim, the loaders and session_gespielt stay
 * empty.
 */
#include "gigs/partyplan_deps.h"

#include <utility>

#include "gigs/buchung.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {

PartyplanDeps grund_deps(std::string kelvo, std::shared_ptr<const engine::Bibliothek> bib) {
  PartyplanDeps d;
  d.kelvo = std::move(kelvo);
  d.bibliothek = [bib] { return bib; };
  d.anlass_art = anlass_art_von;
  d.tags_aus_name = [](std::string_view s) { return tags::tags_aus_name(s); };
  d.norm = [](std::string_view s) { return keys::norm_bibliothek(s); };
  d.mustplay_status = gigs::mustplay_status;
  d.phase_styles = gigs::phase_styles;
  d.playlist_phase = gigs::playlist_phase;
  return d;
}

}  // namespace kelvo::gigs
