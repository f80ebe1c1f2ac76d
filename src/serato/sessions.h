// Serato's history sessions and the transition memory built from them.
//
// Serato writes one file per evening to <Serato folder>/History/Sessions,
// named by a number ("8325.session"). Its top-level "oent" chunks hold one
// entry each; their "adat" chunks carry the entry's fields:
//
//   field  content
//   6      title, text (required)
//   7      artist, text (empty when missing)
//   28     start of play, seconds since 1970 UTC, unsigned big-endian:
//          4 bytes from Serato for macOS, 8 bytes from Serato for Windows
//   29     end of play (not read)
//
// An entry counts only with a title and a start strictly between
// 1400000000 (2014-05-13) and 1900000000 (2030-03-17); a start of any other
// width (or not yet written, while Serato writes the file) drops the entry.
//
// Serato DJ 4 keeps its history in Library/master.sqlite (master.h); the
// functions here that walk all sessions take it in as well.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/cursor.h"
#include "base/zeit.h"
#include "keys/gedaechtnis.h"
#include "serato/ordner.h"

namespace kelvo::serato {

// A session file that cannot be read (missing, a folder, no permission).
struct SeratoLesefehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Starts of play that count, in seconds since 1970 UTC: strictly between
// these two.
inline constexpr std::int64_t START_AB = 1400000000;
inline constexpr std::int64_t START_BIS = 1900000000;

struct SessionEintrag {
  Mikros start = 0;  // start of play, UTC, whole seconds
  std::string artist;
  std::string title;
  // Only from master.sqlite (master.h); a session file leaves them none.
  std::optional<double> bpm;
  std::optional<int> keyidx;  // 0-23, keys::tonart_index_aus_text
  std::optional<std::string> pfad;
  bool operator==(const SessionEintrag&) const = default;
};

struct Session {
  std::string kennung;  // file name without its last extension ("8325")
  std::vector<SessionEintrag> eintraege;
};

// The entries of a session file's bytes: valid entries sorted by start
// (stable: equal seconds keep file order), direct repeats of the same artist
// and title dropped. Never fails; any thread.
std::vector<SessionEintrag> session_eintraege(Bytes daten);

// Reads one session file whole. Raises SeratoLesefehler when it cannot be
// read; malformed content is never an error. Any thread.
Session lies_session(const std::string& pfad);

// Hands the sessions of <ordner>/History/Sessions ("*.session" directly in
// it, hidden names excluded) to `nimm`, one at a time in code-point order of
// their full paths (so 10.session before 9.session), only those with at
// least one entry; then, when <ordner>/Library/master.sqlite exists, its
// sessions (master.h) in their order. Stops reading as soon as `nimm`
// returns false. A file that cannot be read ends the walk with
// SeratoLesefehler (MasterFehler for master.sqlite); sessions handed out
// before stay with the consumer. A missing folder gives none.
//
// No evening is counted twice. A DJ who upgraded to Serato DJ 4 has the
// files of the evenings before and master.sqlite, which may hold those
// evenings again (taken over when Serato 4 converts the library); Serato 4
// may also go on writing a file beside its database. So a master.sqlite
// session whose span (master.h) overlaps, ends included, the span of a file
// handed out (its first to its last entry's start) is left out: the file
// wins. Its identifier is the one an upload before the upgrade already
// used, so an evening keeps its identifier across the upgrade, and a file
// never depends on master.sqlite: a database that cannot be read this time
// costs only its own sessions, which come later under their stable "m4-"
// identifiers. Files only: as before; master.sqlite only: all of its
// sessions; both: every file, and the sessions only master.sqlite holds.
// (Should the DJ delete files whose evenings master.sqlite holds, those
// evenings come back under "m4-" identifiers.) Any thread.
void alle_sessions(const std::function<bool(Session&&)>& nimm, const std::string& ordner);

// The transition memory of all sessions of alle_sessions (`gesamt` and
// `folgt` keyed by display key). A master.sqlite that cannot be read leaves
// one line on the error stream (base/meldung.h) and the memory of the
// session files; any other SeratoLesefehler is passed on. Any thread.
keys::Gedaechtnis lade_gedaechtnis_serato(const std::string& ordner);

// (artist, title) guessed from an audio file's name: the base name without
// its last extension, split at the first " - " (both parts trimmed); without
// it the artist is empty and the title the whole trimmed name.
std::pair<std::string, std::string> titel_aus_pfad(const std::string& pfad);

// The most recently modified "*.log" directly in <ordner>/Logs (equal times:
// the first in listing order), or none. Raises std::filesystem::
// filesystem_error when a listed file vanishes before its time is read.
// Any thread.
std::optional<std::string> neuestes_log(const std::string& ordner);

// The most recently modified "*.session" file (equal times: the first in
// listing order), or none; raises like neuestes_log.
std::optional<std::string> aktuelle_datei(const std::string& ordner);

// Files directly in `verzeichnis` whose name ends with `endung` and does not
// start with a dot, in listing order. A missing folder gives none. Never
// raises; any thread.
std::vector<std::string> dateien_mit_endung(const std::string& verzeichnis,
                                            std::string_view endung);

// Reads a whole file; raises SeratoLesefehler when it cannot be read. Any
// thread.
std::string lies_datei(const std::string& pfad);

}  // namespace kelvo::serato
