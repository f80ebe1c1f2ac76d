// bridge [--replay]: the console live mode. Watches djay's history (and that
// of every other found DJ program the console follows, such as Mixxx) and
// prints
// the proven followers of every new title from the gigs linked in the
// learned database; with
// --replay it plays the linked gig with the most titles without djay.
// Ctrl+C ends it.
// bridge --lernen: the nightly check of djay's memory (djay/lernen.h): one
// line, "GELERNT (djay): ..." or "Nichts Neues (djay) ...", and the counts
// kept in djay_gedaechtnis.stand in the data folder.
//
// Settings: those of every program (the learned database, djay's located
// or configured database), KELVO_BRIDGE_POLL and KELVO_BRIDGE_PAUSE (seconds between two
// looks at djay, default 2, and after each replayed title, default 0.25;
// meant for tests).
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "djay/konsole.h"
#include "djay/lernen.h"
#include "konfig/einstellungen.h"
#include "konfig/programm.h"
#include "quellen/programme.h"

namespace {

std::atomic<bool> gestoppt{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void bei_unterbrechung(int) { gestoppt = true; }

}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa {};
  sa.sa_handler = bei_unterbrechung;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  const auto umgebung = kelvo::konfig::prozess_umgebung();
  const kelvo::konfig::Einstellungen e = kelvo::quellen::einstellungen(umgebung);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args == std::vector<std::string>{"--lernen"})
    return kelvo::djay::gedaechtnis_pruefen(
        e.bibliotheken.pfad("djay"),
        (std::filesystem::path(e.datenordner) / "djay_gedaechtnis.stand").string(), std::cout,
        std::cerr);
  std::cout << kelvo::quellen::fundzeile(e.bibliotheken) << std::endl;
  kelvo::djay::Konsole k = kelvo::djay::konsole_einstellungen(e, umgebung);
  // Beside djay, every found program the console follows.
  for (const kelvo::konfig::DjProgramm& p : kelvo::quellen::programme()) {
    const auto pfad = e.bibliotheken.gefunden(p.id);
    if (!p.konsole || !pfad) continue;
    k.weitere.push_back({p.name, [lies = p.konsole, pfad = *pfad] { return lies(pfad); }});
  }
  if (!k.weitere.empty()) {
    // djay only when its database is there; the others alone are watched
    // otherwise (also when DJAY_DB names a file that does not exist).
    const auto djay = e.bibliotheken.gefunden("djay");
    std::error_code ec;
    k.djay = djay && std::filesystem::exists(*djay, ec);
  }
  return kelvo::djay::konsole_main(args, std::cout, std::cerr, gestoppt, k);
}
