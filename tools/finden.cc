// Prints, per registered DJ program, the library its locator rule finds on
// this computer ("djay  : /…", "Serato: nicht gefunden").
#include <iostream>

#include "konfig/finden.h"
#include "konfig/programm.h"
#include "quellen/programme.h"

int main() {
  kelvo::konfig::Bibliotheksorte orte;
  for (const kelvo::konfig::DjProgramm& p : kelvo::quellen::programme())
    orte.programme.push_back({p.id, kelvo::konfig::finde(p), ""});
  std::cout << kelvo::quellen::ortszeilen(orte, "nicht gefunden") << std::flush;
  return 0;
}
