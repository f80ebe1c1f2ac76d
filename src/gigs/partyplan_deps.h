// The engine bundle the gig analysis and the party-plan compiler are handed
// (through the plan reader, plan_leser.h), so that they import nothing of the
// service and tests can pass small fakes: the database, the library list,
// the loaders of the learned facts, the running set, the key rules and the
// selection engine. A missing loader counts as one that answers empty; a
// missing engine member as gigs' own function.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "gigs/auswahl.h"
#include "gigs/stile.h"
#include "gigs/wunsch.h"
#include "tags/tags.h"

namespace kelvo::gigs {

// The selection engine's three functions (wunsch.h, stile.h, auswahl.h).
using WunschSuche = std::function<Wunschtreffer(const engine::Bibliothek&, std::string_view)>;
using StilLeser = std::function<Stile(std::string_view)>;
using TitelWahl =
    std::function<std::vector<Json>(const engine::Bibliothek&, const Auswahl&, Schluessel&)>;

struct PartyplanDeps {
  std::string kelvo;  // the learned database, used read-only
  std::string heim;   // the DJ's home folder: exports go below it
  // The library list at the moment of the request.
  std::function<std::shared_ptr<const engine::Bibliothek>()> bibliothek;
  // Booking occasion text (trimmed) -> occasion kind (anlass_art_von by default).
  std::function<std::optional<std::string>(std::string_view)> anlass_art;
  std::function<OnlineInfo()> lade_online_info;
  std::function<AnlassProfile()> lade_anlass;
  std::function<TagMap()> lade_tags;
  std::function<Schluessel()> session_gespielt;  // keys of djay's running set
  // The tag factory's name rules (regions and phases a text names).
  std::function<tags::TagQuadrupel(std::string_view)> tags_aus_name;
  // Library normalisation.
  std::function<std::string(std::string_view)> norm;
  // The selection engine (wunsch.h, stile.h, auswahl.h); the analysis and
  // the compiler both call these members.
  WunschSuche mustplay_status;
  StilLeser phase_styles;
  TitelWahl playlist_phase;
};

// The bundle with the key rules of the engine and no loaders (every loader
// answers empty) over the given database and library list.
PartyplanDeps grund_deps(std::string kelvo, std::shared_ptr<const engine::Bibliothek> bib);

}  // namespace kelvo::gigs
