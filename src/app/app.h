// The desktop program's start-up: data folder and database, library paths,
// the service on a background thread, the port wait, the window.
#pragma once

#include <string>

#include "konfig/einstellungen.h"

namespace kelvo::app {

// Prepares the learned database of the settings: copies the template
// database from the resource folder to `e.db` when no database exists there
// (content and permission bits; an existing database is never touched).
// Returns the database path.
std::string vorbereiten(const konfig::Einstellungen& e);

// True as soon as a TCP connection to 127.0.0.1:port succeeds (0.5 s
// connection time-out, 0.3 s pause between tries); false after `sek`.
bool warte_port(int port, double sek = 90);

// The whole start sequence; returns the exit status.
int app_main(int argc, char** argv);

}  // namespace kelvo::app
