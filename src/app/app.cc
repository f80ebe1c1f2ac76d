#include "app/app.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/fenster.h"
#include "base/meldung.h"
#include "base/plattform.h"
#include "base/text.h"
#include "konfig/finden.h"
#include "konfig/konfig.h"
#include "quellen/programme.h"
#include "sync/upload.h"
#include "update/dienst.h"
#include "update/update.h"

namespace fs = std::filesystem;

namespace kelvo::app {
namespace {

bool verbinde(int port, int timeout_ms) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  int rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      ok = err == 0;
    }
  }
  ::close(s);
  return ok;
}

[[noreturn]] void beenden(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Background threads (service, requests) do not hold the process.
  ::_exit(status);
}

}  // namespace

std::string vorbereiten(const konfig::Einstellungen& e) {
  const fs::path db = e.db;
  const fs::path vorlage = fs::path(e.ressourcen) / "kelvo_spielhistorie_leer.db";
  std::error_code ec;
  if (!fs::exists(db, ec) && fs::is_regular_file(vorlage, ec)) {
    if (fs::copy_file(vorlage, db, fs::copy_options::none, ec))
      fs::permissions(db, fs::status(vorlage).permissions(), fs::perm_options::replace, ec);
  }
  return db.string();
}

bool warte_port(int port, double sek) {
  using Uhr = std::chrono::steady_clock;
  const auto frist = Uhr::now() + std::chrono::milliseconds(static_cast<long>(sek * 1000));
  while (Uhr::now() < frist) {
    if (verbinde(port, 500)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

int app_main(int, char**) {
  // 1. The web view must be loadable before anything else happens.
  std::string fehler;
  if (!lade_fenstermodul(fehler)) {
    std::cerr << "Kelvo Dovar braucht WebKitGTK 4.1 fuer sein Fenster (" << fehler
              << ").\nInstallieren mit: sudo apt-get install libwebkit2gtk-4.1-0" << std::endl;
    return 1;
  }

  // 2. The settings: data folder, learned database, configuration, port.
  // The service resolves the same ones when it loads.
  const konfig::Umgebung umgebung = konfig::prozess_umgebung();
  const konfig::Einstellungen e = quellen::einstellungen(umgebung, {.bibliotheken = false});
  {
    std::error_code ec;
    fs::create_directories(e.datenordner, ec);
    if (ec) {
      std::cerr << fs::filesystem_error("Datenordner nicht anlegbar", e.datenordner, ec).what()
                << std::endl;
      return 1;
    }
  }

  // 3. Self-update: a fresher logic bundle, or the delivered one.
  const update::UpdateOrte update_orte = update::UpdateOrte::aus(e);
  std::optional<std::string> frisch;
  try {
    frisch = update::code_holen(update_orte);
  } catch (const std::exception& ex) {
    melde("Update uebersprungen", ex.what());
  }

  // 4. The learned database, from the template on the first start.
  vorbereiten(e);

  // 5. The service on a background thread that does not hold the process.
  const int port = e.port;
  std::thread([port, frisch, update_orte, ressourcen = e.ressourcen] {
    std::string fehler;
    std::optional<update::Dienst> dienst;
    std::string hier = ressourcen;
    if (frisch) {
      dienst =
          update::lade_dienst((fs::path(*frisch) / update::hauptdatei_name()).string(), fehler);
      if (dienst)
        hier = *frisch;
      else
        update::verwirf_code(update_orte);
    }
    if (!dienst) dienst = update::lade_dienst(update::mitgelieferter_dienst(), fehler);
    if (!dienst) {
      std::cerr << "Backend-Fehler: " << fehler << std::endl;
      return;
    }
    char text[1024] = {0};
    if (dienst->starten(port, 0, hier.c_str(), text, sizeof text) != 0)
      std::cerr << "Backend-Fehler: " << text << std::endl;
  }).detach();

  // 6. Wait for the port; the window opens either way.
  warte_port(port);

  // 7. The delayed history upload (6 s later, only with a stored token).
  sync::starte_auto_upload(sync::Umfeld::aus(e, umgebung));

  // 8. The window, until the DJ closes it.
  FensterOptionen o;
  o.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (zeige_fenster(o) == FensterErgebnis::keine_anzeige) {
    std::cerr << "Keine Anzeige gefunden: Kelvo Dovar laeuft ohne Fenster.\n"
              << "Oeffne " << o.url << " im Browser. Strg+C beendet." << std::endl;
    for (;;) ::pause();  // Ctrl+C ends the process
  }
  beenden(0);
}

}  // namespace kelvo::app
