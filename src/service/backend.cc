#include "service/backend.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "konfig/finden.h"
#include "update/update.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "service/dienste.h"
#include "service/server.h"
#include "konfig/konfig.h"

namespace fs = std::filesystem;

namespace kelvo::service {
namespace {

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
      if (auto k = lies_datei((fs::path(z_.hier) / "lastfm.key").string()))
        setze_umgebung("LASTFM_KEY", trim(utf8_ohne_fehler(*k)));
    } catch (const std::exception&) {
    }
  }

  // 3. The learned database.
  std::string db = stabiler_db(z_.hier);
  if (!umgebung("KELVO_DB")) setze_umgebung("KELVO_DB", db);
  z_.db_pfad = *umgebung("KELVO_DB");
  erstelle_motor(z_);

  // 7.-9. Transition memories of Serato and djay; the collective one later.
  lade_gedaechtnisse(z_);

  // 10. Locate the libraries; a value set before wins when it exists.
  try {
    auto [serato, djay] = konfig::finde_alles(umgebung_gesetzt("SERATO_DIR"),
                                           umgebung_gesetzt("DJAY_DB"));
    if (serato) setze_umgebung("SERATO_DIR", *serato);
    if (djay) setze_umgebung("DJAY_DB", *djay);
  } catch (const std::exception&) {
  }

  // 11.-12. Titles djay has analysed, Serato's library, the DJ's folders.
  lade_kataloge(z_);

  // 13. The library list. Without the learned database or its catalogue
  // table the service still starts, with an empty library.
  try {
    z_.bib.setzen(engine::lade_bibliothek(z_.db_pfad));
  } catch (const std::exception& e) {
    std::cerr << "Bibliothek leer gestartet: " << e.what() << std::endl;
    z_.bib.setzen(engine::Bibliothek{});
  }

  // 14.-15. Played counts and the refresh thread.
  starte_auffrischen(z_);
}

void Backend::serve() {
  std::cout << "Kelvo Backend :" << o_.port << "  Gedaechtnis "
            << z_.gedaechtnis.holen()->gesamt.size() << " \u00b7 Bibliothek "
            << z_.bib.holen()->size() << std::endl;
  // The collective memory arrives in the background; nobody waits for it.
  starte_gemeinsam(z_);
  server_ = std::make_unique<Server>(routen_, o_.port);
  server_->binde();
  // The port is bound: a freshly installed logic bundle has come up.
  update::marke_weg();
  server_->lausche();
}

void Backend::stoppe() {
  if (server_) server_->stoppe();
}

void Backend::registriere_routen() {
  registriere_basis(routen_, z_);
  registriere_engine(routen_, z_);
  registriere_sync(routen_, z_);
  registriere_online(routen_, z_);
  registriere_tags(routen_, z_);
  registriere_gigs(routen_, z_);
}

}  // namespace kelvo::service
