#include "service/backend.h"

#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include "base/meldung.h"
#include "base/plattform.h"
#include "base/text.h"
#include "konfig/einstellungen.h"
#include "online/klienten.h"
#include "quellen/programme.h"
#include "service/dienste.h"
#include "service/server.h"
#include "update/update.h"

namespace fs = std::filesystem;

namespace kelvo::service {
void Zustand::orte_neu() {
  orte.setzen(konfig::finde_bibliotheken(quellen::programme(), umfeld.umgebung, einstellungen.conf,
                                         einstellungen.heim));
}

Backend::Backend(BackendOptionen o) : o_(std::move(o)) {
  z_.port = o_.port;
  registriere_routen();
}

Backend::~Backend() = default;

void Backend::lade() {
  // 1. The settings, resolved once: the learned database, the configuration,
  // the libraries in use (the environment's, the configuration's, else the
  // locator's), the hosts.
  const konfig::Umgebung umgebung = konfig::prozess_umgebung();
  z_.einstellungen = quellen::einstellungen(umgebung);
  konfig::Einstellungen& e = z_.einstellungen;
  // 2. The folder of pages and logo; the Last.fm key beside them counts
  // before the one among the delivered files.
  z_.hier = o_.hier.empty() ? e.ressourcen : o_.hier;
  // Copies of the configuration left by a save that a crash cut off.
  konfig::raeume_conf_reste(e.conf);
  e.lastfm_key = konfig::lastfm_schluessel(umgebung, {z_.hier, e.ressourcen});
  z_.umfeld = sync::Umfeld::aus(e, umgebung);
  z_.orte.setzen(e.bibliotheken);
  z_.programme = quellen::programmleser([orte = &z_.orte] { return orte->holen(); }, e.hosts);
  std::cout << quellen::fundzeile(e.bibliotheken) << std::endl;
  online::setze_netz(online::Netz::aus(e));

  // 3. The engine with the real sources.
  erstelle_motor(z_);

  // The time of each loading step goes into the start line.
  using Uhr = std::chrono::steady_clock;
  auto ms_seit = [](Uhr::time_point t) {
    return std::to_string(
               std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - t).count()) +
           " ms";
  };

  // 5. and 6. beside 4: the catalogues and the library list go through the
  // learned database, the memories read only the programs' own files.
  std::string katalog_zeiten;
  auto kataloge = std::async(std::launch::async, [&] {
    // 5. The found programs' catalogues, the DJ's folders.
    auto t = Uhr::now();
    lade_kataloge(z_);
    katalog_zeiten = "Kataloge " + ms_seit(t);
    // 6. The library list. Without the learned database or its catalogue
    // table the service still starts, with an empty library.
    t = Uhr::now();
    try {
      z_.bib.setzen(engine::lade_bibliothek(z_.einstellungen.db));
    } catch (const std::exception& e) {
      melde("Bibliothek leer gestartet", e.what());
      z_.bib.setzen(engine::Bibliothek{});
    }
    katalog_zeiten += ", Bibliothek " + ms_seit(t);
    // The caches that do not need the memories, while they are still read.
    t = Uhr::now();
    bereite_vor(z_);
    katalog_zeiten += ", Caches " + ms_seit(t);
  });

  // 4. The found programs' transition memories; the collective one later.
  const auto t = Uhr::now();
  lade_gedaechtnisse(z_);
  ladezeiten_ = "Gedaechtnisse " + ms_seit(t);
  // Meanwhile a share of the caches' work.
  bereite_vor(z_, /*nur_dateien=*/true);
  kataloge.get();
  ladezeiten_ += ", daneben " + katalog_zeiten;

  // 7. Played counts and the refresh thread.
  starte_auffrischen(z_);
  // 8. What the scan derives from the library and the played counts, and a
  // first /jetzt and /fuer, so the first requests find everything ready.
  const auto t_w = Uhr::now();
  waerme(z_);
  ladezeiten_ += ", Aufwaermen " + ms_seit(t_w);
#ifdef __GLIBC__
  // Reading the histories and the catalogue left much freed memory behind;
  // give it back before serving for hours.
  malloc_trim(0);
#endif
}

void Backend::serve() {
  {
    std::lock_guard<std::mutex> l(stopp_m_);
    if (gestoppt_) return;  // Ctrl+C while loading
  }
  std::cout << "Kelvo Backend :" << o_.port << "  Gedaechtnis "
            << z_.gedaechtnis.holen()->gesamt.size() << " \u00b7 Bibliothek "
            << z_.bib.holen()->size() << "  (geladen: " << ladezeiten_ << ")" << std::endl;
  // 9. The collective memory arrives in the background; nobody waits for it.
  starte_gemeinsam(z_);
  // 10. Bind the port; a freshly installed logic bundle has come up, so its
  // crash latch is disarmed. 11. Serve.
  Server* server = nullptr;
  {
    std::lock_guard<std::mutex> l(stopp_m_);
    if (gestoppt_) return;
    server_ = std::make_unique<Server>(routen_, o_.port);
    server_->binde();
    server = server_.get();
  }
  update::marke_weg(z_.einstellungen.datenordner);
  server->lausche();
}

void Backend::stoppe() {
  std::lock_guard<std::mutex> l(stopp_m_);
  gestoppt_ = true;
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
