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

#include "update/dienst.h"
#include "app/fenster.h"
#include "update/update.h"
#include "konfig/finden.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "konfig/konfig.h"
#include "sync/upload.h"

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

int port_einstellung() {
  // The app's service always listens on 8765; KELVO_PORT lets tests run
  // several apps side by side.
  if (auto p = umgebung_gesetzt("KELVO_PORT")) {
    int v = std::atoi(p->c_str());
    if (v > 0 && v < 65536) return v;
  }
  return 8765;
}

[[noreturn]] void beenden(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Background threads (service, requests) do not hold the process.
  ::_exit(status);
}

}  // namespace

std::string vorbereiten(const std::string& datenordner, const std::string& ressourcen) {
  const fs::path db = fs::path(datenordner) / "kelvo_spielhistorie.db";
  const fs::path vorlage = fs::path(ressourcen) / "kelvo_spielhistorie_leer.db";
  std::error_code ec;
  if (!fs::exists(db, ec) && fs::is_regular_file(vorlage, ec)) {
    if (fs::copy_file(vorlage, db, fs::copy_options::none, ec))
      fs::permissions(db, fs::status(vorlage).permissions(), fs::perm_options::replace, ec);
  }
  setze_umgebung("KELVO_DB", db.string());

  if (!umgebung_gesetzt("LASTFM_KEY")) {
    std::ifstream in(fs::path(ressourcen) / "lastfm.key", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (!in.bad()) setze_umgebung("LASTFM_KEY", trim(utf8_ohne_fehler(s.str())));
    }
  }

  try {
    konfig::Konfig k = konfig::lade_conf();
    auto [serato, djay] = konfig::finde_alles(k.gesetzt("bibliothek", "serato_ordner"),
                                      k.gesetzt("bibliothek", "djay_db"));
    if (serato) setze_umgebung("SERATO_DIR", *serato);
    if (djay) setze_umgebung("DJAY_DB", *djay);
  } catch (const std::exception&) {
    // The library variables keep what the process inherited.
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
    std::cerr << "Kelvo Dovar braucht WebKitGTK 4.1 fuer sein Fenster ("
              << fehler << ").\nInstallieren mit: sudo apt-get install libwebkit2gtk-4.1-0"
              << std::endl;
    return 1;
  }

  // 2. Self-update: a fresher logic bundle, or the delivered one.
  std::optional<std::string> frisch;
  try {
    frisch = update::code_holen();
    setze_umgebung("KELVO_CODE_BEREIT", "1");
  } catch (const std::exception&) {
  }

  // 3. Data folder, database, key, library paths.
  std::string ordner;
  try {
    ordner = datenordner();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  vorbereiten(ordner, ressourcenordner());

  // 4. The service on a background thread that does not hold the process.
  const int port = port_einstellung();
  std::thread([port, frisch] {
    std::string fehler;
    std::optional<update::Dienst> dienst;
    std::string hier = ressourcenordner();
    if (frisch) {
      dienst = update::lade_dienst((fs::path(*frisch) / update::hauptdatei_name()).string(), fehler);
      if (dienst)
        hier = *frisch;
      else
        update::verwirf_code();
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

  // 5. Wait for the port; the window opens either way.
  warte_port(port);

  // 6. The delayed history upload (6 s later, only with a stored token).
  sync::starte_auto_upload();

  // 7. The window, until the DJ closes it.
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
