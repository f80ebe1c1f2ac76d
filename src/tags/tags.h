// The tag factory: tags per title from the names of the DJ's djay playlists
// and Serato crates.
//
// Playlist and crate names often say what their titles are for: a region or
// culture, a phase of the evening, a mood, an occasion. Every name is matched
// against four keyword tables; every member title then gets one count per
// tag for each tagged playlist it belongs to. A run (tag_fabrik) reads djay's
// playlists and Serato's crates, adds the DJ's confirmed templates
// (vorlagen.h, five counts per confirmed tag) and rewrites the table
// `track_tags` of the learned database whole, in one transaction. The
// recommendation engine reads that table as the DJ's own knowledge.
//
// The factory only reads the DJ software's files and writes nothing but
// `track_tags`. Its sources are fixed locations (djay's standard database
// path and ~/Music/_Serato_), not the paths the library locator found;
// every function takes them as arguments so tests can point elsewhere.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cursor.h"
#include "base/geordnet.h"
#include "djay/verbindung.h"

namespace kelvo::tags {

// ~/Music/_Serato_ in the user's home folder. Any thread.
std::string serato_standard_ordner();

// Where a run reads and writes.
struct Orte {
  std::string djay_db;        // djay's database
  std::string serato_ordner;  // Serato's folder
  std::string kelvo_db;       // the learned database
  // djay's standard path, ~/Music/_Serato_ and the learned database
  // (KELVO_DB, else beside the program), as they are now. Any thread.
  static Orte standard();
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

// ---- djay ----

// What the factory takes from djay's database, read once per run.
struct DjayDaten {
  // media item id -> (artist, title), each empty when missing
  std::unordered_map<std::string, std::pair<std::string, std::string>> medien;
  // playlist id -> name, in the order the rows were read (a later row with
  // the same id replaces the name and keeps the place)
  GeordneteMap<std::string> playlists;
  // playlist id -> member item ids in row order (a title listed twice
  // counts twice)
  std::unordered_map<std::string, std::vector<std::string>> mitglieder;

  // The members of a playlist; empty for an unknown id.
  const std::vector<std::string>& mitglieder_von(const std::string& playlist) const;
};

// The djay data of the database at `djay_db`, or none when that file does
// not exist (then nothing is opened). Opened by djay's connection rule with
// SQLite's default wait of 5 s while djay writes; a database without djay's
// table `database2` gives empty data. Raises store::DbFehler (a locked or
// damaged file) and djay::FastCoderFehler (a record the reader cannot
// handle). Any thread; its own connection.
std::optional<DjayDaten> djay_daten(const std::string& djay_db = djay::djay_standard_pfad());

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

// The djay step: every playlist whose name gives a tag adds its tags to each
// member djay knows by a non-empty artist or title; the entry takes djay's
// spelling (a later membership overwrites it). Without djay data (nullptr)
// nothing. Pure apart from the aggregate; any thread.
Ernte ernte_djay(Aggregat& agg, const DjayDaten* daten);
// The same with the djay data read from djay's standard location. Raises
// what djay_daten raises.
Ernte ernte_djay(Aggregat& agg);

// ---- Serato crates ----

// A crate path body: strict UTF-16 big-endian with trailing U+0000 removed;
// the empty text when it does not decode (odd length, unpaired surrogate).
// Pure.
std::string serato_str(Bytes b);

// The member paths of a crate's bytes, in file order: the body of every
// "ptrk" chunk inside every top-level "otrk" chunk. Never reads outside the
// input, never raises. Pure.
std::vector<std::string> crate_pfade_aus(Bytes crate);
// The member paths of a crate file; none when it cannot be read. Any thread.
std::vector<std::string> crate_pfade(const std::string& pfad);

// Artist and title from a member's file name: the extension and a leading
// track number ("05 - ", "12_") removed, then split at the first " - " (no
// " - ": empty artist, the whole rest as the title), both trimmed. Pure.
std::pair<std::string, std::string> artist_titel_aus_pfad(std::string_view pfad);

// The crate name of a crate file: file name without extension, every "%%"
// (Serato's separator of nested crates) shown as " / ". Pure.
std::string crate_name(std::string_view pfad);

// The Serato step: every file ending in ".crate" (any letter case) in the
// folder and all its subfolders, in path order; a crate whose name gives a
// tag adds its tags to each member with an artist or title from its file
// name. Fills an entry's artist and title only where they are still empty.
// A missing folder or an unreadable crate contributes nothing; raises
// nothing. Any thread.
Ernte ernte_serato(Aggregat& agg, const std::string& serato_ordner = serato_standard_ordner());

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
// The same with the local time of now, by default into the learned
// database of Orte::standard().
void schreiben(const Aggregat& agg, const std::string& kelvo_db = Orte::standard().kelvo_db);

// ---- one harvest ----

struct Bericht {
  Ernte djay, serato;
  long vorlagen = 0;  // template memberships applied
  long titel = 0;     // aggregate entries written
};

// One full harvest: the djay data given (`daten` not null; an empty optional
// means no djay) or read from `orte.djay_db`, then the djay, Serato and
// template steps, then the rewrite of `track_tags`, then the summary lines
// on `aus`. Raises store::DbFehler and djay::FastCoderFehler from reading
// djay (before anything is written) and from writing. Any thread; its own
// connections.
Bericht tag_fabrik(const Orte& orte, std::ostream& aus,
                   const std::optional<DjayDaten>* daten = nullptr);

// The ten tags with most titles in `agg` for one counter (regions or
// phases), most first, equal counts in the order the tags were first met,
// written as {'afro': 12, 'naija': 3}. Pure.
std::string top_zehn(const Aggregat& agg, Zaehler Eintrag::*feld);

}  // namespace kelvo::tags
