// Test support: start a real program of the build as a child process with its
// own environment, read what it printed, and stop it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kelvo::testing {

// A free TCP port on 127.0.0.1 (bound once and released).
int freier_port();

// A fresh temporary folder, removed by the destructor.
class TempOrdner {
 public:
  TempOrdner();
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::string& pfad() const { return pfad_; }
  std::string operator/(const std::string& name) const { return pfad_ + "/" + name; }

 private:
  std::string pfad_;
};

class Prozess {
 public:
  // Starts `programm` with `args`; the environment is the current one with
  // `env` applied on top (an empty value unsets the variable). Standard
  // output and error go to files read by ausgabe()/fehler().
  Prozess(const std::string& programm, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env);
  ~Prozess();
  Prozess(const Prozess&) = delete;
  Prozess& operator=(const Prozess&) = delete;

  // Waits until 127.0.0.1:port accepts a connection, trying every `takt_ms`;
  // false after `sek` or when the process ended first.
  bool warte_auf_port(int port, double sek = 20, int takt_ms = 50);
  // Sends a signal (default SIGTERM) and waits for the end; the exit status,
  // or 128+signal when it was killed.
  int beende(int signal = 15, double sek = 10);
  // Waits for the end without a signal; -1 on time-out.
  int warte(double sek = 30);
  bool laeuft();

  std::string ausgabe() const;  // standard output so far
  std::string fehler() const;   // standard error so far
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  TempOrdner ordner_;
};

// Runs a shell command line (test commands only) and returns its standard
// output with trailing line breaks and blanks cut.
std::string befehl(const std::string& cmd);

// A virtual X display (Xvfb) for window tests; `anzeige` is ":N", empty when
// Xvfb could not start.
class VirtuelleAnzeige {
 public:
  VirtuelleAnzeige();
  const std::string& anzeige() const { return anzeige_; }

 private:
  Prozess xvfb_;
  std::string anzeige_;
};

// A TCP connection to 127.0.0.1:port (close-on-exec), or -1.
int verbinde(int port);

// One HTTP request to 127.0.0.1:port over a raw socket, so tests control
// every header. Returns the status code and fills `body`, `kopf`.
int http_anfrage(int port, const std::string& methode, const std::string& ziel,
                 const std::map<std::string, std::string>& kopfzeilen, const std::string& body,
                 std::string* antwort_body = nullptr, std::string* antwort_kopf = nullptr);

}  // namespace kelvo::testing
