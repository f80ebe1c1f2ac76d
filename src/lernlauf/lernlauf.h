// The nightly learning run: the module programs that teach the learned
// database, one after the other, with their output in one log that the live
// page's learning status reads (engine/lernlog.h).
//
// The run is the program `kelvo-lernlauf`; the app's package starts it
// through a systemd user timer (kelvo-lernlauf.timer: every night, and at the
// next start after a missed night), which stays off until the DJ turns it on
// with `kelvo-lernlauf --an` or on the live page. Every step is a child
// process of a program beside the runner, so a step that fails or hangs
// costs only itself: its failure is logged and the run goes on.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "konfig/einstellungen.h"
#include "konfig/programm.h"

namespace kelvo::lernlauf {

// One step: its name in the log and the program (beside the runner) with its
// arguments.
using Schritt = konfig::DjProgramm::Lernschritt;

// The steps every run has, after the DJ programs' own: the enrichment
// (entdecken --anreichern), the energy measurement (energie), the tag
// harvest (tags), the occasion profile (anlass).
const std::vector<Schritt>& GEMEINSAME_SCHRITTE();

// The steps of a run: those of every program of `programme` whose library
// `orte` names (djay's memory check and catalogue update, the Serato
// catch-up, ...), in the programs' order, then the common ones.
std::vector<Schritt> schritte(const std::vector<konfig::DjProgramm>& programme,
                              const konfig::Bibliotheksorte& orte);

// The longest a step may run; then it is ended (SIGTERM, SIGKILL 10 s later).
inline constexpr std::chrono::seconds FRIST{2 * 3600};

struct Lauf {
  std::string programmordner;  // where the steps' programs lie
  std::string log;             // the log file, written anew by every run
  std::vector<Schritt> schritte;
  std::chrono::seconds frist = FRIST;
};

// Runs every step in order. The log starts with "Lernlauf <date time>",
// gets "== <name>: <command>" before each step and everything the step
// prints (standard output and error), a line "FEHLER: ..." after a step that
// could not start, ended with a status other than 0, or ran past the
// time limit, and ends with "Lernlauf fertig: <k> von <n> Schritten ohne
// Fehler". Returns the number of failed steps. Raises std::runtime_error
// only when the log cannot be opened (nothing ran then). One thread; the
// caller's standard streams are left alone.
int fuehre_aus(const Lauf& lauf);

// The name of the timer unit.
inline constexpr const char* TIMER = "kelvo-lernlauf.timer";

// The systemctl command line that turns the nightly run on (enable --now)
// or off (disable --now) for the user.
std::vector<std::string> schalt_befehl(bool an);

// Runs `befehl` (searched on PATH, no shell, standard input empty) and
// returns its exit status, its output and error text in `ausgabe` (at most
// 64 KiB); none when it could not start or ran past `frist` (then it is
// killed). One thread.
std::optional<int> fuehre_befehl_aus(const std::vector<std::string>& befehl, std::string& ausgabe,
                                     std::chrono::seconds frist = std::chrono::seconds(30));

// Whether the timer is on (`systemctl --user is-enabled`): true or false, or
// none when systemctl does not answer (no user session, no systemd).
std::optional<bool> ist_an();

// Turns the timer on or off. Raises std::runtime_error "Lernlauf nicht
// umgeschaltet: <systemctl's own message, or that it could not run>".
void schalte(bool an);

}  // namespace kelvo::lernlauf
