#include "service/backend.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/finden.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "service/server.h"
#include "sync/konfig.h"

namespace fs = std::filesystem;

namespace kelvo::service {
namespace {

std::optional<std::string> lies_datei(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Lesefehler: " + p.string());
  return s.str();
}

// Default database path: kelvo_spielhistorie.db in the data folder (created
// by this computation), or in the service's own folder when the data folder
// cannot be created.
std::string stabiler_db(const std::string& hier) {
  try {
    return (fs::path(datenordner()) / "kelvo_spielhistorie.db").string();
  } catch (const std::exception&) {
    return (fs::path(hier) / "kelvo_spielhistorie.db").string();
  }
}

// Setup is finished when a token is stored and the setup assistant was
// completed once; any error counts as finished, so a broken configuration
// never locks the DJ out of the live page.
bool eingerichtet() {
  try {
    sync::Konfig k = sync::lade_conf();
    return k.gesetzt("verdano", "token").has_value() &&
           k.gesetzt("app", "setup_done").value_or("") == "1";
  } catch (const std::exception&) {
    return true;
  }
}

std::vector<std::string> extra_ordner() {
  try {
    sync::Konfig k = sync::lade_conf();
    std::vector<std::string> out;
    std::istringstream zeilen(k.wert("bibliothek", "extra_ordner").value_or(""));
    std::string z;
    while (std::getline(zeilen, z)) {
      z = trim(z);
      if (!z.empty()) out.push_back(z);
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

Backend::Backend(BackendOptionen o) : o_(std::move(o)) {
  z_.port = o_.port;
  registriere_routen();
}

Backend::~Backend() = default;

void Backend::lade() {
  // 1. The folder of pages and logo.
  z_.hier = o_.hier.empty() ? ressourcenordner() : o_.hier;

  // 2. The Last.fm key beside the program, unless one is set already.
  if (!umgebung_gesetzt("LASTFM_KEY")) {
    try {
      if (auto k = lies_datei(fs::path(z_.hier) / "lastfm.key"))
        setze_umgebung("LASTFM_KEY", trim(utf8_ohne_fehler(*k)));
    } catch (const std::exception&) {
    }
  }

  // 3. The learned database.
  std::string db = stabiler_db(z_.hier);
  if (!umgebung("KELVO_DB")) setze_umgebung("KELVO_DB", db);
  z_.db_pfad = *umgebung("KELVO_DB");

  // 10. Locate the libraries; a value set before wins when it exists.
  try {
    auto [serato, djay] = app::finde_alles(umgebung_gesetzt("SERATO_DIR"),
                                           umgebung_gesetzt("DJAY_DB"));
    if (serato) setze_umgebung("SERATO_DIR", *serato);
    if (djay) setze_umgebung("DJAY_DB", *djay);
  } catch (const std::exception&) {
  }

  // 13. The library list. Without the learned database or its catalogue
  // table the service still starts, with an empty library.
  try {
    z_.bib.setzen(engine::lade_bibliothek(z_.db_pfad));
  } catch (const std::exception& e) {
    std::cerr << "Bibliothek leer gestartet: " << e.what() << std::endl;
    z_.bib.setzen(engine::Bibliothek{});
  }
}

void Backend::serve() {
  std::cout << "Kelvo Backend :" << o_.port << "  Gedaechtnis "
            << z_.gedaechtnis.holen()->gesamt.size() << " \u00b7 Bibliothek "
            << z_.bib.holen()->size() << std::endl;
  server_ = std::make_unique<Server>(routen_, o_.port);
  server_->binde();
  server_->lausche();
}

void Backend::stoppe() {
  if (server_) server_->stoppe();
}

void Backend::registriere_routen() {
  routen_.get("/status", [this](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["gedaechtnis"] = z_.gedaechtnis.holen()->gesamt.size();
    j["bibliothek"] = z_.bib.holen()->size();
    return Antwort::json(j);
  });

  routen_.get("/ordner", [this](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["serato"] = umgebung("SERATO_DIR").value_or("");
    j["djay"] = umgebung("DJAY_DB").value_or("");
    j["eigene"] = extra_ordner();
    j["titel"] = z_.bib.holen()->size();
    return Antwort::json(j);
  });

  routen_.get("/logo", [this](const Anfrage&) {
    auto png = lies_datei(fs::path(z_.hier) / "ravarivuva-logo.png");
    if (!png) return Antwort::text(404, "kein Logo");
    return Antwort{200, std::move(*png), "image/png"};
  });

  routen_.get("/", [this](const Anfrage&) {
    const char* name = eingerichtet() ? "rirovizova_app.html" : "sync.html";
    auto html = lies_datei(fs::path(z_.hier) / name);
    if (!html) return Antwort::text(404, std::string(name) + " fehlt");
    return Antwort{200, std::move(*html), "text/html"};
  });

  routen_.post("/setup/fertig", [](const Anfrage&) {
    sync::aendere_conf([](sync::Konfig& k) { k.setze("app", "setup_done", "1"); });
    Json j;
    j["ok"] = true;
    return Antwort::json(j);
  });
}

}  // namespace kelvo::service

namespace {
constexpr int KELVO_BACKEND_VERSION = 1;
}

extern "C" int kelvo_backend_version(void) { return KELVO_BACKEND_VERSION; }

extern "C" int kelvo_backend_starten(int port, int eigenes_programm, char* fehler,
                                     int fehler_len) {
  try {
    kelvo::service::BackendOptionen o;
    o.port = port;
    o.eigenes_programm = eigenes_programm != 0;
    kelvo::service::Backend b(o);
    b.lade();
    b.serve();
    return 0;
  } catch (const std::exception& e) {
    if (fehler && fehler_len > 0) {
      std::snprintf(fehler, static_cast<std::size_t>(fehler_len), "%s", e.what());
    }
    return 1;
  }
}
