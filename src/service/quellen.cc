#include "service/quellen.h"

#include "djay/bridge.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "serato/live.h"
#include "serato/tags.h"

namespace kelvo::service {

using namespace engine;
namespace {

std::optional<LiveQuelle> djay_live(const std::string& djay_db) {
  store::Db db = djay::djay_verbindung(djay_db, djay::BUSY_BRIDGE);
  auto n = djay::neuester_titel(db);
  if (!n) return std::nullopt;
  LiveQuelle l;
  l.quelle = "djay";
  l.artist = n->artist;
  l.title = n->title;
  l.start = n->start;
  for (auto& t : djay::letzte_titel(db, 8)) l.letzte.push_back({t.artist, t.title, t.start});
  for (auto& [a, t] : djay::session_titel(db)) l.gespielt.insert(keys::nkey(a, t));
  return l;
}

std::optional<LiveQuelle> serato_live(const std::string& ordner, const konfig::Hosts& hosts) {
  auto n = serato::neuester_titel(ordner, hosts);
  if (!n) return std::nullopt;
  LiveQuelle l;
  l.quelle = "serato";
  l.artist = n->artist.value_or("");
  l.title = n->title;
  l.start = n->zeit;
  l.pfad = n->pfad;
  for (auto& t : serato::letzte_titel(ordner, 8, hosts))
    l.letzte.push_back({t.artist.value_or(""), t.title, t.zeit});
  for (auto& [a, t] : serato::session_titel(ordner, 4.0, hosts))
    l.gespielt.insert(keys::nkey(a.value_or(""), t));
  return l;
}

Schluesselmenge djay_session(const std::string& djay_db) {
  Schluesselmenge out;
  store::Db db = djay::djay_verbindung(djay_db, djay::BUSY_BRIDGE);
  for (auto& [a, t] : djay::session_titel(db)) out.insert(keys::nkey(a, t));
  return out;
}

}  // namespace

Quellen standard_quellen(const Zustand& z) {
  // Every source reads the libraries in use at the moment of its call.
  const Veroeffentlicht<konfig::Bibliotheksorte>* orte = &z.orte;
  Quellen q;
  q.live = {
      {"djay", [orte] { return djay_live(orte->holen()->djay_db()); }},
      {"Serato",
       [orte, hosts = z.einstellungen.hosts] {
         return serato_live(orte->holen()->serato_ordner(), hosts);
       }},
  };
  q.session_gespielt = [orte] { return djay_session(orte->holen()->djay_db()); };
  q.hand_energie = [orte] {
    auto m = djay::hand_energie_map(orte->holen()->djay_db());
    return EnergieMap(m.begin(), m.end());
  };
  // djay's file locations, read once per process by the engine's caches.
  q.nkey_pfad = [orte] {
    auto m = djay::pfad_map(orte->holen()->djay_db());
    return NkeyPfad(m.begin(), m.end());
  };
  q.pfad_index = [orte] {
    auto m = djay::pfad_zu_namen(orte->holen()->djay_db());
    return PfadIndex(m.begin(), m.end());
  };
  q.datei_tags = [](const std::string& pfad) -> std::optional<DateiMerkmale> {
    auto m = serato::tags_aus_datei(pfad);
    return DateiMerkmale{m.bpm, m.tonart, m.genre};
  };
  q.uhr = jetzt_mikros;
  return q;
}

}  // namespace kelvo::service
