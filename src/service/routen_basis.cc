/*
 * Answers the service's basic requests (counts, folders, logo, start page, end of setup, learning
 * switch) and keeps the DJ's own folder list in the configuration file. Handlers that need the
 * program's state hold it by reference, so it must outlive the route table. They read the
 * published library and locations through holen, and adding a folder publishes a new library with
 * setzen. Changes to the folder list all go through extra_ordner_aendern, which cleans the list
 * before it is saved.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/meldung.h"
#include "base/text.h"
#include "engine/bibliothek.h"
#include "konfig/konfig.h"
#include "lernlauf/lernlauf.h"
#include "quellen/programme.h"
#include "serato/bibliothek.h"
#include "service/dienste.h"

namespace fs = std::filesystem;

namespace kelvo::service {

std::optional<std::string> lies_datei(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets only the fail state of `s`, so the result is an empty text, not none.
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Lesefehler: " + pfad);
  return s.str();
}

bool eingerichtet(const std::string& conf) {
  try {
    konfig::Konfig k = konfig::lade_conf(conf);
    return k.gesetzt("verdano", "token").has_value() &&
           k.gesetzt("app", "setup_done").value_or("") == "1";
  } catch (const std::exception& e) {
    melde("Konfiguration uebersprungen", e.what());
    // An unreadable configuration thus leads "/" to the app page instead of back into the setup.
    return true;
  }
}

namespace {

std::vector<std::string> zeilen(const std::string& wert) {
  std::vector<std::string> out;
  std::istringstream in(wert);
  std::string z;
  while (std::getline(in, z)) {
    z = trim(z);
    if (!z.empty()) out.push_back(z);
  }
  return out;
}

}  // namespace

std::vector<std::string> extra_ordner(const std::string& conf) {
  try {
    return zeilen(konfig::lade_conf(conf).wert("bibliothek", "extra_ordner").value_or(""));
  } catch (const std::exception& e) {
    melde("Konfiguration uebersprungen", e.what());
    return {};
  }
}

// The callback gets the list as stored and may leave blanks or repeats in it, as cleaning comes
// after it. With "/a" and "/b" stored, appending " /a " gives "/a", "/b" again. A configuration
// error is not caught here, unlike in extra_ordner.
std::vector<std::string> extra_ordner_aendern(
    const std::string& conf, const std::function<void(std::vector<std::string>&)>& aenderung) {
  std::vector<std::string> sauber;
  // One load-modify-save under the configuration's lock, so two requests
  // changing the list at once lose nothing.
  konfig::aendere_conf(
      [&](konfig::Konfig& k) {
        std::vector<std::string> liste = zeilen(k.wert("bibliothek", "extra_ordner").value_or(""));
        aenderung(liste);
        sauber.clear();
        for (const auto& p : liste) {
          std::string t = trim(p);
          if (!t.empty() && std::find(sauber.begin(), sauber.end(), t) == sauber.end())
            sauber.push_back(t);
        }
        std::string wert;
        // Joined by the line break at which zeilen splits the value again, with none at the end.
        for (const auto& p : sauber) wert += (wert.empty() ? "" : "\n") + p;
        k.setze("bibliothek", "extra_ordner", wert);
      },
      conf);
  return sauber;
}

std::vector<std::string> extra_ordner_setzen(const std::string& conf,
                                             const std::vector<std::string>& liste) {
  return extra_ordner_aendern(conf, [&](std::vector<std::string>& l) { l = liste; });
}

// A route text that the tables in routen.cc do not hold makes r.get or r.post throw
// std::logic_error, so a new route needs its entry there first.
void registriere_basis(Routen& r, Zustand& z) {
  r.get("/status", [&z](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["gedaechtnis"] = z.gedaechtnis.holen()->gesamt.size();
    j["bibliothek"] = z.bib.holen()->size();
    return Antwort::json(j);
  });

  // The DJ programs whose library was found or set, for the live page's
  // waiting text.
  r.get("/programme", [&z](const Anfrage&) {
    return Antwort::json(
        Json{{"ok", true}, {"gefunden", quellen::gefundene_namen(*z.orte.holen())}});
  });

  r.get("/ordner", [&z](const Anfrage&) {
    Json j;
    j["ok"] = true;
    // Held once for the whole answer, so the paths of all programs come from the same published
    // state.
    const auto orte = z.orte.holen();
    Json programme = Json::array();
    for (const konfig::DjProgramm& p : quellen::programme()) {
      const auto pfad = orte->gefunden(p.id);
      // Each path is sent twice, under the program's id and in the `programme` list, with "" for a
      // program not found. The ids share the object with "ok", "programme", "eigene" and "titel"
      // and must differ from these.
      j[p.id] = pfad.value_or("");
      programme.push_back(Json{{"id", p.id}, {"name", p.name}, {"pfad", pfad.value_or("")}});
    }
    j["programme"] = std::move(programme);
    j["eigene"] = extra_ordner(z.einstellungen.conf);
    j["titel"] = z.bib.holen()->size();
    return Antwort::json(j);
  });

  r.get("/logo", [&z](const Anfrage&) {
    auto png = lies_datei((fs::path(z.hier) / "ravarivuva-logo.png").string());
    if (!png) return Antwort::text(404, "kein Logo");
    return Antwort{200, std::move(*png), "image/png"};
  });

  // The page is chosen anew at each request, so once a token is stored and /setup/fertig has run,
  // the next load of "/" gives the app page without a restart.
  r.get("/", [&z](const Anfrage&) {
    const char* name = eingerichtet(z.einstellungen.conf) ? "rirovizova_app.html" : "sync.html";
    auto html = lies_datei((fs::path(z.hier) / name).string());
    if (!html) return Antwort::text(404, std::string(name) + " fehlt");
    return Antwort{200, std::move(*html), "text/html"};
  });

  r.post("/setup/fertig", [&z](const Anfrage&) {
    konfig::aendere_conf([](konfig::Konfig& k) { k.setze("app", "setup_done", "1"); },
                         z.einstellungen.conf);
    Json j;
    j["ok"] = true;
    return Antwort::json(j);
  });

  // The DJ's own music folders: adding scans the folder into the catalogue
  // and reloads the library; removing keeps the titles it brought.
  r.post("/ordner/hinzu", [&z](const Anfrage& a) {
    std::string pfad;
    try {
      // Only the path check's own error is answered here; a body that is not an object raises a
      // different one, which goes on to the guard in Routen::beantworte.
      pfad = konfig::pruefe_pfad("Ordner", body_text(a, "pfad"));
    } catch (const konfig::KonfigFehler& e) {
      return Antwort::fehler_json(e.what());
    }
    // With the error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ec;
    if (pfad.empty() || !fs::is_directory(pfad, ec))
      return Antwort::fehler_json("Ordner nicht gefunden.");
    // Scanned first, stored after: a folder whose scan fails is not kept for
    // the next start.
    auto erg = serato::ordner_katalog(pfad, z.einstellungen.db);
    // Adding a folder that is already stored scans it again but leaves the list as it was, since
    // repeats are dropped.
    auto eigene = extra_ordner_aendern(z.einstellungen.conf,
                                       [&](std::vector<std::string>& l) { l.push_back(pfad); });
    // Loaded completely before setzen, so other requests keep the old library meanwhile. If
    // loading throws, the old library stays published although the folder is already stored.
    auto neu =
        std::make_shared<const engine::Bibliothek>(engine::lade_bibliothek(z.einstellungen.db));
    z.bib.setzen(neu);
    Json j;
    j["ok"] = true;
    j["geprueft"] = erg.geprueft;
    j["neu"] = erg.neu;
    j["ohne"] = erg.ohne;
    if (erg.unvollstaendig)
      j["hinweis"] = "Die Zeit fuer die Suche ist abgelaufen: nicht alle Dateien wurden geprueft.";
    j["titel"] = neu->size();
    j["eigene"] = eigene;
    return Antwort::json(j);
  });

  r.post("/ordner/weg", [&z](const Anfrage& a) {
    const std::string pfad = body_text(a, "pfad");
    Json j;
    j["ok"] = true;
    // Compared as exact text, so the page has to send the entry as `eigene` lists it. A folder
    // that is not in the list changes nothing and still answers ok.
    j["eigene"] = extra_ordner_aendern(z.einstellungen.conf,
                                       [&](std::vector<std::string>& l) { std::erase(l, pfad); });
    return Antwort::json(j);
  });

  // The nightly learning run's switch (its systemd user timer): `an` true,
  // false, or null when the DJ's session has no systemd to ask.
  r.get("/lernlauf", [](const Anfrage&) {
    Json j;
    j["ok"] = true;
    const auto an = lernlauf::ist_an();
    j["an"] = an ? Json(*an) : Json(nullptr);
    return Antwort::json(j);
  });
  r.post("/lernlauf", [](const Anfrage& a) {
    // contains is false for a body that is not an object, so such a body gets this answer too. It
    // must come first, because reading a missing key of a constant object is undefined. Values
    // such as 1 or "true" are refused.
    if (!a.body.contains("an") || !a.body["an"].is_boolean())
      return Antwort::fehler_json("an (true oder false) fehlt.");
    const bool an = a.body["an"].get<bool>();
    lernlauf::schalte(an);
    Json j;
    j["ok"] = true;
    // The requested value, not a fresh reading from ist_an; if schalte throws, this line is not
    // reached and the guard answers.
    j["an"] = an;
    return Antwort::json(j);
  });
}

}  // namespace kelvo::service
