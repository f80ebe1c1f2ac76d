// Per-platform locations, as pure functions of platform and environment, so
// that every platform's rule is tested on any machine.
#pragma once

#include <string>

namespace kelvo {

enum class Plattform { mac, windows, andere };

// The platform this program was built for.
Plattform diese_plattform();

// The DJ's per-user data folder (database, configuration, caches):
//   macOS:   <home>/Library/Application Support/RirovIzova
//   Windows: <APPDATA>\RirovIzova, or <home>\RirovIzova without APPDATA
//   others:  <home>/.config/rirovizova
std::string datenordner_fuer(Plattform p, const std::string& home, const std::string& appdata);

// Joins two path pieces with the platform's separator.
std::string pfad_verbinden(Plattform p, const std::string& a, const std::string& b);

// The folder of the running executable.
std::string programmordner();

// Where a program finds what is delivered with it.
struct Lieferorte {
  std::string ressourcen;  // pages, logo, template database
  std::string module;      // service library, window module, kelvo_ladetest
  bool operator==(const Lieferorte&) const = default;
};

// The delivered files of a program in `programmordner`:
//   build tree: <ordner>/resources and <ordner> itself;
//   installed:  <ordner>/../share/kelvo-dovar and <ordner>/../lib/kelvo-dovar,
//               taken when <ordner>/resources does not exist and
//               <ordner>/../share/kelvo-dovar does (programs in /usr/bin).
// Looks at the file system only; never raises.
Lieferorte lieferorte_fuer(const std::string& programmordner);

// The delivered files of the running program (lieferorte_fuer of
// programmordner()).
Lieferorte lieferorte();

}  // namespace kelvo
