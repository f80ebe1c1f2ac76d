// The console live mode of the djay bridge: watches djay's history and, for
// every title djay logs, prints the titles the DJ has played right after it
// at past gigs, most frequent first. A replay plays a past linked gig title
// by title without djay, to test the chain from recognition to suggestion.
//
// Reads djay's database and the learned database; writes nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/geordnet.h"
#include "keys/gedaechtnis.h"
#include "konfig/einstellungen.h"
#include "konfig/programm.h"

namespace kelvo::djay {

inline constexpr double POLL = 2.0;           // seconds between two looks at djay
inline constexpr double REPLAY_PAUSE = 0.25;  // seconds after each replayed title
inline constexpr std::size_t REPLAY_TITEL = 12;

// The transition memory of the gigs linked in the learned database at
// `pfad`: the `play` rows of every session listed in `event_link`, ordered by
// session and position, NULL texts as empty. Every row counts in `gesamt` (also
// one with an empty title); two consecutive rows of one session with
// different titles count a transition. Opens the file read-only. Raises
// store::DbFehler when the file, `play` or `event_link` cannot be read. Any
// thread.
keys::Gedaechtnis lade_gedaechtnis(const std::string& pfad);

// Up to n (successor display key, count) for the current title: the list of
// `folgt` under its display key when there is a non-empty one, else the list
// of the first key of `folgt` (in map order) whose memory normalisation
// equals that of the display key; else empty. `gesamt` is not consulted. Pure.
std::vector<keys::Folger> vorschlaege(const GeordneteMap<std::vector<keys::Folger>>& folgt,
                                      const GeordneteMap<long>& gesamt, std::string_view artist,
                                      std::string_view title, std::size_t n = 5);

// Prints one block for the current title: an empty line, bold "▶ JETZT"
// (with " · <quelle>" when given) and the display key, then the suggestions
// (numbered, with "  ✓ bewaehrt" from 2 plays) or the note that none is
// known. Flushes. Thread of the caller's stream.
void zeige(std::ostream& aus, std::string_view artist, std::string_view title,
           const GeordneteMap<std::vector<keys::Folger>>& folgt, const GeordneteMap<long>& gesamt,
           std::string_view quelle = "");

// A further DJ program the live mode follows.
struct KonsolenQuelle {
  std::string name;  // as the lines name it ("Mixxx")
  // Its newest title with a mark that changes whenever a new title starts;
  // none when the program shows no title; raises when it cannot be read.
  std::function<std::optional<konfig::Konsolentitel>()> neuester;
};

// Settings of a console run.
struct Konsole {
  std::string kelvo_db;                // learned database
  std::string djay_db;                 // djay's database
  double poll = POLL;                  // seconds
  double replay_pause = REPLAY_PAUSE;  // seconds
  // Whether djay is watched: always when there is no further program.
  bool djay = true;
  // Further DJ programs, watched beside djay.
  std::vector<KonsolenQuelle> weitere;
};

// The settings of the program: the learned database and djay's database of
// the program's settings, and the intervals, which tests shorten through
// KELVO_BRIDGE_POLL and KELVO_BRIDGE_PAUSE (seconds; only this program reads
// them; values that are no non-negative number are ignored).
Konsole konsole_einstellungen(const konfig::Einstellungen& e, const konfig::Umgebung& umgebung);

// The console live mode (arguments without the program name; "--replay" for
// the test run). Prints to `aus`; an error that ends the run goes to
// `fehler` as "Fehler: <text>". Runs until `stopp` becomes true (the
// program's Ctrl+C handler sets it), then prints "Kelvo Bridge beendet.".
// Returns the exit status: 0, or 1 when the learned database cannot be read,
// the first opening of djay's database fails (when djay is watched), or the
// replay finds no linked gig. A further program that cannot be read leaves
// one line and is tried again at the next look. Call from one thread.
int konsole_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& fehler,
                 const std::atomic<bool>& stopp, const Konsole& k);

}  // namespace kelvo::djay
