#include "service/routen.h"

#include <stdexcept>
#include <system_error>

#include "base/meldung.h"
#include "base/text.h"
#include "konfig/konfig.h"
#include "store/db.h"

namespace kelvo::service {
namespace {

const char* const GET_ROUTEN[] = {
    "/jetzt",
    "/fuer",
    "/online_fuer",
    "/online",
    "/funde_gruppen",
    "/funde",
    "/auftraege",
    "/partyplan_export",
    "/partyplan",
    "/playlists",
    "/vorlage_lernen",
    "/auftrag",
    "/suche",
    "/katalog_neu",
    "/setup/status",
    "/ordner",
    "/status",
    "/lernstand",
    "/logo",
    // Beyond the start page: the setup page again (after "/setup/status",
    // which begins with its text) and the library by key for the key wheel.
    "/setup",
    "/tonarten",
    // The switch of the nightly learning run.
    "/lernlauf",
    // The DJ programs found, for the live page's waiting text.
    "/programme",
};

// The GET routes that change state: a write to a database or a file, a
// request to another host, or growth of a cache. Like POST requests they are
// refused when another site asks (a cross-site image or link must not spend
// the DJ's Last.fm key or fill the finds). Matched by prefix, as in the
// dispatch ("/online" covers "/online_fuer").
const char* const GET_SCHREIBEND[] = {
    "/katalog_neu",       // the catalogue and the library list
    "/vorlage_lernen",    // templates and harvested tags
    "/partyplan_export",  // files in the export folder
    "/online",            // Last.fm requests, online finds and caches
};

const char* const POST_ROUTEN[] = {
    "/setup/login",  "/setup/upload", "/setup/setpfad",   "/setup/fertig",
    "/ordner/hinzu", "/ordner/weg",   "/buchungen/holen", "/lernlauf",
};

Antwort noch_nicht_verfuegbar(const Anfrage&) {
  return Antwort::fehler_json("noch nicht verfuegbar");
}

bool beginnt_mit(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The kind of a failure, for the page to tell a broken database from a bad
// request without reading the text.
const char* art_von(const std::exception& e) {
  if (dynamic_cast<const store::DbFehler*>(&e)) return "datenbank";
  if (dynamic_cast<const konfig::KonfigFehler*>(&e)) return "konfiguration";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "eingabe";
  if (dynamic_cast<const std::system_error*>(&e)) return "system";
  return "intern";
}

}  // namespace

std::string ohne_pfade(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool anfang =
        i == 0 || std::string_view(" :'\"(=").find(text[i - 1]) != std::string_view::npos;
    const bool absolut =
        text[i] == '/' || (text[i] == '~' && i + 1 < text.size() && text[i + 1] == '/');
    if (!anfang || !absolut) {
      aus += text[i++];
      continue;
    }
    // A path runs to a closing quote or bracket, to ", " or "; ", or to the
    // end: names of the DJ's folders may hold blanks.
    std::size_t ende = text.size();
    for (std::string_view halt : {"\"", "'", ")", ", ", "; "})
      if (auto p = text.find(halt, i + 1); p != std::string_view::npos) ende = std::min(ende, p);
    const std::string_view pfad = text.substr(i, ende - i);
    const std::size_t letzter = pfad.rfind('/');
    if (letzter == 0 || pfad.find('/', 1) == std::string_view::npos) {
      aus += text[i++];  // "/x" alone: no folder of the DJ's in it
      continue;
    }
    aus += "\u2026/";
    aus += pfad.substr(letzter + 1);
    i = ende;
  }
  return aus;
}

Antwort Antwort::json(const Json& j, int status) {
  return {status, json_text(j), "application/json"};
}

Antwort Antwort::text(int status, std::string body) {
  return {status, std::move(body), "application/json"};
}

Antwort Antwort::fehler_json(const std::string& fehler, int status) {
  Json j;
  j["ok"] = false;
  j["fehler"] = fehler;
  return json(j, status);
}

const Json* body_feld(const Anfrage& a, const std::string& name) {
  if (!a.body.is_object()) throw std::runtime_error("Der Anfragekoerper ist kein JSON-Objekt.");
  return vorhandenes_feld(a.body, name);
}

std::string body_text(const Anfrage& a, const std::string& name) {
  const Json* f = body_feld(a, name);
  if (!f || f->is_null()) return "";
  if (f->is_string()) return trim(f->get<std::string>());
  return trim(f->dump());
}

Routen::Routen() {
  for (const char* r : GET_ROUTEN) get_.push_back({r, noch_nicht_verfuegbar});
  for (const char* r : POST_ROUTEN) post_.push_back({r, noch_nicht_verfuegbar});
  start_ = noch_nicht_verfuegbar;
}

void Routen::get(std::string_view route, Handler h) {
  if (route == "/") {
    start_ = std::move(h);
    return;
  }
  for (auto& r : get_)
    if (r.text == route) {
      r.handler = std::move(h);
      return;
    }
  throw std::logic_error("unbekannte GET-Route " + std::string(route));
}

void Routen::post(std::string_view route, Handler h) {
  for (auto& r : post_)
    if (r.text == route) {
      r.handler = std::move(h);
      return;
    }
  throw std::logic_error("unbekannte POST-Route " + std::string(route));
}

bool Routen::veraendert_zustand(std::string_view ziel) {
  for (std::string_view r : GET_SCHREIBEND)
    if (beginnt_mit(ziel, r)) return true;
  return false;
}

std::vector<std::string> Routen::get_routen() {
  return {std::begin(GET_ROUTEN), std::end(GET_ROUTEN)};
}

Antwort Routen::beantworte(const Anfrage& a) const {
  if (a.methode == "POST") {
    for (const auto& r : post_) {
      if (!beginnt_mit(a.ziel, r.text)) continue;
      try {
        return r.handler(a);
      } catch (const std::exception& e) {
        melde("Anfrage fehlgeschlagen", r.text + ": " + e.what());
        return Antwort::fehler_json(ohne_pfade(e.what()));
      }
    }
    return Antwort::text(404, "nicht gefunden");
  }
  try {
    for (const auto& r : get_)
      if (beginnt_mit(a.ziel, r.text)) return r.handler(a);
    std::string_view pfad = a.ziel;
    if (auto q = pfad.find('?'); q != std::string_view::npos) pfad = pfad.substr(0, q);
    if (pfad == "/" || pfad == "/index" || pfad == "/index.html") return start_(a);
  } catch (const std::exception& e) {
    // The page gets the message and its kind; the folders of the DJ's
    // computer stay on the error stream.
    melde("Anfrage fehlgeschlagen",
          std::string(a.ziel.substr(0, a.ziel.find('?'))) + ": " + e.what());
    Json j;
    j["ok"] = false;
    j["fehler"] = ohne_pfade(e.what());
    j["art"] = art_von(e);
    return Antwort::json(j, 500);
  }
  return Antwort::text(404, "nicht gefunden");
}

}  // namespace kelvo::service
