// The tag factory: tags per title from the names of the playlists and crates
// of every DJ program found (konfig::DjProgramm::listen).
//
// Playlist and crate names often say what their titles are for: a region or
// culture, a phase of the evening, a mood, an occasion. Every name is matched
// against four keyword tables; every member title then gets one count per
// tag for each tagged playlist it belongs to. A run (tag_fabrik) reads the
// lists of every registered program whose library was found, adds the DJ's
// confirmed templates
// (vorlagen.h, five counts per confirmed tag) and rewrites the table
// `track_tags` of the learned database whole, in one transaction. The
// recommendation engine reads that table as the DJ's own knowledge.
//
// The factory only reads the DJ software's files and writes nothing but
// `track_tags`. Every function takes the places it reads as arguments so
// tests can point elsewhere.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/geordnet.h"
#include "konfig/einstellungen.h"
#include "konfig/programm.h"

namespace kelvo::tags {

// Where a run reads and writes.
struct Orte {
  konfig::Bibliotheksorte bibliotheken;  // the DJ programs' libraries
  std::string kelvo_db;                  // the learned database
  // The libraries and the learned database of the program's settings.
  static Orte aus(const konfig::Einstellungen& e);
};

// ---- keyword tables ----

// One tag and the keywords that give it (lower case, accents composed).
struct Stichwoerter {
  std::string_view tag;
  std::vector<std::string_view> woerter;
};
using Tabelle = std::vector<Stichwoerter>;

// Regions and cultures (62 keywords, 16 tags), phases of the evening (49, 8),
// moods (18, 6) and occasions (10, 4), tags in this fixed order.
const Tabelle& REGION();
const Tabelle& PHASE();
const Tabelle& STIMMUNG();
const Tabelle& ANLASS();

// The tags a name yields, each set distinct and in its table's tag order.
struct TagQuadrupel {
  std::vector<std::string> regionen, phasen, stimmungen, anlaesse;
  bool leer() const {
    return regionen.empty() && phasen.empty() && stimmungen.empty() && anlaesse.empty();
  }
  bool operator==(const TagQuadrupel&) const = default;
};

// Tags of a playlist or crate name (none counts as empty): the name is fully
// lower-cased (Unicode), padded with one blank on each side, and every
// keyword is tested as a plain substring, without word boundaries ("us"
// matches inside "house", "fun" inside "funk"). Names are not normalised, so
// an accent written as letter plus combining mark does not match an accented
// keyword. Pure; raises nothing; any thread.
TagQuadrupel tags_aus_name(std::optional<std::string_view> name);

// ---- aggregate ----

// Tag or source -> count, in the order of the first count.
using Zaehler = GeordneteMap<std::int64_t>;

struct Eintrag {
  std::string artist, title;
  Zaehler regionen, phasen, stimmungen, anlaesse;
  Zaehler quellen;  // memberships per source: "djay", "serato", "vorlage"
};

// Library title key -> entry, in the order of first use.
using Aggregat = GeordneteMap<Eintrag>;

// An empty aggregate. Pure.
Aggregat neu_agg();

// Adds `gewicht` counts per tag of `q` to the entry's counters. Pure.
void zaehle(Eintrag& e, const TagQuadrupel& q, std::int64_t gewicht = 1);

// Memberships read and counted by one harvest step.
struct Ernte {
  long gelesen = 0;   // playlists or crate files read, also untagged ones
  long gezaehlt = 0;  // memberships counted
  bool operator==(const Ernte&) const = default;
};

// One program's harvest step: every list whose name gives a tag adds its
// tags to each member with an artist or title, counted under `quelle` (the
// program's id). With `vorrang` the member's spelling replaces the entry's
// (a later membership overwrites it); otherwise it fills an entry's artist
// and title only where they are still empty. Every list counts as read.
// Pure apart from the aggregate; any thread.
Ernte ernte(Aggregat& agg, const std::vector<konfig::Liste>& listen, const std::string& quelle,
            bool vorrang);

// ---- writing ----

// A counter as its stored JSON object: {"afro": 3, "naija": 1}, members in
// counter order, ", " between them and ": " after each name, non-ASCII
// characters as they are (invalid UTF-8 replaced). Pure; raises nothing.
std::string json_objekt(const Zaehler& z);

// Replaces every row of `track_tags` in the learned database at `kelvo_db`
// with one row per aggregate entry, all with the same time stamp `stand`,
// in one transaction (busy time-out 15 s; the table is created when
// missing). Raises store::DbFehler; then the old rows stay. Any thread.
void schreiben(const Aggregat& agg, const std::string& kelvo_db, const std::string& stand);
// The same with the local time of now.
void schreiben(const Aggregat& agg, const std::string& kelvo_db);

// ---- one harvest ----

struct Bericht {
  // Per program whose library was found: its id and its harvest, in the
  // programs' order.
  std::vector<std::pair<std::string, Ernte>> programme;
  long vorlagen = 0;  // template memberships applied
  long titel = 0;     // aggregate entries written
};

// One full harvest: the lists of every registered program (quellen/
// programme.h) whose library `orte` names, taken from `vorgelesen` where it
// has them, then the
// templates (applied to the lists whose id they name), then the rewrite of
// `track_tags`, then the summary lines on `aus` (a line per program read).
// A program whose lists cannot be read raises before anything is written
// (the old table stays). Any thread; its own connections.
// Program id -> its lists, read before the harvest (so a caller that read
// them need not read them twice).
using Vorgelesen = std::map<std::string, std::vector<konfig::Liste>>;
Bericht tag_fabrik(const Orte& orte, std::ostream& aus, const Vorgelesen* vorgelesen = nullptr);

// The ten tags with most titles in `agg` for one counter (regions or
// phases), most first, equal counts in the order the tags were first met,
// written as {'afro': 12, 'naija': 3}. Pure.
std::string top_zehn(const Aggregat& agg, Zaehler Eintrag::*feld);

}  // namespace kelvo::tags
