#include "service/quellen.h"

#include <mutex>
#include <optional>

#include "djay/bridge.h"
#include "base/meldung.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "quellen/beobachter.h"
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

// The maps of every program that gives one, joined; a program whose map
// cannot be read is passed over with a line on the error stream.
template <class Map>
Map vereint(const std::vector<quellen::Quelle>& alle, std::function<Map()> quellen::Quelle::*teil,
            const char* was) {
  Map ergebnis;
  for (const quellen::Quelle& q : alle) {
    if (!(q.*teil)) continue;
    try {
      for (auto& [k, v] : (q.*teil)()) ergebnis.emplace(std::move(k), std::move(v));
    } catch (const std::exception& e) {
      melde(q.name + was + " uebersprungen", e.what());
    }
  }
  return ergebnis;
}

}  // namespace

Quellen standard_quellen(const Zustand& z) {
  // Every source reads the libraries in use at the moment of its call.
  const Veroeffentlicht<konfig::Bibliotheksorte>* orte = &z.orte;
  Quellen q;
  for (const quellen::Quelle& quelle : z.quellen) q.live.push_back({quelle.name, quelle.live});
  // djay's running set, read again only when djay's database changed.
  auto lauf = std::make_shared<quellen::Beobachter<Schluesselmenge>>();
  q.session_gespielt = [orte, lauf] {
    const std::string pfad = orte->holen()->djay_db();
    return lauf->lies(pfad, [&] { return djay_session(pfad); });
  };
  q.hand_energie = [orte] {
    auto m = djay::hand_energie_map(orte->holen()->djay_db());
    return EnergieMap(m.begin(), m.end());
  };
  // The programs' file locations, read once per process by the engine's
  // caches; of two programs knowing the same key or path the earlier wins.
  const std::vector<quellen::Quelle>* alle = &z.quellen;
  q.nkey_pfad = [alle] { return vereint(*alle, &quellen::Quelle::dateien, "-Dateipfade"); };
  q.pfad_index = [alle] { return vereint(*alle, &quellen::Quelle::datei_namen, "-Pfadindex"); };
  q.datei_tags = [](const std::string& pfad) -> std::optional<DateiMerkmale> {
    auto m = serato::tags_aus_datei(pfad);
    return DateiMerkmale{m.bpm, m.tonart, m.genre};
  };
  q.uhr = jetzt_mikros;
  // The learned database's state: a number counted up whenever its
  // signature differs from the one seen before.
  struct FaktenStand {
    std::mutex m;
    std::optional<quellen::Signatur> sig;
    std::uint64_t nr = 0;
  };
  q.fakten_stand = [db = z.einstellungen.db, st = std::make_shared<FaktenStand>()] {
    const quellen::Signatur sig = quellen::signatur(db);
    std::lock_guard l(st->m);
    if (!st->sig || !(*st->sig == sig)) {
      st->sig = sig;
      ++st->nr;
    }
    return st->nr;
  };
  return q;
}

}  // namespace kelvo::service
