// Routes /playlists, /vorlage_lernen: the template editor's data.
#include <exception>
#include <iostream>

#include "base/meldung.h"
#include "service/dienste.h"
#include "tags/vorlagen.h"

namespace kelvo::service {
namespace {

Json als_json(const std::vector<std::string>& tags) {
  Json j = Json::array();
  for (const auto& t : tags) j.push_back(t);
  return j;
}

// Where a harvest started from the service reads and writes: the libraries
// in use and the service's own learned database.
tags::Orte orte(const Zustand& z) {
  const auto b = z.orte.holen();
  return tags::Orte{*b, z.einstellungen.db};
}

}  // namespace

void registriere_tags(Routen& r, Zustand& z) {
  r.get("/playlists", [&z](const Anfrage& a) {
    Json liste = Json::array();
    for (const auto& p :
         tags::djay_playlists(a.param.text("q"), 40, z.orte.holen()->pfad("djay"))) {
      Json e;
      e["id"] = p.id;
      e["name"] = p.name;
      e["anzahl"] = p.anzahl;
      e["auto"] = {{"region", als_json(p.autom.regionen)},
                   {"phase", als_json(p.autom.phasen)},
                   {"stimmung", als_json(p.autom.stimmungen)},
                   {"anlass", als_json(p.autom.anlaesse)}};
      liste.push_back(std::move(e));
    }
    Json j;
    j["ok"] = true;
    j["playlists"] = std::move(liste);
    return Antwort::json(j);
  });

  r.get("/vorlage_lernen", [&z](const Anfrage& a) {
    // djay's playlist identifier is a text, not one of the numeric ids.
    const std::string id = a.param.text("id");
    if (id.empty()) return Antwort::fehler_json("keine Playlist gewaehlt");
    long anzahl = 0;
    try {
      anzahl = tags::lerne_vorlage(id, a.param.text("name"), a.param.liste("region"),
                                   a.param.liste("phase"), a.param.liste("anlass"),
                                   a.param.liste("stimmung"), orte(z), std::cout);
    } catch (const std::exception& e) {
      // The template may be stored already; it takes effect at the next
      // harvest that succeeds. The page learns why this one failed.
      melde("Vorlage", e.what());
      return Antwort::fehler_json(ohne_pfade(e.what()));
    }
    Json j;
    j["ok"] = true;
    j["anzahl"] = anzahl;
    return Antwort::json(j);
  });
}

}  // namespace kelvo::service
