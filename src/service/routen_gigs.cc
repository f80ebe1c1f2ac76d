// Routes /auftraege, /auftrag, /partyplan, /partyplan_export.
#include <exception>

#include "base/meldung.h"
#include "engine/energie.h"
#include "gigs/auftrag.h"
#include "gigs/export.h"
#include "gigs/oeffner.h"
#include "gigs/partyplan.h"
#include "service/dienste.h"

namespace kelvo::service {
namespace {

// The engine bundle of one request: the library list published right now,
// the learned database's loaders and the running djay session.
gigs::PartyplanDeps deps(Zustand& z) {
  // Built anew for each request, so a library list published by /katalog_neu reaches the next plan
  // without a restart.
  gigs::PartyplanDeps d = gigs::grund_deps(z.einstellungen.db, z.bib.holen());
  d.heim = z.einstellungen.heim;
  const std::string db = z.einstellungen.db;
  // The loaders own a copy of the path, because they are called after deps has returned, when a
  // reference to the local `db` would dangle.
  d.lade_online_info = [db] { return engine::lade_online_info(db); };
  d.lade_anlass = [db] { return engine::lade_anlass(db); };
  d.lade_tags = [db] { return engine::lade_tags(db); };
  d.session_gespielt = [&z]() -> gigs::Schluessel {
    // Without an engine, or when reading the session fails, the caller gets an empty set, as if
    // nothing had been played; a failure is reported but does not fail the request.
    try {
      return z.motor ? z.motor->session_gespielt() : gigs::Schluessel{};
    } catch (const std::exception& e) {
      melde("djay-Session uebersprungen", e.what());
      return {};
    }
  };
  return d;
}

}  // namespace

void registriere_gigs(Routen& r, Zustand& z) {
  r.get("/auftraege", [&z](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["auftraege"] = gigs::auftraege_liste(z.einstellungen.db);
    return Antwort::json(j);
  });
  r.get("/auftrag", [&z](const Anfrage& a) {
    return Antwort::json(gigs::auftrag_analyse(deps(z), a.param.id()));
  });
  r.get("/partyplan",
        [&z](const Anfrage& a) { return Antwort::json(gigs::partyplan(deps(z), a.param.id())); });
  r.get("/partyplan_export", [&z](const Anfrage& a) {
    // The opener is handed in as a function, so this route itself never opens a folder; that is
    // left to the export code.
    return Antwort::json(gigs::partyplan_export(deps(z), a.param.id(), gigs::ordner_oeffnen));
  });
}

}  // namespace kelvo::service
