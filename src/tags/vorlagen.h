// Playlist templates: the DJ's confirmation of a djay playlist's tags.
//
// The keyword tables guess tags from a playlist's name; in the template
// editor the DJ picks a djay playlist, corrects the guess and saves it. The
// template lives in `vorlagen` of the learned database (one row per djay
// playlist id, replaced when saved again, never deleted), and every harvest
// gives each current member of that playlist five counts per confirmed tag.
// Saving runs a full harvest at once, so the new weights are in
// `track_tags` when the caller gets the answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "djay/playlists.h"
#include "djay/verbindung.h"
#include "tags/tags.h"

namespace kelvo::tags {

// Counts per confirmed tag for each membership of a title in the playlist.
inline constexpr std::int64_t VORLAGE_GEWICHT = 5;

// One playlist of the picker.
struct PlaylistWahl {
  std::string id;  // djay's playlist id
  std::string name;
  long anzahl = 0;     // member entries in djay, also of titles djay no longer holds
  TagQuadrupel autom;  // guessed from the name, each list sorted by character code
};

// The playlists for the picker: without djay data none; with a search text
// (trimmed, lower-cased) only those whose lower-cased name contains it;
// never empty playlists; largest first, equal sizes in djay's order; at most
// `limit`. Pure; any thread.
std::vector<PlaylistWahl> djay_playlists(const std::string& q, int limit,
                                         const std::optional<djay::DjayDaten>& daten);
// The same, reading djay's data at `djay_db` once. Raises what djay_daten
// raises.
std::vector<PlaylistWahl> djay_playlists(const std::string& q, int limit,
                                         const std::string& djay_db);

// Creates `vorlagen` when missing.
void vorlagen_tabelle(store::Db& db);

// A tag list made distinct and sorted by character code. Pure.
std::vector<std::string> sortiert_eindeutig(std::vector<std::string> tags);

// Stores the template of djay's playlist `id` (replacing an earlier one; tags
// distinct and sorted; local time stamp), then runs a full harvest with
// djay's data read once, summary lines on `aus`. Returns the number of member
// entries of the playlist in djay (0 without djay). Raises store::DbFehler
// and djay::FastCoderFehler; a template stored before a failing harvest
// stays stored. Any thread; its own connections.
long lerne_vorlage(const std::string& id, const std::string& name,
                   const std::vector<std::string>& regionen, const std::vector<std::string>& phasen,
                   const std::vector<std::string>& anlaesse,
                   const std::vector<std::string>& stimmungen, const Orte& orte, std::ostream& aus);

// The template step of a harvest: for every stored template with a tag, each
// member with an artist or title of the list in `listen` whose id the
// template names gets VORLAGE_GEWICHT counts per confirmed tag and one
// "vorlage" membership; artist and title are filled only where empty.
// Without lists nothing is read and 0 returned. Returns the memberships
// applied. Raises store::DbFehler. Any thread; its own connection.
long vorlagen_anwenden(Aggregat& agg, const std::vector<const konfig::Liste*>& listen,
                       const std::string& kelvo_db);

}  // namespace kelvo::tags
