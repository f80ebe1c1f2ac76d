#include "service/routen.h"

#include <stdexcept>

#include "base/text.h"

namespace kelvo::service {
namespace {

const char* const GET_ROUTEN[] = {
    "/jetzt",        "/fuer",           "/online_fuer", "/online",    "/funde_gruppen",
    "/funde",        "/auftraege",      "/partyplan_export", "/partyplan", "/playlists",
    "/vorlage_lernen", "/auftrag",      "/suche",       "/katalog_neu", "/setup/status",
    "/ordner",       "/status",         "/lernstand",   "/logo",
    // Beyond the start page: the setup page again (after "/setup/status",
    // which begins with its text) and the library by key for the key wheel.
    "/setup",        "/tonarten",
};

// The GET routes that change state: a write to a database or a file, a
// request to another host, or growth of a cache. Like POST requests they are
// refused when another site asks (a cross-site image or link must not spend
// the DJ's Last.fm key or fill the finds). Matched by prefix, as in the
// dispatch ("/online" covers "/online_fuer").
const char* const GET_SCHREIBEND[] = {
    "/katalog_neu",  // the catalogue and the library list
    "/vorlage_lernen",  // templates and harvested tags
    "/partyplan_export",  // files in the export folder
    "/online",  // Last.fm requests, online finds and caches
};

const char* const POST_ROUTEN[] = {
    "/setup/login", "/setup/upload", "/setup/setpfad", "/setup/fertig", "/ordner/hinzu",
    "/ordner/weg",  "/buchungen/holen",
};

Antwort noch_nicht_verfuegbar(const Anfrage&) {
  return Antwort::fehler_json("noch nicht verfuegbar");
}

bool beginnt_mit(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

Antwort Antwort::json(const Json& j, int status) { return {status, json_text(j), "application/json"}; }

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
  if (!a.body.is_object())
    throw std::runtime_error("Der Anfragekoerper ist kein JSON-Objekt.");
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
        return Antwort::fehler_json(e.what());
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
    return Antwort::fehler_json(e.what(), 500);
  }
  return Antwort::text(404, "nicht gefunden");
}

}  // namespace kelvo::service
