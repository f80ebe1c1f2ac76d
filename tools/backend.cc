// backend — the local service on its own: `backend [PORT]` (default 8765).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "service/backend.h"

int main(int argc, char** argv) {
  int port = 8765;
  if (argc > 1) {
    char* ende = nullptr;
    long p = std::strtol(argv[1], &ende, 10);
    if (!*argv[1] || *ende || p <= 0 || p > 65535) {
      std::cerr << "Ungueltiger Port: " << argv[1] << std::endl;
      return 2;
    }
    port = static_cast<int>(p);
  }
  // Ctrl+C ends the service in order: a thread waits for the signal.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);

  kelvo::service::BackendOptionen o;
  o.port = port;
  o.eigenes_programm = true;
  kelvo::service::Backend backend(o);
  try {
    backend.lade();
  } catch (const std::exception& e) {
    std::cerr << "Backend-Fehler: " << e.what() << std::endl;
    return 1;
  }
  std::thread([&backend, signale] {
    int sig = 0;
    sigwait(&signale, &sig);
    backend.stoppe();
  }).detach();
  try {
    backend.serve();
  } catch (const std::exception& e) {
    std::cerr << "Backend-Fehler: " << e.what() << std::endl;
    return 1;
  }
  std::cout << "\nBackend beendet." << std::endl;
  return 0;
}
