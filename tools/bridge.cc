// bridge [--replay]: the console live mode. Watches djay's history (and
// Mixxx's, when Mixxx's database is found or configured) and prints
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
#include "mixxx/verbindung.h"
#include "mixxx/verlauf.h"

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
  const kelvo::konfig::Einstellungen e = kelvo::konfig::lies_einstellungen(umgebung);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args == std::vector<std::string>{"--lernen"})
    return kelvo::djay::gedaechtnis_pruefen(
        e.bibliotheken.djay_db(),
        (std::filesystem::path(e.datenordner) / "djay_gedaechtnis.stand").string(), std::cout,
        std::cerr);
  kelvo::djay::Konsole k = kelvo::djay::konsole_einstellungen(e, umgebung);
  if (e.bibliotheken.mixxx) {
    const std::string pfad = *e.bibliotheken.mixxx;
    k.weitere.push_back({"Mixxx", [pfad]() -> std::optional<kelvo::djay::KonsolenTitel> {
                           kelvo::store::Db db = kelvo::mixxx::verbindung(pfad);
                           auto n = kelvo::mixxx::neuester_titel(db);
                           if (!n) return std::nullopt;
                           const std::string start = n->start ? std::to_string(*n->start) : "";
                           return kelvo::djay::KonsolenTitel{n->artist, n->title,
                                                             start + "|" + n->artist + "|" + n->title};
                         }});
    // djay only when its database is there; Mixxx alone is watched
    // otherwise (also when DJAY_DB names a file that does not exist).
    std::error_code ec;
    k.djay = e.bibliotheken.djay && std::filesystem::exists(*e.bibliotheken.djay, ec);
  }
  return kelvo::djay::konsole_main(args, std::cout,
                                   std::cerr, gestoppt, k);
}
