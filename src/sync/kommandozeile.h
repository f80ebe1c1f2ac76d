// The command line `rirovizova_sync`: six command words that answer in
// JSON (for scripts and the setup assistant), and a console run that logs in
// when needed and uploads the history.
#pragma once

#include <string>
#include <vector>

#include "sync/client.h"

namespace kelvo::sync {

// The command words, in the order the help lists them.
inline constexpr const char* BEFEHLSWOERTER[] = {"status",   "login",  "setpfad",
                                                 "abmelden", "upload", "buchungen"};

// Runs one command word and prints its answer as one line of JSON (UTF-8) on
// standard output. The input object is standard input read to its end when
// standard input is not a terminal (trimmed, parsed as JSON; anything else
// gives the empty object). An error of the command itself (a configuration
// that does not parse or cannot be saved) is printed as `ok` false with
// `fehler`. Returns 0. Main thread of a console program.
int steuere(const Umfeld& u, const std::string& wort);

// The whole command line without the program name: a command word as the
// first argument runs it (exit code 0); `--anmelden` anywhere only logs in
// (0 with a token, 1 without); otherwise logs in when no token is stored and
// runs the console upload (`--zeigen`: without sending). Returns the exit
// code; a configuration that cannot be read ends with 1 and its message on
// standard error. Main thread of a console program.
int haupt(const std::vector<std::string>& args);

}  // namespace kelvo::sync
