/*
 * Gathers the play history of the DJ programs, adds tempo, key and energy to the titles and posts
 * it all in one request. sammle runs each program's session reader and passes the list to
 * anreichern, which looks the titles up in the maps merkmal_karten reads from the database.
 * cmd_upload and konsolen_upload both build on sammle: one answers in JSON, the other prints for a
 * person and returns an exit code. auto_upload wraps cmd_upload for the background thread of
 * starte_auto_upload.
 */
#include "sync/upload.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "base/http.h"
#include "base/meldung.h"
#include "base/text.h"
#include "base/zahl.h"
#include "djay/bridge.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "quellen/programme.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/buchungen.h"
#include "sync/client.h"

namespace kelvo::sync {
namespace {

std::size_t titel_anzahl(const Json& sessions) {
  std::size_t n = 0;
  for (const auto& s : sessions) n += liste_feld(s, "tracks").size();
  return n;
}

// A value of the back office's answer for the console line: missing as
// `fehlt`.
std::string zahl(const Json& objekt, const char* name, const char* fehlt) {
  const Json* f = vorhandenes_feld(objekt, name);
  return f ? als_text(*f) : std::string(fehlt);
}

}  // namespace

MerkmalKarten merkmal_karten(const std::optional<std::string>& db_pfad) {
  MerkmalKarten idx;
  std::error_code ec;
  if (!db_pfad || !std::filesystem::exists(*db_pfad, ec)) return idx;
  try {
    auto db = store::Db::lesen(*db_pfad, store::BUSY_STANDARD);
    try {
      auto st = db.prepare("SELECT nkey, bpm, keyidx FROM dj_track_features");
      while (st.step()) {
        auto key = st.text(0);
        if (!key) continue;
        std::optional<double> bpm;
        // Zero means no tempo here and is left out like NULL. Rounded to one decimal, 127.95
        // becomes 128.0.
        if (auto b = st.real(1); b && *b != 0) bpm = runde_dezimal(*b, 1);
        std::optional<std::string> tonart;
        if (auto tonart_index = st.ganz(2)) tonart = keys::camelot(static_cast<int>(*tonart_index));
        idx.merkmale[*key] = {bpm, tonart};
      }
    } catch (const std::exception& e) {
      // Without the feature table nothing is enriched.
      melde("Anreicherung uebersprungen", e.what());
      // A fresh object drops the rows read before the failure, and the energy query is not tried.
      return MerkmalKarten{};
    }
    try {
      auto st = db.prepare("SELECT nkey, stufe FROM track_energie WHERE stufe IS NOT NULL");
      while (st.step()) {
        auto key = st.text(0);
        auto stufe = st.ganz(1);
        if (key && stufe) idx.energie[*key] = static_cast<int>(*stufe);
      }
    } catch (const std::exception& e) {
      melde("Energiestufen uebersprungen", e.what());
      idx.energie.clear();
    }
  } catch (const std::exception& e) {
    melde("Anreicherung uebersprungen", e.what());
    return MerkmalKarten{};
  }
  return idx;
}

void anreichern(Json& sessions, const std::optional<std::string>& db_pfad) {
  MerkmalKarten idx = merkmal_karten(db_pfad);
  // With nothing to add the records are not looked at, so badly shaped ones raise nothing in this
  // case.
  if (idx.merkmale.empty() && idx.energie.empty()) return;
  for (auto& s : sessions) {
    for (auto& t : s.at("tracks")) {
      // Has to be the same nkey the database rows are stored under. It brings spelling variants
      // together: "Erster (Radio Edit)" by "Artist A feat. X" meets the row of "Erster" by "Artist
      // A".
      const std::string key =
          keys::nkey(t.at("artist").get<std::string>(), t.at("title").get<std::string>());
      if (auto it = idx.merkmale.find(key); it != idx.merkmale.end()) {
        if (it->second.first) t["bpm"] = *it->second.first;
        if (it->second.second) t["tonart"] = *it->second.second;
      }
      if (auto it = idx.energie.find(key); it != idx.energie.end()) t["energie"] = it->second;
    }
  }
}

Json sammle(const konfig::Bibliotheksorte& orte, const std::optional<std::string>& db_pfad) {
  Json liste = Json::array();
  for (const konfig::DjProgramm& p : quellen::programme()) {
    const auto pfad = orte.gefunden(p.id);
    // A program may be registered without a session reader; it is passed over in silence, like one
    // without a library.
    if (!pfad || !p.sessions) continue;
    try {
      // Each session enters the list as soon as the reader hands it over, so those before an
      // exception survive it.
      p.sessions(*pfad, [&](Json s) { liste.push_back(std::move(s)); });
    } catch (const std::exception& e) {
      std::cerr << p.name << " uebersprungen: " << e.what() << std::endl;
    }
  }
  try {
    // Enrichment works on a copy, so an exception halfway leaves the list wholly unenriched
    // instead of partly.
    Json kopie = liste;
    anreichern(kopie, db_pfad);
    liste = std::move(kopie);
  } catch (const std::exception& e) {
    std::cerr << "Anreicherung uebersprungen: " << e.what() << std::endl;
  }
  return liste;
}

Json cmd_upload(const Umfeld& u, const konfig::Konfig& konfig) {
  auto token = konfig.gesetzt("verdano", "token");
  if (!token) return Json{{"ok", false}, {"fehler", "Nicht angemeldet."}};
  const konfig::Bibliotheksorte p = u.bibliotheken(konfig);
  if (!p.eine())
    return Json{{"ok", false},
                {"fehler", "Keine Musik-Bibliothek gefunden - bitte Ordner w\u00e4hlen."}};
  Json sessions = sammle(p, u.db);
  if (sessions.empty())
    return Json{{"ok", true}, {"gefunden", 0}, {"neu", 0}, {"titel", 0}, {"stand", Json::object()}};
  // Counted before the move below takes the list away.
  const std::size_t gefunden = sessions.size();
  try {
    Json antwort = post(u.basis_url(konfig) + ROUTE_UPLOAD, Json{{"sessions", std::move(sessions)}},
                        {{"X-Upload-Token", *token}});
    // Checked before gefunden is set, so a list or a bare value as reply ends in an error answer.
    if (!antwort.is_object()) throw AntwortFehler("Antwort ist kein JSON-Objekt");
    antwort["gefunden"] = gefunden;
    return antwort;
  } catch (const HttpStatusfehler& e) {
    return Json{
        {"ok", false},
        {"fehler", "Upload abgelehnt (" + std::to_string(e.status) + ") - evtl. neu anmelden."}};
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"fehler", e.what()}};
  }
}

