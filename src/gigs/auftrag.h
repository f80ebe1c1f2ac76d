// Bookings (Auftraege) and their analysis for the window: the list of
// bookings, one booking's must-play wishes searched in the library, and its
// schedule split into fixed moments and music phases with proposed titles.
//
// The candidate selection (playlist_phase), the style reading (phase_styles)
// and the wish search (mustplay_status) are also the engine of the party-plan
// compiler (partyplan.h), so the analysis and the plan answer with the same
// logic.
//
// Everything here runs on the service's request threads. The functions keep
// no state; the library list and the loaded facts are handed in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "engine/energie.h"
#include "tags/tags.h"

namespace kelvo::gigs {

using Schluessel = std::unordered_set<std::string>;
// Library title key -> (year, listener count).
using OnlineInfo = std::unordered_map<std::string, engine::OnlineFakt>;
// Occasion title key -> occasion profile (hochzeit, geburtstag, club, firma, phase).
using AnlassProfile = std::unordered_map<std::string, Json>;
// Library title key -> (region weights, phase weights, mood weights).
using TagMap = std::unordered_map<std::string, engine::TagKarten>;

// Occasion key of a booking's occasion text (trimmed, exact case):
// Hochzeit, Geburtstag, Club, Firmen Event, Firmenfeier; else none. Pure.
std::optional<std::string> anlass_art_von(std::string_view occasion);

// Decades, families and calmness named by a style text (plain substring tests
// on the Unicode-lower-cased text). Pure.
struct Stile {
  std::vector<int> dekaden;         // ascending, each once
  std::set<std::string> familien;   // family ids
  bool ruhig = false;
};
Stile phase_styles(std::string_view text);

// Whether a wish key matches a library title key (both library-normalised):
// equal, or the shorter (the wish on equal length) has at least 6 characters,
// occurs in the longer and is at least 0.6 of its length. Pure.
bool titel_passt(std::string_view wunsch, std::string_view bib);

// Result of a wish search: the wish match record (artist, title, bpm, key,
// such) when found, else null.
struct Wunschtreffer {
  bool gefunden = false;
  Json treffer = nullptr;
  // Library title key of the matched entry. The key formed from the cleaned
  // display names can differ from it (a web address in a name), so callers
  // mark both as used and a found wish is never proposed again.
  std::string nkey;
};
// Searches a must-play wish (title, often "title - artist") in the library:
// the first library title that matches. Pure.
Wunschtreffer mustplay_status(const engine::Bibliothek& bib, std::string_view wunsch);

// What one candidate selection asks for. Pointers may be null (empty).
struct Auswahl {
  std::vector<int> dekaden;
  std::set<std::string> familien;
  bool ruhig = false;
  std::optional<std::string> anlass;  // occasion key
  const OnlineInfo* online = nullptr;
  const AnlassProfile* profile = nullptr;
  std::size_t n = 0;
  const Schluessel* gespielt = nullptr;        // played keys, never proposed
  const Schluessel* kunden_artists = nullptr;  // normalised artist names
  const std::vector<std::string>* regionen = nullptr;  // event region tags
  std::optional<std::string> ziel_phase;       // target phase tag
  const TagMap* tags = nullptr;
};

// The n best-scoring library titles for a phase as candidate records (artist,
// title, such, bpm, key, genre, fam, jahr, hit), best first, library order on
// equal scores. Adds each chosen title's key to `benutzt` and never proposes a
// key already in it. Pure apart from `benutzt`.
std::vector<Json> playlist_phase(const engine::Bibliothek& bib, const Auswahl& a,
                                 Schluessel& benutzt);

// The engine pieces the analysis and the party-plan compiler are handed, so
// that they import nothing of the service and tests can pass small fakes. A
// missing loader counts as one that answers empty.
struct PartyplanDeps {
  std::string kelvo;  // the learned database, used read-only
  // The library list at the moment of the request.
  std::function<std::shared_ptr<const engine::Bibliothek>()> bibliothek;
  // Booking occasion text -> occasion kind (anlass_art_von by default).
  std::function<std::optional<std::string>(std::string_view)> anlass_art;
  std::function<OnlineInfo()> lade_online_info;
  std::function<AnlassProfile()> lade_anlass;
  std::function<TagMap()> lade_tags;
  std::function<Schluessel()> session_gespielt;  // keys of djay's running set
  // The tag factory's name rules (regions and phases a text names).
  std::function<tags::TagQuadrupel(std::string_view)> tags_aus_name;
  // Library normalisation.
  std::function<std::string(std::string_view)> norm;
  // The selection engine of the gig analysis (mustplay_status,
  // phase_styles, playlist_phase below); the compiler calls these members.
  std::function<Wunschtreffer(const engine::Bibliothek&, std::string_view)> mustplay_status;
  std::function<Stile(std::string_view)> phase_styles;
  std::function<std::vector<Json>(const engine::Bibliothek&, const Auswahl&, Schluessel&)>
      playlist_phase;
  // Carried with the bundle for completeness; the compiler does not call them.
  std::function<std::optional<std::string>(std::optional<int>)> camelot;
  std::function<std::string(std::string_view)> saeubere_anzeige;
};

// The bundle with the key rules of the engine and no loaders (every loader
// answers empty) over the given database and library list.
PartyplanDeps grund_deps(std::string kelvo,
                         std::shared_ptr<const engine::Bibliothek> bib);

// Candidate record of a library entry with its online facts. Pure.
Json kandidat(const engine::BibEintrag& e, const OnlineInfo* online);

// Tempo as shown: rounded to the nearest integer, ties to even; null for 0.
Json bpm_json(double bpm);

// The list of bookings (id, datum, occasion, kunde, gaeste, geladen), newest
// date first, undated last. A database error ends the list where it stands.
Json auftraege_liste(const std::string& db_pfad);

// The analysis answer of one booking (ok, id, datum, occasion, ort, kontakt,
// gaeste, kunde, ankunft, styles, mustplays, phasen), or ok false with the
// error's text or the not-loaded message. Never raises short of memory.
Json auftrag_analyse(const PartyplanDeps& d, long long id);

// ---- shared with the party-plan compiler ----

// One booking row with its parsed plan.
struct Buchung {
  Json datum, occasion, kunde, ort, kontakt, gaeste, ankunft;
  Json plan = Json::object();
};
// A plan_json that is not JSON or not a JSON object.
struct PlanFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Reads the booking with the given id (read-only connection, closed before
// returning); none when there is no such row. Raises store::DbFehler on a
// database error and PlanFehler for a bad plan_json. Any thread.
std::optional<Buchung> lies_buchung(const std::string& db_pfad, long long id);

// Text of a JSON value as the plan's readers take it: strings as they are,
// null and other false-like values as the empty text, anything else as JSON.
std::string text_von(const Json* j);
// A member of a JSON object, or null when missing or not an object.
const Json* feld(const Json& o, const char* name);
// Python-like truthiness of a plan value (null, false, 0, "" , [] and {} are
// false).
bool wahr(const Json& j);
// The customer name: column kunde, else facts/couple, else "".
Json kunde_von(const Buchung& b, const Json& facts);
// The arrival: facts/djArrival, else column ankunft.
Json ankunft_von(const Buchung& b, const Json& facts);

}  // namespace kelvo::gigs
