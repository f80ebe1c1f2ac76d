#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "base/umgebung.h"
#include "service/dienste.h"
#include "sync/konfig.h"

namespace fs = std::filesystem;

namespace kelvo::service {

std::optional<std::string> lies_datei(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Lesefehler: " + pfad);
  return s.str();
}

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

std::vector<std::string> extra_ordner_setzen(const std::vector<std::string>& liste) {
  std::vector<std::string> sauber;
  for (const auto& p : liste) {
    std::string t = trim(p);
    if (t.empty()) continue;
    if (std::find(sauber.begin(), sauber.end(), t) == sauber.end()) sauber.push_back(t);
  }
  std::string wert;
  for (const auto& p : sauber) wert += (wert.empty() ? "" : "\n") + p;
  sync::aendere_conf([&](sync::Konfig& k) { k.setze("bibliothek", "extra_ordner", wert); });
  return sauber;
}

void registriere_basis(Routen& r, Zustand& z) {
  r.get("/status", [&z](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["gedaechtnis"] = z.gedaechtnis.holen()->gesamt.size();
    j["bibliothek"] = z.bib.holen()->size();
    return Antwort::json(j);
  });

  r.get("/ordner", [&z](const Anfrage&) {
    Json j;
    j["ok"] = true;
    j["serato"] = umgebung("SERATO_DIR").value_or("");
    j["djay"] = umgebung("DJAY_DB").value_or("");
    j["eigene"] = extra_ordner();
    j["titel"] = z.bib.holen()->size();
    return Antwort::json(j);
  });

  r.get("/logo", [&z](const Anfrage&) {
    auto png = lies_datei((fs::path(z.hier) / "ravarivuva-logo.png").string());
    if (!png) return Antwort::text(404, "kein Logo");
    return Antwort{200, std::move(*png), "image/png"};
  });

  r.get("/", [&z](const Anfrage&) {
    const char* name = eingerichtet() ? "rirovizova_app.html" : "sync.html";
    auto html = lies_datei((fs::path(z.hier) / name).string());
    if (!html) return Antwort::text(404, std::string(name) + " fehlt");
    return Antwort{200, std::move(*html), "text/html"};
  });

  r.post("/setup/fertig", [](const Anfrage&) {
    sync::aendere_conf([](sync::Konfig& k) { k.setze("app", "setup_done", "1"); });
    Json j;
    j["ok"] = true;
    return Antwort::json(j);
  });
}


}  // namespace kelvo::service
