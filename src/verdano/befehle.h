// The program `verdano`: the server and the operator commands. The commands
// work on the database directly; there is no admin route on the network.
//
//   verdano serve                              the back office's HTTP server
//   verdano dj-anlegen NAME [ANZEIGENAME] [--passwort-stdin]
//                                              a new DJ; prints a generated
//                                              password once (or reads one)
//   verdano passwort NAME [--passwort-stdin]   a new password
//   verdano sperren NAME | entsperren NAME     lock or unlock an account
//   verdano liste                              every DJ with tokens and uploads
//   verdano tokens-widerrufen NAME             removes every token of the DJ
//   verdano bundle-veroeffentlichen DATEI      publishes a signed logic bundle
//   verdano buchungen-importieren NAME DATEI   bookings from a JSON list
//   verdano pruefen                            consistency check of the data
//   verdano migrieren                          brings the schema up to date
//   verdano einstellungen                      the settings in effect
//
// Settings: see einstellungen.h; `verdano hilfe` lists them.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::verdano {

struct Aufruf {
  std::vector<std::string> args;
  std::function<std::optional<std::string>(const std::string&)> umgebung;
  std::istream* ein;
  std::ostream* aus;
  std::ostream* err;
};

// Runs one command; returns the exit code (0 done, 1 failed, 2 wrong call).
int haupt(const Aufruf& a);

}  // namespace kelvo::verdano
