// The engine's part of the service: its start-up steps (memories, catalogues,
// played counts), the refresh thread, the collective loader, and the routes
// /jetzt, /fuer, /suche, /tonarten, /lernstand, /katalog_neu.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/http.h"
#include "base/meldung.h"
#include "base/plattform.h"
#include "base/text.h"
#include "engine/lernlog.h"
#include "konfig/konfig.h"
#include "serato/bibliothek.h"
#include "serato/sessions.h"
#include "service/aussenwelt.h"
#include "service/dienste.h"

namespace fs = std::filesystem;

namespace kelvo::service {
namespace {

// The catalogue steps of the found programs whose analysed titles grow while
// the DJ plays (djay's analysis without online lookups, Mixxx's library);
// their summary lines go to standard output here as well.
void katalog_neu(const Zustand& z) {
  for (const quellen::Programmleser& q : z.programme)
    if (q.programm().katalog_auf_anfrage) q.katalog(z.einstellungen.db, std::cout);
}

engine::Bibliothek bibliothek_laden(const std::string& db_pfad) {
  return engine::lade_bibliothek(db_pfad);
}

}  // namespace

void erstelle_motor(Zustand& z) {
  z.motor = std::make_unique<engine::Motor>(z.einstellungen.db, echte_aussenwelt(z));
}

namespace {

// The memories of every program merged in their order, published with the
// played counts derived from them (shared, not copied). When only one
// program's memory has entries (the usual case), that memory is the sum: it
// is moved into the published memory instead of copied, and its slot stays
// empty (Zustand::gedaechtnis_im_speicher).
void veroeffentliche_gedaechtnis(Zustand& z) {
  std::vector<const keys::Gedaechtnis*> teile;
  std::optional<std::size_t> einzig;
  int mit_eintraegen = 0;
  for (std::size_t i = 0; i < z.gedaechtnisse.size(); ++i) {
    const keys::Gedaechtnis& g = z.gedaechtnisse[i];
    teile.push_back(&g);
    if (!g.gesamt.empty() || !g.folgt.empty()) {
      einzig = i;
      ++mit_eintraegen;
    }
  }
  keys::Gedaechtnis summe;
  z.gedaechtnis_im_speicher.reset();
  if (mit_eintraegen == 1) {
    // A memory's follower lists hold each key once, so the sum of one part
    // is the part with its lists in count order.
    summe = std::move(z.gedaechtnisse[*einzig]);
    z.gedaechtnisse[*einzig] = keys::Gedaechtnis{};
    keys::sortiere_folger(summe);
    z.gedaechtnis_im_speicher = einzig;
  } else {
    summe = engine::merge_gedaechtnis(teile);
  }
  auto neu = std::make_shared<const engine::Gedaechtnisbild>(engine::als_bild(std::move(summe)));
  z.gedaechtnis.setzen(neu);
  z.gespielt_nk.setzen(std::shared_ptr<const engine::GespieltNk>(neu, &neu->gespielt));
}

}  // namespace

namespace {
// The signature of the database a growing memory follows (that of nothing
// for a program that was not found); none for a memory that does not grow.
std::optional<Signatur> gedaechtnis_signatur(const quellen::Programmleser& q) {
  if (!q.programm().gedaechtnis_waechst) return std::nullopt;
  const auto pfad = q.pfad();
  return pfad ? signatur(*pfad) : Signatur{};
}
}  // namespace

void lade_gedaechtnisse(Zustand& z) {
  z.gedaechtnisse.assign(z.programme.size(), keys::Gedaechtnis{});
  z.gedaechtnis_sig.assign(z.programme.size(), std::nullopt);
  for (std::size_t i = 0; i < z.programme.size(); ++i) {
    try {
      z.gedaechtnis_sig[i] = gedaechtnis_signatur(z.programme[i]);
      z.gedaechtnisse[i] = z.programme[i].gedaechtnis();
    } catch (const std::exception& e) {
      z.gedaechtnis_sig[i].reset();
      melde(z.programme[i].name() + "-Gedaechtnis uebersprungen", e.what());
    }
  }
  veroeffentliche_gedaechtnis(z);
  // The collective memory arrives later from its loader.
  z.gemeinsam->setzen(engine::Gemeinsam{});
}

void lade_kataloge(Zustand& z) {
  for (const quellen::Programmleser& q : z.programme) {
    try {
      q.katalog(z.einstellungen.db, std::cout);
    } catch (const std::exception& e) {
      melde(q.name() + "-Katalog uebersprungen", e.what());
    }
  }
  // The DJ's own folders.
  for (const auto& ordner : extra_ordner(z.einstellungen.conf)) {
    try {
      // A slow or huge folder holds the start for 20 s at most; the rest
      // comes at the next start or with "Katalog aktualisieren".
      const auto r =
          serato::ordner_katalog(ordner, z.einstellungen.db, 30000, std::chrono::seconds(20));
      if (r.unvollstaendig) melde("Ordner-Katalog unvollstaendig", ordner);
    } catch (const std::exception& e) {
      melde("Ordner-Katalog uebersprungen", ordner + ": " + e.what());
    }
  }
}

bool frische_auf(Zustand& z) {
  try {
    // Only what changed since the last look is read again: a growing memory
    // when its database's signature changed (one without a database at
    // every pass), the energy levels when djay's or the learned database
    // changed. The signatures first; the memories are copied only then.
    std::vector<std::optional<Signatur>> sig = z.gedaechtnis_sig;
    sig.resize(z.programme.size());
    std::vector<std::size_t> neu_lesen;
    for (std::size_t i = 0; i < z.programme.size(); ++i) {
      if (!z.programme[i].programm().gedaechtnis_waechst) continue;
      std::optional<Signatur> jetzt = gedaechtnis_signatur(z.programme[i]);
      if (jetzt && sig[i] && *jetzt == *sig[i]) continue;
      sig[i] = jetzt;
      neu_lesen.push_back(i);
    }
    const Signatur lern = signatur(z.einstellungen.db);
    const bool lern_geaendert = !z.lern_sig || !(*z.lern_sig == lern);
    if (neu_lesen.empty() && !lern_geaendert) return false;
    if (!neu_lesen.empty()) {
      std::vector<keys::Gedaechtnis> neu = z.gedaechtnisse;
      neu.resize(z.programme.size());
      // The memory kept only in the published one, unless it is read anew.
      if (const auto im = z.gedaechtnis_im_speicher;
          im && *im < neu.size() &&
          std::find(neu_lesen.begin(), neu_lesen.end(), *im) == neu_lesen.end())
        neu[*im] = static_cast<const keys::Gedaechtnis&>(*z.gedaechtnis.holen());
      for (std::size_t i : neu_lesen) neu[i] = z.programme[i].gedaechtnis();
      z.gedaechtnisse = std::move(neu);
      veroeffentliche_gedaechtnis(z);
    }
    z.gedaechtnis_sig = std::move(sig);
    z.lern_sig = lern;
    if (z.motor) z.motor->verwerfe_energie();
    return true;
  } catch (const std::exception& e) {
    // The previous memory stays; the next pass reads again.
    melde("Auffrischen uebersprungen", e.what());
    return false;
  }
}

void starte_auffrischen(Zustand& z) {
  // The learned database as the loading left it (the catalogue steps write
  // to it beside the memories).
  z.lern_sig = signatur(z.einstellungen.db);
  // The played counts, derived with the memory (shared, not copied).
  auto speicher = z.gedaechtnis.holen();
  z.gespielt_nk.setzen(std::shared_ptr<const engine::GespieltNk>(speicher, &speicher->gespielt));
  // The refresh thread: the first pass one interval after start.
  const double sek = z.einstellungen.auffrischen_s;
  const auto intervall = std::chrono::milliseconds(static_cast<long>(sek * 1000));
  z.auffrischer = std::jthread([&z, intervall](std::stop_token halt) {
    while (true) {
      {
        std::unique_lock<std::mutex> l(z.weck_lock);
        z.weck.wait_for(l, halt, intervall, [] { return false; });
      }
      if (halt.stop_requested()) return;
      // What a change dropped is built again here, not by the next request.
      if (frische_auf(z)) waerme(z, halt);
    }
  });
}

void gemeinsam_laden(const sync::Umfeld& umfeld, double timeout_s,
                     Veroeffentlicht<engine::Gemeinsam>& ziel) {
  const std::string& db_pfad = umfeld.db;
  const fs::path ordner = fs::path(db_pfad).parent_path();
  const fs::path cache = (ordner.empty() ? fs::path(".") : ordner) / "gemeinsam.json";
  std::optional<Json> daten;
  try {
    konfig::Konfig k = konfig::lade_conf(umfeld.conf);
    if (auto token = k.gesetzt("verdano", "token")) {
      HttpAntwort a =
          pruefe_status(http_get(umfeld.basis_url(k) + "/api/?route=dj-sessions/collective",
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
      } catch (const std::exception& e) {
        melde("Gemeinsam-Cache nicht gespeichert", e.what());
      }
    }
  } catch (const std::exception& e) {
    melde("Gemeinsam-Abfrage uebersprungen", e.what());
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
    } catch (const std::exception& e) {
      melde("Gemeinsam-Cache uebersprungen", e.what());
      daten.reset();
    }
  }
  engine::Gemeinsam neu = daten ? engine::gemeinsam_aus_json(*daten) : engine::Gemeinsam{};
  // Nothing new leaves the published object in place, so the lists kept
  // for the first polls stay valid.
  if (neu.empty() && ziel.holen() && ziel.holen()->empty()) return;
  ziel.setzen(std::move(neu));
}

void starte_gemeinsam(Zustand& z) {
  const double timeout = z.einstellungen.gemeinsam_timeout_s;
  std::thread([ziel = z.gemeinsam, umfeld = z.umfeld, timeout] {
    try {
      gemeinsam_laden(umfeld, timeout, *ziel);
    } catch (const std::exception& e) {
      melde("Gemeinsam uebersprungen", e.what());
    }
  }).detach();
}

bool waerme(Zustand& z, std::stop_token halt) {
  if (!z.motor) return false;
  try {
    const engine::Stand s = z.stand();
    z.motor->jetzt_text(s, std::nullopt);
    if (halt.stop_requested()) return false;
    if (s.bib && !s.bib->empty())
      z.motor->fuer_titel(s, s.bib->front().artist, s.bib->front().title, std::nullopt);
    return true;
  } catch (const std::exception& e) {
    // The next request builds what is missing and reports the same cause.
    melde("Aufwaermen uebersprungen", e.what());
    return false;
  }
}

void bereite_vor(Zustand& z, bool nur_dateien) {
  if (!z.motor) return;
  try {
    if (nur_dateien)
      z.motor->vorbereite_dateien();
    else
      z.motor->vorbereite(z.bib.holen());
  } catch (const std::exception& e) {
    melde("Vorbereiten uebersprungen", e.what());
  }
}

void registriere_engine(Routen& r, Zustand& z) {
  auto motor = [&z]() -> engine::Motor& {
    if (!z.motor) throw std::runtime_error("Dienst nicht geladen");
    return *z.motor;
  };

  r.get("/jetzt", [&z, motor](const Anfrage& a) {
    return Antwort{200, motor().jetzt_text(z.stand(), a.param.genre_wahl()), "application/json"};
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

  // The library by Camelot key for the key wheel; read-only.
  r.get("/tonarten", [&z](const Anfrage& a) {
    return Antwort::json(engine::tonarten_bibliothek(*z.bib.holen(), a.param.text("key")));
  });

  r.get("/lernstand", [&z](const Anfrage&) {
    const konfig::Einstellungen& e = z.einstellungen;
    return Antwort::json(engine::lernstand(engine::lernstand_pfad(e.plattform, e.heim, e.appdata)));
  });

  r.get("/katalog_neu", [&z](const Anfrage&) {
    const std::size_t vorher = z.bib.holen()->size();
    Json j;
    try {
      katalog_neu(z);
      auto neu = std::make_shared<const engine::Bibliothek>(bibliothek_laden(z.einstellungen.db));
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
