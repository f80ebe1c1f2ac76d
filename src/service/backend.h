// The local service as one unit: its start-up state, its routes and its
// server. The app runs it on a background thread; the `backend` program runs
// it on its own. The narrow C entry point at the end is what a host program
// calls, so the service can later be loaded as a replaceable library.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "service/routen.h"
#include "service/zustand.h"

namespace kelvo::service {

class Server;

struct BackendOptionen {
  int port = 8765;
  bool eigenes_programm = false;  // run on its own (console), not inside the app
  std::string hier;               // folder of pages and logo; empty: the resource folder
};

class Backend {
 public:
  explicit Backend(BackendOptionen o);
  ~Backend();

  // Builds the start-up state in its fixed order. Optional sources that fail
  // leave their part empty; the errors of the steps that report go to the
  // error stream.
  void lade();
  // Prints the start line, binds 127.0.0.1:port (raises when that fails) and
  // serves until stoppe(). Returns at once when stoppe() came first.
  void serve();
  // Callable from any thread at any time, also before serve().
  void stoppe();

  Zustand& zustand() { return z_; }
  const Routen& routen() const { return routen_; }

 private:
  void registriere_routen();

  BackendOptionen o_;
  Zustand z_;
  std::string ladezeiten_;  // the loading steps and their times, for the start line
  Routen routen_;
  std::mutex stopp_m_;  // guards server_ and gestoppt_
  bool gestoppt_ = false;
  std::unique_ptr<Server> server_;
};

}  // namespace kelvo::service

extern "C" {
// Interface version of the entry points below; a host refuses a service
// library that reports another one.
int kelvo_backend_version(void);
// Loads the start-up state and serves on `port` until kelvo_backend_stoppen
// is called. `hier` is the folder of the pages and the logo (the resource
// folder when null or empty). Returns 0 after an orderly stop, 1 after an
// error whose text is put into `fehler` (at most `fehler_len` bytes).
int kelvo_backend_starten(int port, int eigenes_programm, const char* hier, char* fehler,
                          int fehler_len);
// Stops the running service, also one still loading (it then does not
// serve); kelvo_backend_starten then returns.
void kelvo_backend_stoppen(void);
}