int konsolen_upload(const Umfeld& u, const konfig::Konfig& konfig, const std::string& token,
                    bool nur_zeigen) {
  const konfig::Bibliotheksorte p = u.bibliotheken(konfig);
  const std::vector<konfig::DjProgramm> programme = quellen::programme();
  std::cout << quellen::ortszeilen(p, "\u2014 nicht gefunden") << std::flush;
  if (!p.eine()) {
    // The longest key sets the width that lines up the equals signs: beside a key of 13
    // characters, one of 7 gets 6 spaces.
    std::size_t breite = 0;
    for (const konfig::DjProgramm& q : programme)
      breite = std::max(breite, q.conf_schluessel.size());
    std::cout << "\nKeine Musik-Bibliothek gefunden. Trag den Ordner von Hand ein in " << u.conf
              << ":\n"
              << "  [bibliothek]\n";
    for (const konfig::DjProgramm& q : programme)
      std::cout << "  " << q.conf_schluessel << std::string(breite - q.conf_schluessel.size(), ' ')
                << " = <" << q.einrichtung.feld << ">\n";
    std::cout << std::flush;
    return 1;
  }
  Json sessions = sammle(p, u.db);
  std::cout << sessions.size() << " Sessions, " << titel_anzahl(sessions) << " Titel gefunden."
            << std::endl;
  // Placed before the empty check, so a run that only shows ends here with 0 whatever was
  // collected.
  if (nur_zeigen) return 0;
  if (sessions.empty()) {
    std::cout << "Nichts zu senden." << std::endl;
    return 0;
  }
  Json a;
  try {
    a = post(u.basis_url(konfig) + ROUTE_UPLOAD, Json{{"sessions", std::move(sessions)}},
             {{"X-Upload-Token", token}});
  } catch (const HttpStatusfehler& e) {
    if (e.status == 403)
      std::cerr << "Token abgelehnt - bitte neu anmelden: rirovizova_sync --anmelden" << std::endl;
    else
      std::cerr << "Upload abgelehnt: " << e.status << " " << utf8_ohne_fehler(e.body) << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Upload-Fehler: " << e.what() << std::endl;
    return 1;
  }
  // A successful request is not enough: the reply must be an object with ok true, otherwise it is
  // printed whole.
  if (!a.is_object() || !ok_wahr(a)) {
    std::cerr << "Server-Fehler: " << json_text(a) << std::endl;
    return 1;
  }
  const Json& stand = feld(a, "stand");
  std::cout << "Hochgeladen: " << zahl(a, "neu", "0") << " neue Sessions, " << zahl(a, "schon", "0")
            << " schon vorhanden, " << zahl(a, "titel", "0")
            << " Titel neu. Auf dem Server: " << zahl(stand, "sessions", "?") << " Sessions / "
            << zahl(stand, "titel", "?") << " Titel." << std::endl;
  return 0;
}

void auto_upload(const Umfeld& u) {
  try {
    konfig::Konfig k = konfig::lade_conf(u.conf);
    if (!k.gesetzt("verdano", "token")) return;
    Json a = cmd_upload(u, k);
    // cmd_upload reports failures as answers, so they have to be checked here; the catch below
    // takes what loading the configuration raises.
    if (!ok_wahr(a)) {
      const Json* f = vorhandenes_feld(a, "fehler");
      std::cerr << "Auto-Upload: " << (f ? als_text(*f) : json_text(a)) << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "Auto-Upload: " << e.what() << std::endl;
  }
}

void starte_auto_upload(Umfeld u, double sekunden) {
  // The thread owns its Umfeld, because it outlives this call and must not refer to an object of
  // the caller.
  std::thread([u = std::move(u), sekunden] {
    std::this_thread::sleep_for(std::chrono::duration<double>(sekunden));
    auto_upload(u);
    // The bookings come after the upload, whatever became of it; each
    // reports its own failure.
    auto_buchungen(u);
  }).detach();
}

}  // namespace kelvo::sync
