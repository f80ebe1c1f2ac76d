// The catalogue from djay's analysis: every title djay has analysed (also
// streamed ones) that is not yet in `dj_track_features` is added with tempo,
// key, genre and genre family, so suggestions work for it at once.
//
// The service runs it at start and on /katalog_neu without online requests;
// the command-line program may ask an online genre source for a bounded
// number of new titles.
#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/cursor.h"
#include "djay/verbindung.h"

namespace kelvo::djay {

// Tempo of an analysed-data blob: the float32 in the 4 bytes right before the
// first 0x08 "bpm" 0x00, when 40 < value < 220, rounded to one decimal (exact
// halves to even); else none. Pure.
std::optional<double> bpm_von(Bytes blob);

// Key index 0-23 of an analysed-data blob: of the 3 bytes before the first
// 0x08 "keySignatureIndex" 0x00, nearest first, the first below 24; else none.
// Pure.
std::optional<int> keyidx_von(Bytes blob);

// Where the run may ask for a title's genre online (Last.fm's track
// information). Without one, no request is made.
struct GenreQuelle {
  virtual ~GenreQuelle() = default;
  // Whether a key for the service is configured.
  virtual bool hat_schluessel() const = 0;
  // The genre of a title, or none. Throws when the request fails.
  virtual std::optional<std::string> genre_online(const std::string& artist,
                                                  const std::string& title) = 0;
};

// What one run did.
struct KatalogBericht {
  long neu = 0;      // new titles written
  long gesamt = 0;   // rows of dj_track_features afterwards
  long gefragt = 0;  // titles asked about online
};

// The value of the command line's "--genre N" (arguments without the program
// name): 40 when the option is missing, has no value or the value is not a
// whole number. Pure.
int genre_option(const std::vector<std::string>& args);

// The catalogue run. Reads every `mediaItemAnalyzedData` row of djay's
// database at `djay_db` (opened by djay's connection rule, 3 s busy
// time-out), keeps the rows with artist, title and a tempo whose key is not
// yet catalogued (the first of equal keys wins), takes the genre from
// `online_info` or, for at most `genre_max` titles, from `genre`, and writes
// them with INSERT OR REPLACE in one transaction (busy time-out 10 s). Prints
// "<n> neue analysierte Titel (noch nicht im Katalog)" and
// "Katalog jetzt <count> Titel (<asked> online nach Genre gefragt)" to `aus`.
// Raises store::DbFehler or FastCoderFehler; an error of djay's database or
// of one of its blobs raises before anything is written, an error while
// writing leaves none of the run's rows. Any thread; own connections.
KatalogBericht katalog_neu_main(int genre_max, GenreQuelle* genre, std::ostream& aus,
                                const std::string& djay_db, const std::string& kelvo_db);

}  // namespace kelvo::djay
