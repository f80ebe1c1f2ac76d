#include "quellen/quelle.h"

#include "quellen/beobachter.h"

#include "djay/bridge.h"
#include "djay/katalog_neu.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "mixxx/katalog.h"
#include "mixxx/pfade.h"
#include "mixxx/verbindung.h"
#include "mixxx/verlauf.h"
#include "serato/bibliothek.h"
#include "serato/live.h"
#include "serato/sessions.h"

namespace kelvo::quellen {
namespace {

Json opt_json(const std::optional<Mikros>& t) { return t ? Json(utc_text(*t)) : Json(nullptr); }

// ---- djay ----

std::optional<engine::LiveQuelle> djay_live(const std::string& djay_db) {
  store::Db db = djay::djay_verbindung(djay_db, djay::BUSY_BRIDGE);
  auto n = djay::neuester_titel(db);
  if (!n) return std::nullopt;
  engine::LiveQuelle l;
  l.quelle = "djay";
  l.artist = n->artist;
  l.title = n->title;
  l.start = n->start;
  for (auto& t : djay::letzte_titel(db, 8)) l.letzte.push_back({t.artist, t.title, t.start});
  for (auto& [a, t] : djay::session_titel(db)) l.gespielt.insert(keys::nkey(a, t));
  return l;
}

Quelle djay_quelle(Orte orte) {
  Quelle q;
  q.name = "djay";
  q.gefunden = [orte] { return orte()->djay.has_value(); };
  // A poll in which djay's database did not change is answered from the
  // last read.
  auto beobachter = std::make_shared<Beobachter<std::optional<engine::LiveQuelle>>>();
  q.live = [orte, beobachter] {
    const std::string pfad = orte()->djay_db();
    return beobachter->lies(pfad, [&] { return djay_live(pfad); });
  };
  q.gedaechtnis = [orte] { return djay::lade_gedaechtnis_djay(orte()->djay_db()); };
  q.gedaechtnis_waechst = true;
  q.gedaechtnis_datei = [orte] { return orte()->djay_db(); };
  // The titles djay has analysed, without online lookups.
  q.katalog = [orte](const std::string& kelvo_db, std::ostream& aus) {
    djay::katalog_neu_main(0, nullptr, aus, orte()->djay_db(), kelvo_db);
  };
  q.sessions = [orte](const std::function<void(Json)>& nimm) {
    auto db = djay::djay_verbindung(orte()->djay_db(), djay::BUSY_BRIDGE);
    for (const auto& s : djay::djay_sessions(db)) nimm(djay::als_json(s));
  };
  q.dateien = [orte] {
    auto m = djay::pfad_map(orte()->djay_db());
    return engine::NkeyPfad(m.begin(), m.end());
  };
  q.datei_namen = [orte] {
    auto m = djay::pfad_zu_namen(orte()->djay_db());
    return engine::PfadIndex(m.begin(), m.end());
  };
  return q;
}

// ---- Serato ----

std::optional<engine::LiveQuelle> serato_live(const std::string& ordner, const konfig::Hosts& hosts) {
  serato::LiveBild b = serato::live_bild(ordner, 8, 4.0, hosts);
  if (!b.neuester) return std::nullopt;
  const serato::SeratoTitel& n = *b.neuester;
  engine::LiveQuelle l;
  l.quelle = "serato";
  l.artist = n.artist.value_or("");
  l.title = n.title;
  l.start = n.zeit;
  l.pfad = n.pfad;
  for (auto& t : b.letzte) l.letzte.push_back({t.artist.value_or(""), t.title, t.zeit});
  for (auto& [a, t] : b.session) l.gespielt.insert(keys::nkey(a.value_or(""), t));
  return l;
}

// One Serato evening as an upload session record.
Json serato_record(const serato::Session& s) {
  Json tracks = Json::array();
  std::optional<Mikros> frueh, spaet;
  int pos = 0;
  for (const auto& e : s.eintraege) {
    if (!frueh || e.start < *frueh) frueh = e.start;
    if (!spaet || e.start > *spaet) spaet = e.start;
    tracks.push_back(Json{{"position", ++pos},
                          {"played_at", opt_json(e.start)},
                          {"artist", e.artist},
                          {"title", e.title}});
  }
  return Json{{"source", "serato"},
              {"source_uuid", "serato-" + s.kennung},
              {"started_at", opt_json(frueh)},
              {"ended_at", opt_json(spaet)},
              {"tracks", std::move(tracks)}};
}

Quelle serato_quelle(Orte orte, const konfig::Hosts& hosts) {
  Quelle q;
  q.name = "Serato";
  q.gefunden = [orte] { return orte()->serato.has_value(); };
  // A poll in which none of the files read changed is answered from the
  // last read.
  auto beobachter = std::make_shared<
      Beobachter<std::optional<engine::LiveQuelle>, SeratoSignatur>>(&serato_signatur);
  q.live = [orte, hosts, beobachter] {
    const std::string ordner = orte()->serato_ordner();
    return beobachter->lies(ordner, [&] { return serato_live(ordner, hosts); });
  };
  q.gedaechtnis = [orte] { return serato::lade_gedaechtnis_serato(orte()->serato_ordner()); };
  q.katalog = [orte](const std::string& kelvo_db, std::ostream&) {
    serato::katalog_schreiben(kelvo_db, orte()->serato_ordner());
  };
  q.sessions = [orte](const std::function<void(Json)>& nimm) {
    serato::alle_sessions(
        [&](serato::Session&& s) {
          nimm(serato_record(s));
          return true;
        },
        orte()->serato_ordner());
  };
  return q;
}

// ---- Mixxx ----

std::optional<engine::LiveQuelle> mixxx_live(const std::string& mixxx_db) {
  store::Db db = mixxx::verbindung(mixxx_db);
  auto n = mixxx::neuester_titel(db);
  if (!n) return std::nullopt;
  engine::LiveQuelle l;
  l.quelle = "mixxx";
  l.artist = n->artist;
  l.title = n->title;
  l.start = n->start;
  l.pfad = n->pfad;
  for (auto& t : mixxx::letzte_titel(db, 8)) l.letzte.push_back({t.artist, t.title, t.start});
  for (auto& [a, t] : mixxx::session_titel(db)) l.gespielt.insert(keys::nkey(a, t));
  return l;
}

// Mixxx is read only where its database was found or configured, so a DJ
// without Mixxx gets no error lines from it.
Quelle mixxx_quelle(Orte orte) {
  Quelle q;
  q.name = "Mixxx";
  q.gefunden = [orte] { return orte()->mixxx.has_value(); };
  auto beobachter = std::make_shared<Beobachter<std::optional<engine::LiveQuelle>>>();
  q.live = [orte, beobachter]() -> std::optional<engine::LiveQuelle> {
    const auto o = orte();
    if (!o->mixxx) return std::nullopt;
    const std::string pfad = *o->mixxx;
    return beobachter->lies(pfad, [&] { return mixxx_live(pfad); });
  };
  q.gedaechtnis = [orte] {
    const auto o = orte();
    return o->mixxx ? mixxx::lade_gedaechtnis(*o->mixxx) : keys::Gedaechtnis{};
  };
  // Mixxx adds to its history while it runs, like djay.
  q.gedaechtnis_waechst = true;
  q.gedaechtnis_datei = [orte] { return orte()->mixxx.value_or(std::string()); };
  q.katalog = [orte](const std::string& kelvo_db, std::ostream& aus) {
    const auto o = orte();
    if (o->mixxx) mixxx::katalog_schreiben(kelvo_db, *o->mixxx, aus);
  };
  q.katalog_auf_anfrage = true;
  q.sessions = [orte](const std::function<void(Json)>& nimm) {
    const auto o = orte();
    if (!o->mixxx) return;
    auto db = mixxx::verbindung(*o->mixxx);
    for (const auto& s : mixxx::sessions(db)) nimm(mixxx::als_json(s));
  };
  q.dateien = [orte] {
    const auto o = orte();
    if (!o->mixxx) return engine::NkeyPfad{};
    auto m = mixxx::pfad_map(*o->mixxx);
    return engine::NkeyPfad(m.begin(), m.end());
  };
  q.datei_namen = [orte] {
    const auto o = orte();
    if (!o->mixxx) return engine::PfadIndex{};
    auto m = mixxx::pfad_zu_namen(*o->mixxx);
    return engine::PfadIndex(m.begin(), m.end());
  };
  return q;
}

}  // namespace

std::vector<Quelle> registrierte_quellen(Orte orte, const konfig::Hosts& hosts) {
  return {djay_quelle(orte), serato_quelle(orte, hosts), mixxx_quelle(orte)};
}

}  // namespace kelvo::quellen
