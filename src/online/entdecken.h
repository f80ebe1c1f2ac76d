// The store of online facts (online_info) and the live discovery.
//
// Every title looked up once keeps one row of online facts, so that it is
// never asked again while its facts are fresh. The discovery asks Last.fm for
// titles similar to the running one and splits them into titles the DJ owns
// that fit the tempo ("passt") and titles the DJ does not own ("neu"); every
// title it looks up is stored on the way. The library run enriches the DJ's
// library in the background, most-played titles first, with years from
// MusicBrainz and Deezer.
//
// Database errors (missing file or catalogue table, a lock held beyond the
// busy time-out) raise store::DbFehler to the caller; network failures only
// give empty answers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "engine/energie.h"
#include "online/klienten.h"
#include "store/db.h"

namespace kelvo::online {

// A read-write connection to the learned database (busy time-out 10 s) with
// online_info created when missing. Raises store::DbFehler. The connection
// belongs to the caller's thread.
store::Db con_schreib(const std::string& pfad = db_pfad());

// The stored row of a title key when it is fresh: rows with a year always,
// rows without a year up to FRISCH_TAGE days after the local midnight of
// their fetch date (an unreadable date counts as fresh); else none. Raises
// store::DbFehler. Caller's connection.
std::optional<Info> bekannt(store::Db& con, const std::string& nkey);

// Inserts or updates the row of `nkey` and commits it. On an existing row the
// listeners, plays, year, year source, genre, Camelot key and tempo take the
// new value only when it is present, the tags only when the new list is not
// empty; the fetch time always moves on; names, energy and source stay.
// Raises store::DbFehler. Caller's connection.
void speichern(store::Db& con, const std::string& nkey, const std::string& artist,
               const std::string& title, const Info& info,
               const std::optional<std::string>& key_camelot = std::nullopt,
               const std::optional<std::int64_t>& bpm = std::nullopt);

// The text form of a tag list in online_info: a JSON array with every
// non-ASCII character escaped and ", " between elements. Pure.
std::string tags_text(const std::vector<std::string>& tags);

// Hit level of a listener count: the engine's rule, one for the whole program.
using engine::hit_stufe;

// A catalogue tempo as the whole number the store and the answers show
// (halves to even); none for a missing or zero tempo. Pure.
std::optional<std::int64_t> tempo_gerundet(std::optional<double> bpm);

// Looks one title up within a budget: a fresh stored row costs nothing; with
// budget left, Last.fm's title info is fetched, stored and the budget
// reduced by one (also when the lookup brings nothing); without budget a
// placeholder with the catalogue's key and tempo is returned and nothing
// stored. Returns (info, remaining budget). Raises store::DbFehler.
std::pair<Info, int> anreichern(store::Db& con, const Katalog& kat, const std::string& artist,
                                const std::string& title, int budget);

// The short info record shown beside a suggestion.
struct Kurz {
  std::optional<int> jahr;
  std::optional<std::int64_t> hoerer;
  std::optional<std::string> hit;
  std::optional<std::string> genre;
  std::optional<double> energie;  // no source fills it
  // Keys jahr, hoerer, hit, genre, energie; null for none.
  Json als_json() const;
};
Kurz kurz(const Info& i);

struct PasstElement {
  std::string artist, title;           // as Last.fm spells them
  std::optional<std::int64_t> bpm;     // catalogue tempo, rounded
  std::optional<std::string> camelot;  // catalogue key
  bool harmonisch = false;             // harmonic with the running title
  Kurz info;
};

struct NeuElement {
  std::string artist, title;
  double match = 0;
  Kurz info;
};

struct Entdeckung {
  std::optional<double> ziel_bpm;
  std::optional<int> ziel_keyidx;
  std::vector<PasstElement> passt;
  std::vector<NeuElement> neu;
};

// The live discovery for the running title (budget MAX_NEU_PRO_LAUF, spent
// on the running title, then the passt and then at most 12 neu candidates).
// Loads the catalogue afresh. Raises store::DbFehler. Any thread; own
// connections.
Entdeckung entdecken(const std::string& artist, const std::string& title,
                     const std::string& pfad = db_pfad());

// A year from MusicBrainz (then a 1.1 s wait) or else Deezer (then 0.3 s):
// (year, "musicbrainz" or "deezer"), or (none, none). A year 0 is none.
std::pair<std::optional<int>, std::optional<std::string>> jahr_extern(const std::string& artist,
                                                                      const std::string& title);

// The library run: new titles first, then (with `mit_jahr`) stored titles
// without a year, each list by descending play count, cut to `anzahl`.
// Answers ok, geprueft, mit_jahr, mit_hoerer, genre_von_deezer; without a key
// ok false and grund "kein Schluessel". Raises store::DbFehler.
Json anreichern_bibliothek(int anzahl = 60, bool mit_jahr = true,
                           const std::string& pfad = db_pfad());

// A number argument of the online programs: an optional sign and digits,
// nine characters at most, the sign included; none otherwise. Pure.
std::optional<long> argument_zahl(const std::string& s);

// The command line of the `entdecken` program (arguments without the
// program name). Returns the exit status.
int entdecken_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& err);

}  // namespace kelvo::online
