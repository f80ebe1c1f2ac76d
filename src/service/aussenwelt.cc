#include "service/aussenwelt.h"

#include <mutex>
#include <optional>

#include "base/beobachter.h"
#include "base/meldung.h"
#include "djay/bridge.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "serato/dateitags.h"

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
Map vereint(const std::vector<quellen::Programmleser>& alle,
            Map (quellen::Programmleser::*teil)() const, const char* was) {
  Map ergebnis;
  for (const quellen::Programmleser& q : alle) {
    try {
      for (auto& [k, v] : (q.*teil)()) ergebnis.emplace(std::move(k), std::move(v));
    } catch (const std::exception& e) {
      melde(q.name() + was + " uebersprungen", e.what());
    }
  }
  return ergebnis;
}

}  // namespace

Aussenwelt echte_aussenwelt(const Zustand& z) {
  // Every source reads the libraries in use at the moment of its call.
  const Veroeffentlicht<konfig::Bibliotheksorte>* orte = &z.orte;
  Aussenwelt q;
  for (const quellen::Programmleser& p : z.programme)
    q.live.push_back({p.name(), [p] { return p.live(); }});
  // djay's running set, read again only when djay's database changed.
  auto lauf = std::make_shared<Beobachter<Schluesselmenge>>();
  q.session_gespielt = [orte, lauf]() -> Schluesselmenge {
    const auto pfad = orte->holen()->gefunden("djay");
    if (!pfad) return {};
    return lauf->lies(*pfad, [&] { return djay_session(*pfad); });
  };
  q.hand_energie = [orte]() -> EnergieMap {
    const auto pfad = orte->holen()->gefunden("djay");
    if (!pfad) return {};
    auto m = djay::hand_energie_map(*pfad);
    return EnergieMap(m.begin(), m.end());
  };
  // The programs' file locations, read once per process by the engine's
  // caches; of two programs knowing the same key or path the earlier wins.
  const std::vector<quellen::Programmleser>* alle = &z.programme;
  q.nkey_pfad = [alle] { return vereint(*alle, &quellen::Programmleser::dateien, "-Dateipfade"); };
  q.pfad_index = [alle] {
    return vereint(*alle, &quellen::Programmleser::datei_namen, "-Pfadindex");
  };
  q.datei_tags = [](const std::string& pfad) -> std::optional<DateiMerkmale> {
    auto m = serato::tags_aus_datei(pfad);
    return DateiMerkmale{m.bpm, m.tonart, m.genre};
  };
  q.uhr = jetzt_mikros;
  // The learned database's state: a number counted up whenever its
  // signature differs from the one seen before.
  struct FaktenStand {
    std::mutex m;
    std::optional<Signatur> sig;
    std::uint64_t nr = 0;
  };
  q.fakten_stand = [db = z.einstellungen.db, st = std::make_shared<FaktenStand>()] {
    const Signatur sig = signatur(db);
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
