// Routes /online_fuer, /online, /funde_gruppen, /funde: online finds for the
// running or a chosen title and the list of every title ever suggested.
#include "djay/bridge.h"
#include "djay/verbindung.h"
#include "online/funde.h"
#include "service/dienste.h"

namespace kelvo::service {
namespace {

// The online finds' view of the service: the learned database, the
// library's features and djay's running set through the engine.
online::FundeQuellen quellen(Zustand& z) {
  online::FundeQuellen q;
  if (!z.einstellungen.db.empty()) q.db_pfad = z.einstellungen.db;
  q.session_gespielt = [&z]() -> std::unordered_set<std::string> {
    if (!z.motor) return {};
    return z.motor->session_gespielt();
  };
  q.feature_von = [&z](const std::string& artist,
                       const std::string& title) -> std::optional<online::BibMerkmal> {
    if (!z.motor) return std::nullopt;
    auto f = z.motor->feature_von(z.bib.holen(), artist, title);
    if (!f) return std::nullopt;
    return online::BibMerkmal{f->bpm, f->keyidx, f->genre};
  };
  q.neuester_titel = [&z]() -> std::optional<std::pair<std::string, std::string>> {
    store::Db db = djay::djay_verbindung(z.orte.holen()->pfad("djay"), djay::BUSY_BRIDGE);
    auto t = djay::neuester_titel(db);
    if (!t) return std::nullopt;
    return std::make_pair(t->artist, t->title);
  };
  return q;
}

}  // namespace

void registriere_online(Routen& r, Zustand& z) {
  r.get("/online_fuer", [&z](const Anfrage& a) {
    const std::string artist = a.param.text("artist"), title = a.param.text("title");
    if (artist.empty() || title.empty())
      return Antwort::json(Json{{"ok", true}, {"titel", nullptr}});
    return Antwort::json(online::online_zu(quellen(z), artist, title));
  });
  r.get("/online",
        [&z](const Anfrage&) { return Antwort::json(online::online_fuer_jetzt(quellen(z))); });
  r.get("/funde_gruppen",
        [&z](const Anfrage&) { return Antwort::json(online::funde_gruppen(quellen(z))); });
  r.get("/funde", [&z](const Anfrage& a) {
    return Antwort::json(online::funde_liste(
        quellen(z).db_pfad, a.param.wert("filter").value_or("alle"), a.param.text("q")));
  });
}

}  // namespace kelvo::service
