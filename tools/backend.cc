// backend — the local service on its own: `backend [PORT]` (default 8765).
//
// A thin host: it fetches a fresher logic bundle unless the app already did
// (KELVO_CODE_BEREIT), loads the service library from it or the one
// delivered beside this program, and serves until Ctrl+C.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "base/plattform.h"
#include "konfig/einstellungen.h"
#include "quellen/programme.h"
#include "update/dienst.h"
#include "update/update.h"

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

  const kelvo::konfig::Einstellungen e =
      kelvo::quellen::einstellungen(kelvo::konfig::prozess_umgebung(), {.bibliotheken = false});
  const kelvo::update::UpdateOrte update_orte = kelvo::update::UpdateOrte::aus(e);
  std::optional<std::string> frisch;
  if (!e.code_bereit) frisch = kelvo::update::code_holen(update_orte);
  std::string fehler;
  std::optional<kelvo::update::Dienst> dienst;
  std::string hier = e.ressourcen;
  if (frisch) {
    dienst = kelvo::update::lade_dienst(
        (std::filesystem::path(*frisch) / kelvo::update::hauptdatei_name()).string(), fehler);
    if (dienst)
      hier = *frisch;
    else
      kelvo::update::verwirf_code(update_orte);
  }
  if (!dienst) dienst = kelvo::update::lade_dienst(kelvo::update::mitgelieferter_dienst(), fehler);
  if (!dienst) {
    std::cerr << "Backend-Fehler: " << fehler << std::endl;
    return 1;
  }
  std::thread([stoppen = dienst->stoppen, signale] {
    int sig = 0;
    sigwait(&signale, &sig);
    stoppen();
  }).detach();
  char text[1024] = {0};
  if (dienst->starten(port, 1, hier.c_str(), text, sizeof text) != 0) {
    std::cerr << "Backend-Fehler: " << text << std::endl;
    return 1;
  }
  std::cout << "\nBackend beendet." << std::endl;
  return 0;
}
