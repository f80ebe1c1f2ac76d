// The registered DJ programs.
//
// Adding a DJ program is its folder of readers with its `programm()`
// (konfig/programm.h), one line in `eingebaute` (programme.cc) and its
// tests; everything that lists programs walks `programme()`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "konfig/einstellungen.h"
#include "konfig/programm.h"

namespace kelvo::quellen {

// The DJ programs in their order of precedence: of two titles that started
// at the same second, the earlier program's wins; memories, catalogues and
// upload sessions are read in this order. Any thread.
std::vector<konfig::DjProgramm> programme();

// Adds a program after the others (for a program that is not built in, such
// as a test's). Call it before the programs are first used.
void registriere(konfig::DjProgramm programm);

// The settings of this program run (konfig::lies_einstellungen) with the
// libraries of the registered programs.
konfig::Einstellungen einstellungen(const konfig::Umgebung& umgebung = konfig::prozess_umgebung(),
                                    konfig::Aufloesung aufloesung = {});

// The libraries of the registered programs as given: each program in
// `pfade` (id -> path) set to its path, the others neither found nor set.
// No default places (for a caller that names every path itself).
konfig::Bibliotheksorte orte_mit(const std::map<std::string, std::string>& pfade);

// The line a program prints at start: which DJ programs' libraries are there
// (found, or set by hand and existing) and which not, e.g. "DJ-Programme: Mixxx gefunden · nicht
// gefunden: djay, Serato", "DJ-Programme: djay, Serato gefunden", "DJ-Programme: keines gefunden
// (djay, Serato, Mixxx)".
std::string fundzeile(const konfig::Bibliotheksorte& orte);

// One line per registered program: its name padded to the longest name, ": "
// and its library, or `fehlt` when none was found or set ("djay  : /…",
// "Serato: nicht gefunden").
std::string ortszeilen(const konfig::Bibliotheksorte& orte, const std::string& fehlt);

// The names of the programs whose library is there, in their order.
std::vector<std::string> gefundene_namen(const konfig::Bibliotheksorte& orte);

}  // namespace kelvo::quellen
