// energie [limit]: measures the energy of djay's titles from their audio
// files (most played first, at most `limit`, default 200, only titles not yet
// measured) and levels all measured titles 1-10. Progress goes to standard
// error; standard output gets only the result.
#include <unistd.h>

#include <iostream>
#include <string>

#include "base/umgebung.h"
#include "energy/analyse.h"
#include "konfig/einstellungen.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  namespace energy = kelvo::energy;
  int limit = energy::LIMIT;
  if (argc > 1) {
    auto l = energy::limit_aus(argv[1]);
    if (!l || *l < 0) {
      std::cerr << "Fehler: das Limit muss eine ganze Zahl ab 0 sein, nicht \"" << argv[1]
                << "\"\n";
      return 2;
    }
    limit = *l;
  }
  try {
    energy::Lauf lauf = energy::lauf_aus(kelvo::quellen::einstellungen(), kelvo::umgebung("PATH"));
    lauf.fortschritt = &std::cerr;
    lauf.terminal = ::isatty(STDERR_FILENO) == 1;
    energy::Ergebnis e = energy::analysiere(limit, true, lauf);
    std::cout << "{'analysiert': " << e.analysiert << ", 'gesamt': " << e.gesamt << "}\n";
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
