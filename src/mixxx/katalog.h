// The catalogue from Mixxx's library: every title Mixxx has a tempo for is
// added to `dj_track_features` of the learned database with tempo, key,
// genre and genre family, so suggestions work for it at once; the year Mixxx
// read from the file's tags goes to `online_info` as a file year.
//
// Mixxx keeps one row per title in `library`: artist, title, genre, year
// (text from the tags: "2019", "2019-05-01"), bpm (0 or NULL for none),
// key_id (the key as Mixxx's ChromaticKey number, schema 19 on) and key (the
// key as text in the notation the user chose, schema 7 on), mixxx_deleted
// (1: hidden by the user).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::mixxx {

// Key index 0-23 (keys/schluessel.h) of Mixxx's key number: 1-12 the major
// keys C, Db, D, Eb, E, F, F#, G, Ab, A, Bb, B; 13-24 the minor keys Cm, C#m,
// Dm, Ebm, Em, Fm, F#m, Gm, G#m, Am, Bbm, Bm. None for 0 (no key), NULL and
// any other number. Pure.
std::optional<int> tonart_aus_key_id(std::optional<std::int64_t> key_id);

// Key index 0-23 of a key text in any notation Mixxx writes: Lancelot
// ("8A", "08B"), OpenKey ("1m", "1d"), traditional with sharp and flat signs
// ("C♯m", "E♭"), ID3 ("C#m", "Ebm"), the combined forms "1d (C)" and
// "8B (C)", and alternatives "F♯/G♭"; letter case and blanks around do not
// matter. Anything else as keys::tonart_index_aus_text reads it; none when
// no reading knows it. Pure.
std::optional<int> tonart_aus_text(std::string_view text);

// The leftmost year 1950-2029 in a year text (the rule of the file-year
// run); none without one. Pure.
std::optional<int> jahr_aus_text(std::string_view text);

// The catalogue run. Reads every title of the library at `mixxx_pfad` with
// mixxx_deleted 0 (or NULL), a tempo above 0, an artist and a title (texts
// trimmed); the key from key_id, else from the key text; the genre from the
// library, else from `online_info`'s genre_online. Titles whose library key
// (keys::nkey) is not yet catalogued are written with INSERT OR REPLACE, the
// first of equal keys winning, tempo rounded to one decimal. A title's year
// (the earliest of equal keys) goes into `online_info` with jahr_quelle
// "datei" where that row has no year yet; a new row gets the title's Camelot
// key and rounded tempo as the file-year run writes them. All in one
// transaction of the learned database `kelvo_db` (busy time-out
// store::BUSY_KATALOG). Prints "<n> neue Mixxx-Titel (noch nicht im
// Katalog)" and "Katalog jetzt <count> Titel (<j> Jahre aus Mixxx)" to
// `aus`. Raises store::DbFehler: an error of Mixxx's database raises before
// the learned database is opened, an error while writing leaves none of the
// run's rows. Any thread; own connections.
void katalog_schreiben(const std::string& kelvo_db, const std::string& mixxx_pfad,
                       std::ostream& aus);

}  // namespace kelvo::mixxx
