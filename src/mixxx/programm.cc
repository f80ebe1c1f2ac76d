/*
 * Describes Mixxx to the rest of the program as a konfig::DjProgramm: names, setup texts, a search
 * for the database and a set of callbacks. The callbacks take the database path and turn the
 * results of the catalogue, list, path and history functions into konfig types. Those that query
 * Mixxx directly here open a connection per call, so none is held between calls.
 */
#include "mixxx/programm.h"

#include <filesystem>
#include <memory>

#include "base/beobachter.h"
#include "base/meldung.h"
#include "keys/schluessel.h"
#include "mixxx/katalog.h"
#include "mixxx/listen.h"
#include "mixxx/pfade.h"
#include "mixxx/verbindung.h"
#include "mixxx/verlauf.h"

namespace kelvo::mixxx {
namespace {

namespace fs = std::filesystem;

// The current state from Mixxx's history: the newest title, up to eight recent ones, and the
// library keys of the session's titles. Without a newest title there is no state at all, and the
// other two queries are not run.
std::optional<konfig::Livestand> live(const std::string& mixxx_db) {
  store::Db db = verbindung(mixxx_db);
  auto n = neuester_titel(db);
  if (!n) return std::nullopt;
  konfig::Livestand l;
  l.quelle = "mixxx";
  l.artist = n->artist;
  l.title = n->title;
  l.start = n->start;
  l.pfad = n->pfad;
  for (auto& t : letzte_titel(db, 8)) l.letzte.push_back({t.artist, t.title, t.start});
  for (auto& [a, t] : session_titel(db)) l.gespielt.insert(keys::nkey(a, t));
  return l;
}

}  // namespace

std::optional<std::string> finde(const konfig::Suchorte& orte) {
  const fs::path heim(orte.heim);
  std::vector<fs::path> ordner;
  switch (orte.plattform) {
    case Plattform::andere:
      ordner = {heim / ".mixxx", heim / ".var/app/org.mixxx.Mixxx/.mixxx"};
      // The second folder is where Flatpak keeps the data of a sandboxed Mixxx.
      break;
    case Plattform::mac:
      // Likewise on the Mac: the container of a sandboxed Mixxx first, then the ordinary settings
      // folder.
      ordner = {heim / "Library/Containers/org.mixxx.mixxx/Data/Library/Application Support/Mixxx",
                heim / "Library/Application Support/Mixxx"};
      break;
    case Plattform::windows:
      // Falls back to AppData/Local below the home folder when no local application data folder is
      // given.
      ordner = {(orte.lokale_appdaten.empty() ? heim / "AppData" / "Local"
                                              : fs::path(orte.lokale_appdaten)) /
                "Mixxx"};
      break;
  }
  std::vector<fs::path> kandidaten;
  for (const fs::path& o : ordner) kandidaten.push_back(o / "mixxxdb.sqlite");
  return konfig::neueste(kandidaten, true);
}

konfig::DjProgramm programm() {
  konfig::DjProgramm p;
  p.id = "mixxx";
  p.name = "Mixxx";
  p.variable = "MIXXX_DB";
  p.conf_schluessel = "mixxx_db";
  p.finde = &finde;
  p.standard = [](const std::string& heim) { return heim + "/.mixxx/mixxxdb.sqlite"; };
  p.einrichtung = {"Pfad der Mixxx-Bibliothek (mixxxdb.sqlite oder ihr Ordner)",
                   "Mixxx-Ordner wählen …",
                   "für Mixxx seinen Einstellungsordner (unter Linux **~/.mixxx**, oder direkt "
                   "die Datei mixxxdb.sqlite)",
                   "mixxxdb.sqlite"};
  // Shared ownership keeps the observer alive after this function returns, and copies of the
  // callback go on using the same one.
  auto beobachter = std::make_shared<Beobachter<std::optional<konfig::Livestand>>>();
  p.live = [beobachter](const std::string& pfad, const konfig::Hosts&) {
    return beobachter->lies(pfad, [&] { return live(pfad); });
  };
  p.gedaechtnis = [](const std::string& pfad) { return lade_gedaechtnis(pfad); };
  // Mixxx adds to its history while it runs, like djay.
  p.gedaechtnis_waechst = true;
  p.katalog = [](const std::string& pfad, const std::string& kelvo_db, std::ostream& aus) {
    // The callback gets the Mixxx path first, katalog_schreiben wants the learned database first.
    // Both are strings, so the compiler would not notice a swap.
    katalog_schreiben(kelvo_db, pfad, aus);
  };
  p.katalog_auf_anfrage = true;
  // Hands over one session at a time. Unlike `listen` below, it catches nothing, so a database
  // error reaches the caller.
  p.sessions = [](const std::string& pfad, const std::function<void(Json)>& nimm) {
    auto db = verbindung(pfad);
    for (const auto& s : sessions(db)) nimm(als_json(s));
  };
  p.dateien = [](const std::string& pfad) {
    auto m = pfad_map(pfad);
    return konfig::TitelDateien(m.begin(), m.end());
  };
  p.datei_namen = [](const std::string& pfad) {
    auto m = pfad_zu_namen(pfad);
    return konfig::DateiNamen(m.begin(), m.end());
  };
  // A database that cannot be read gives no lists (one error line says
  // why); the harvest goes on with the other programs.
  p.listen = [](const std::string& pfad) {
    std::vector<konfig::Liste> alle;
    try {
      store::Db db = verbindung(pfad);
      for (Liste& l : listen(db)) alle.push_back({"", std::move(l.name), std::move(l.titel)});
    } catch (const std::exception& e) {
      // The message goes out and the result is emptied, so a failure part way never passes on half
      // of the lists.
      melde("Mixxx-Listen uebersprungen", e.what());
      alle.clear();
    }
    return alle;
  };
  p.listen_wort = "Crates und Playlists";
  p.konsole = [](const std::string& pfad) -> std::optional<konfig::Konsolentitel> {
    store::Db db = verbindung(pfad);
    auto n = neuester_titel(db);
    if (!n) return std::nullopt;
    // The start time makes the mark differ when the same title is played again later. Without one
    // the mark begins with the separator, as in "|Artist|Title".
    const std::string start = n->start ? std::to_string(*n->start) : "";
    return konfig::Konsolentitel{n->artist, n->title, start + "|" + n->artist + "|" + n->title};
  };
  return p;
}

}  // namespace kelvo::mixxx
