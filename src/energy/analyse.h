// The energy analyser: measures djay's titles from their audio files and
// gives every measured title a level 1-10 by rank over the DJ's library.
//
// Runs as a command-line program (it needs the decoder); the service only
// reads the levels from `track_energie`. A run measures the most played
// titles first and writes all its rows in one transaction of the learned
// database, which it shares with the running service through SQLite's
// locking (15 s busy time-out).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "energy/dekoder.h"
#include "energy/messung.h"
#include "konfig/einstellungen.h"
#include "store/db.h"

namespace kelvo::energy {

inline constexpr int START = 30;                              // where decoding begins, seconds
inline constexpr int DAUER = 90;                              // how much is decoded, seconds
inline constexpr std::chrono::milliseconds ZEITLIMIT{40000};  // per decoder run
inline constexpr std::size_t MIN_SAMPLES_ERSTER = 8 * SR;     // below: decode from the start
inline constexpr std::size_t MIN_SAMPLES = 5 * SR;            // below: no measurement
inline constexpr int LIMIT = 200;

// How the decoder is run.
struct Dekoder {
  std::string programm = "ffmpeg";
  std::chrono::milliseconds zeitlimit = ZEITLIMIT;
};

// Measures one file: decodes `dauer` seconds from `start`; when fewer than
// 8 s come out (a short file), decodes again from the beginning; with fewer
// than 5 s, or when the decoder fails, times out or writes a partial sample,
// the result is none. Raises nothing but std::bad_alloc. Any thread.
std::optional<Messung> energie_roh(const std::string& pfad, int start = START, int dauer = DAUER,
                                   const Dekoder& dekoder = Dekoder{});

// Creates `track_energie` when it does not exist. Raises store::DbFehler.
void tabelle(store::Db& db);

// The level of each raw value, in the order given: the value of rank r (0
// for the smallest of N) gets round(r / max(1, N - 1) * 9 + 1), exact halves
// to even, held within 1-10; equal values are ranked in input order. Pure.
std::vector<int> stufen(const std::vector<double>& roh);

// Assigns the level of every row with a raw value and commits. Uses `db`
// when given (the caller keeps it), else opens `kelvo_db` with the 15 s busy
// time-out and closes it. Creates the table when it does not exist. Raises
// store::DbFehler. Any thread, own or caller's connection.
void normalisieren(store::Db* db, const std::string& kelvo_db);

// (library title key, file path) of djay's titles, in the path map's order.
using PfadListe = std::vector<std::pair<std::string, std::string>>;

// The path map of djay's database at `djay_db` (titles with an existing
// local file). Keys of equal play count keep this order in a run; since
// djay's map carries no order of its own, the titles come sorted by key so
// that runs are reproducible. Raises store::DbFehler.
PfadListe djay_pfade(const std::string& djay_db);

// How a measurement run works.
struct Lauf {
  std::string kelvo_db;
  std::function<PfadListe()> pfade;
  Dekoder dekoder;
  unsigned threads = 0;                 // decoding threads; 0: one per core
  std::ostream* fortschritt = nullptr;  // progress, or none
  bool terminal = false;                // progress as a bar (else a line per title)
};

struct Ergebnis {
  long analysiert = 0;  // titles measured and written now
  long gesamt = 0;      // titles with a local file
};

// The measurement run: opens the learned database (15 s busy time-out),
// creates the table, skips titles that have a row when `nur_neue`, orders the
// rest by their number of plays in `play` (most first, stable), measures the
// first `limit` on the decoding threads and writes each measured title with
// INSERT OR REPLACE (`stufe` NULL, `quelle` "audio", `stand` the run's local
// time) in the order of that list, all in one transaction; then commits and
// assigns the levels. Raises store::DbFehler (the learned database beyond its
// busy time-out, djay's database while the path map is built); nothing of the
// run is committed then. Call from one thread; starts its own workers.
Ergebnis analysiere(int limit, bool nur_neue, const Lauf& lauf);

// The run of the program: the learned database and djay's database of the
// settings, the decoder of KELVO_FFMPEG (else found on `suchpfad`).
Lauf lauf_aus(const konfig::Einstellungen& e, const std::optional<std::string>& suchpfad);

// The command line's optional limit: none when `text` is not a whole number
// (sign allowed, blanks around it ignored, as Python's int() reads it). Pure.
std::optional<int> limit_aus(std::string_view text);

}  // namespace kelvo::energy
