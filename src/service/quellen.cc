#include "service/quellen.h"

#include "djay/bridge.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "serato/tags.h"

namespace kelvo::service {

using namespace engine;
namespace {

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
  for (const quellen::Quelle& quelle : z.quellen) q.live.push_back({quelle.name, quelle.live});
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
