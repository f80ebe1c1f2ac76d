// Loading the service library: the thin hosts (the app and the `backend`
// program) load the service from the installed logic bundle or from the one
// delivered beside the program, through its narrow C entry point.
#pragma once

#include <optional>
#include <string>

namespace kelvo::update {

struct Dienst {
  int (*version)();
  int (*starten)(int port, int eigenes_programm, const char* hier, char* fehler, int fehler_len);
  void (*stoppen)();
};

// The interface version this program expects of a service library.
inline constexpr int DIENST_SCHNITTSTELLE = 1;

// Loads the library at `datei` and checks its interface version. None with
// `fehler` set when it cannot be loaded or reports another version.
std::optional<Dienst> lade_dienst(const std::string& datei, std::string& fehler);

// The service library delivered with the program: beside it, or in the
// private library folder of an installed program (base/plattform.h).
std::string mitgelieferter_dienst();

}  // namespace kelvo::update
