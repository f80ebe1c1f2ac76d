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

}  // namespace kelvo
