// kelvo-lernlauf: the nightly learning run (lernlauf/lernlauf.h). Runs
// djay's memory check, the catalogue update, the Serato catch-up, the
// enrichment, the energy measurement, the tag harvest and the occasion
// profile, each a program beside this one, and writes their output to the
// learning log that the live page's learning status reads
// (rirovizova-lernen.log in the data folder on Linux).
//   kelvo-lernlauf            one run now (exit 1 when a step failed)
//   kelvo-lernlauf --an       turns the nightly run on (systemd user timer)
//   kelvo-lernlauf --aus      turns it off
//   kelvo-lernlauf --status   prints whether it is on
#include <exception>
#include <iostream>
#include <string>

#include "base/plattform.h"
#include "engine/lernlog.h"
#include "engine/motor.h"
#include "konfig/einstellungen.h"
#include "lernlauf/lernlauf.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  namespace ll = kelvo::lernlauf;
  const std::string wort = argc > 1 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && wort != "--an" && wort != "--aus" && wort != "--status")) {
    std::cerr << "Aufruf: kelvo-lernlauf [--an | --aus | --status]\n";
    return 2;
  }
  if (wort == "--an" || wort == "--aus") {
    try {
      ll::schalte(wort == "--an");
    } catch (const std::exception& e) {
      std::cerr << "Fehler: " << e.what() << "\n";
      return 1;
    }
    std::cout << (wort == "--an"
                      ? "Naechtlicher Lernlauf an (jede Nacht, nach einer verpassten Nacht beim "
                        "naechsten Start)\n"
                      : "Naechtlicher Lernlauf aus\n");
    return 0;
  }
  if (wort == "--status") {
    const auto an = ll::ist_an();
    std::cout << "Naechtlicher Lernlauf: "
              << (!an   ? "unbekannt (kein systemd der Sitzung)"
                  : *an ? "an"
                        : "aus")
              << "\n";
    return 0;
  }
  try {
    const kelvo::konfig::Einstellungen e = kelvo::quellen::einstellungen();
    std::cout << kelvo::quellen::fundzeile(e.bibliotheken) << std::endl;
    ll::Lauf lauf;
    lauf.schritte = ll::schritte(kelvo::quellen::programme(), e.bibliotheken);
    lauf.programmordner = kelvo::programmordner();
    lauf.log = kelvo::engine::lernstand_pfad(e.plattform, e.heim, e.appdata);
    const int fehler = ll::fuehre_aus(lauf);
    std::cout << "Lernlauf fertig (" << fehler << " Schritte mit Fehler): " << lauf.log << "\n";
    return fehler == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
}
