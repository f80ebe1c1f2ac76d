// The learning log: where the nightly learning run (lernlauf) writes it and
// what its own lines look like, and the learning status the live page shows
// from it (/lernstand). The run writes the log anew each night: its first
// line, then per step a head line and everything the step printed, a FEHLER
// line after a step that failed, and a closing line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/plattform.h"

namespace kelvo::engine {

// Where the log lies:
//   macOS:   <home>/Library/Logs/rirovizova-lernen.log
//   others:  rirovizova-lernen.log in the DJ's data folder (datenordner_fuer),
//            where the program keeps its other per-user files.
std::string lernstand_pfad(Plattform p, const std::string& home, const std::string& appdata);

// The run's own lines, each with its line break.
namespace lernlog {
// "Lernlauf <time>"
std::string beginn(std::string_view zeit);
// "== <step>: <command>"
std::string schritt(std::string_view name, std::string_view befehl);
// "FEHLER: <text>"
std::string fehler(std::string_view text);
// "Lernlauf fertig: <k> von <n> Schritten ohne Fehler"
std::string ende(int ohne_fehler, int schritte);
}  // namespace lernlog

// Whether a line of the log tells of an error: the run's FEHLER lines and the
// errors the steps printed ("Error", "Traceback").
bool ist_fehler(std::string_view zeile);

// The learning-status answer from the log at `pfad` (ok, gelaufen, djay,
// bibliothek, serato, fehler; gelaufen null without a log). Never raises.
Json lernstand(const std::string& pfad);

// Lines split at every line break (LF, CR, CRLF, VT, FF, 0x1C-0x1E, U+0085,
// U+2028, U+2029).
std::vector<std::string> zeilen(const std::string& text);

}  // namespace kelvo::engine
