// The desktop program's start-up: data folder and database, library paths,
// the service on a background thread, the port wait, the window.
#pragma once

#include <string>

namespace kelvo::app {

// Prepares the database, the key and the library paths:
//   - copies the template database from `ressourcen` into `datenordner` when
//     no database exists there (content and permission bits; an existing
//     database is never touched);
//   - sets KELVO_DB (always), LASTFM_KEY (from lastfm.key when unset or
//     empty), SERATO_DIR and DJAY_DB (from the locator with the hand-set
//     paths of the configuration; errors there are ignored).
// Returns the database path.
std::string vorbereiten(const std::string& datenordner, const std::string& ressourcen);

// True as soon as a TCP connection to 127.0.0.1:port succeeds (0.5 s
// connection time-out, 0.3 s pause between tries); false after `sek`.
bool warte_port(int port, double sek = 90);

// The whole start sequence; returns the exit status.
int app_main(int argc, char** argv);

}  // namespace kelvo::app
