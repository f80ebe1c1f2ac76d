// Serato's library file and the catalogue writers of this subsystem.
//
// "database V2" in the Serato folder uses the chunk layer (chunks.h): each
// top-level "otrk" chunk is one title whose body is again a chunk sequence;
// "tart" (artist), "tsng" (title), "tbpm" (tempo text, "128.00"), "tkey"
// (key text, "Am", "8A") and "tgen" (genre) hold UTF-16 BE texts.
//
// Both writers only add rows to the learned database's catalogue
// `dj_track_features` (INSERT OR IGNORE on nkey), never change one, and
// write in one transaction per run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/cursor.h"
#include "serato/ordner.h"

namespace kelvo::serato {

struct BibTitel {
  std::string artist;  // may be empty
  std::string title;   // never empty
  std::optional<double> bpm;
  std::optional<int> keyidx;  // 0-23
  std::optional<std::string> genre;
  bool operator==(const BibTitel&) const = default;
};

// The titles of a library file's bytes, in file order; titles without a
// title text are skipped. Never fails; any thread.
std::vector<BibTitel> bibliothek_aus_bytes(Bytes daten);

// A tempo text as a number: a decimal (fraction and exponent forms) with
// white space around it allowed; none for anything else.
std::optional<double> tempo_aus_text(std::string_view s);

// The titles of <ordner>/database V2, empty when the file is missing or
// cannot be read (reported on the error stream). Never raises. Any thread.
std::vector<BibTitel> bibliothek(const std::string& ordner);

// Adds every library title with a tempo to the catalogue of the learned
// database `kelvo_db` (empty: nothing is done) and returns how many rows were newly inserted. An
// empty library leaves the database unopened. Raises store::DbFehler for database errors (locked
// longer than 5 s, read-only file). Any thread.
long katalog_schreiben(const std::string& kelvo_db, const std::string& ordner);

struct OrdnerErgebnis {
  long geprueft = 0;            // audio files looked at
  long neu = 0;                 // catalogue rows newly inserted
  long ohne = 0;                // audio files left out for want of a title or tempo
  bool unvollstaendig = false;  // the walk stopped at its deadline
  bool operator==(const OrdnerErgebnis&) const = default;
};

// Whether a file name counts as audio for the folder catalogue
// (.mp3 .m4a .mp4 .flac .aiff .aif .wav .aac .ogg .alac .m4b .wma .opus, any
// letter case).
bool ist_audio(std::string_view dateiname);

// Catalogues the audio files below `ordner` from their tags (tags.h): walks
// the folder top-down (each folder's files in listing order before its
// subfolders; links to folders are not followed; folders that cannot be
// listed are passed over), looks at no more than `grenze` audio files, and
// inserts a row for every file with a title (from the tags, else from the
// file name) and a tempo. Only regular files are read (pipes and devices
// named like audio are passed over); the walk stops at `frist` with what it
// read so far (`unvollstaendig`). The files are read before the rows are
// written in one transaction. Without a database path (`kelvo_db` empty), or
// when `ordner` is no existing folder, returns (0, 0, 0) without touching the
// database. Raises store::DbFehler for database errors. Any thread.
OrdnerErgebnis ordner_katalog(
    const std::string& ordner, const std::string& kelvo_db, long grenze = 30000,
    std::chrono::steady_clock::duration frist = std::chrono::seconds(120));

}  // namespace kelvo::serato
