// The engine's part of the service: its start-up steps (memories, catalogues,
// played counts), the refresh thread, the collective loader, and the routes
// /jetzt, /fuer, /suche, /lernstand, /katalog_neu.
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/http.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "djay/bridge.h"
#include "djay/katalog_neu.h"
#include "djay/verbindung.h"
#include "serato/bibliothek.h"
#include "serato/sessions.h"
#include "service/dienste.h"
#include "service/quellen.h"
#include "konfig/konfig.h"

namespace fs = std::filesystem;

namespace kelvo::service {
namespace {

// A positive number of seconds from a test setting, else `standard`.
double sekunden_aus(const char* name, double standard) {
  auto v = umgebung_gesetzt(name);
  if (!v) return standard;
  char* ende = nullptr;
  const double d = std::strtod(v->c_str(), &ende);
  return (ende && *ende == '\0' && d > 0) ? d : standard;
}

// The catalogue run from djay's analysis without online lookups; its two
// summary lines go to standard output here as well.
void katalog_neu(const std::string& db_pfad) {
  djay::katalog_neu_main(0, nullptr, std::cout, djay::djay_standard_pfad(), db_pfad);
}

engine::Bibliothek bibliothek_laden(const std::string& db_pfad) {
  return engine::lade_bibliothek(db_pfad);
}

}  // namespace

void erstelle_motor(Zustand& z) {
  z.motor = std::make_unique<engine::Motor>(z.db_pfad, standard_quellen());
}

void lade_gedaechtnisse(Zustand& z) {
  // 7. Serato's memory, read once per start.
  try {
    z.serato_mem = serato::lade_gedaechtnis_serato();
  } catch (const std::exception&) {
    z.serato_mem = keys::Gedaechtnis{};
  }
  // 8. GESAMT and FOLGT. djay's reader gives an empty memory for a database
  // it cannot read; anything else it raises must not stop the start either.
  keys::Gedaechtnis djay;
  try {
    djay = djay::lade_gedaechtnis_djay();
  } catch (const std::exception&) {
  }
  z.gedaechtnis.setzen(engine::als_speicher(engine::merge_gedaechtnis({&djay, &z.serato_mem})));
  // 9. GEMEINSAM arrives later from the collective loader.
  z.gemeinsam->setzen(engine::Gemeinsam{});
}

void lade_kataloge(Zustand& z) {
  // 11. Titles djay has analysed.
  try {
    katalog_neu(z.db_pfad);
  } catch (const std::exception&) {
  }
  // 12. Serato's library, then the DJ's own folders.
  try {
    serato::katalog_schreiben(z.db_pfad);
    for (const auto& ordner : extra_ordner()) {
      try {
        serato::ordner_katalog(ordner, z.db_pfad);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "Serato-Katalog uebersprungen: " << e.what() << std::endl;
  }
}

void frische_auf(Zustand& z) {
  try {
    keys::Gedaechtnis djay = djay::lade_gedaechtnis_djay();
    auto neu = std::make_shared<const engine::Speicher>(
        engine::als_speicher(engine::merge_gedaechtnis({&djay, &z.serato_mem})));
    z.gedaechtnis.setzen(neu);
    z.gespielt_nk.setzen(std::shared_ptr<const engine::GespieltNk>(neu, &neu->gespielt));
    if (z.motor) z.motor->verwerfe_energie();
  } catch (const std::exception&) {
    // The previous memory stays.
  }
}

void starte_auffrischen(Zustand& z) {
  // 14. The played counts, derived with the memory (shared, not copied).
  auto speicher = z.gedaechtnis.holen();
  z.gespielt_nk.setzen(std::shared_ptr<const engine::GespieltNk>(speicher, &speicher->gespielt));
#ifdef __GLIBC__
  // Reading the histories and the catalogue left much freed memory behind;
  // give it back before serving for hours.
  malloc_trim(0);
#endif
  // 15. The refresh thread: the first pass one interval after start.
  const double sek = sekunden_aus("KELVO_AUFFRISCHEN_S", 90);
  const auto intervall = std::chrono::milliseconds(static_cast<long>(sek * 1000));
  z.auffrischer = std::jthread([&z, intervall](std::stop_token halt) {
    while (true) {
      {
        std::unique_lock<std::mutex> l(z.weck_lock);
        z.weck.wait_for(l, halt, intervall, [] { return false; });
      }
      if (halt.stop_requested()) return;
      frische_auf(z);
    }
  });
}

void gemeinsam_laden(const std::string& db_pfad, double timeout_s,
                     Veroeffentlicht<engine::Gemeinsam>& ziel) {
  const fs::path ordner = fs::path(db_pfad).parent_path();
  const fs::path cache = (ordner.empty() ? fs::path(".") : ordner) / "gemeinsam.json";
  std::optional<Json> daten;
  try {
    konfig::Konfig k = konfig::lade_conf();
    if (auto token = k.gesetzt("verdano", "token")) {
      HttpAntwort a = pruefe_status(http_get(konfig::basis_url(k) + "/api/?route=dj-sessions/collective",
                                             {{"X-Upload-Token", *token}}, timeout_s));
      daten = Json::parse(utf8_ohne_fehler(a.body));
      try {
        // Through a temporary file, so a cut write never leaves half a cache.
        const fs::path tmp = cache.string() + ".tmp";
        {
          std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
          o << json_ascii(*daten);
          if (!o) throw std::runtime_error("Schreibfehler");
        }
        fs::rename(tmp, cache);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
    daten.reset();
  }
  if (!daten) {
    try {
      std::ifstream in(cache, std::ios::binary);
      if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        daten = Json::parse(utf8_ohne_fehler(s.str()));
      }
    } catch (const std::exception&) {
      daten.reset();
    }
  }
  ziel.setzen(daten ? engine::gemeinsam_aus_json(*daten) : engine::Gemeinsam{});
}

void starte_gemeinsam(Zustand& z) {
  const double timeout = sekunden_aus("KELVO_GEMEINSAM_TIMEOUT_S", 8);
  std::thread([ziel = z.gemeinsam, db = z.db_pfad, timeout] {
    try {
      gemeinsam_laden(db, timeout, *ziel);
    } catch (const std::exception& e) {
      std::cerr << "Gemeinsam uebersprungen: " << e.what() << std::endl;
    }
  }).detach();
}

void registriere_engine(Routen& r, Zustand& z) {
  auto motor = [&z]() -> engine::Motor& {
    if (!z.motor) throw std::runtime_error("Dienst nicht geladen");
    return *z.motor;
  };

  r.get("/jetzt", [&z, motor](const Anfrage& a) {
    return Antwort::json(motor().jetzt(z.stand(), a.param.genre_wahl()));
  });

  r.get("/fuer", [&z, motor](const Anfrage& a) {
    return Antwort::json(motor().fuer_titel(z.stand(), a.param.text("artist"),
                                            a.param.text("title"), a.param.genre_wahl()));
  });

  r.get("/suche", [&z](const Anfrage& a) {
    Json j;
    j["ok"] = true;
    j["treffer"] = engine::suche_bibliothek(*z.bib.holen(), a.param.text("q"));
    return Antwort::json(j);
  });

  r.get("/lernstand", [](const Anfrage&) {
    return Antwort::json(engine::lernstand(engine::lernstand_pfad(
        diese_plattform(), heimordner(), umgebung("APPDATA").value_or(""))));
  });

  r.get("/katalog_neu", [&z](const Anfrage&) {
    const std::size_t vorher = z.bib.holen()->size();
    Json j;
    try {
      katalog_neu(z.db_pfad);
      auto neu = std::make_shared<const engine::Bibliothek>(bibliothek_laden(z.db_pfad));
      z.bib.setzen(neu);
      j["ok"] = true;
      j["neu"] = static_cast<long>(neu->size()) - static_cast<long>(vorher);
      j["bibliothek"] = neu->size();
    } catch (const std::exception& e) {
      j = Json::object();
      j["ok"] = false;
      j["fehler"] = e.what();
    }
    return Antwort::json(j);
  });
}

}  // namespace kelvo::service
