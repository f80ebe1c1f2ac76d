/*
 * Describes djay to the assistant as one record of names, setup texts and callbacks. The callbacks
 * receive the database path with each call, so a changed setting needs no new record. The live
 * callback is the only one that carries state, an observer that remembers the last reading.
 * Finding the library and turning playlists into lists are also open to direct callers, through
 * finde and listen.
 */
#include "djay/programm.h"

#include <memory>

#include "base/beobachter.h"
#include "djay/bridge.h"
#include "djay/katalog_neu.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;

// All queries of one reading share a connection that is closed on return. Without a newest title
// the result is none, and the other queries are not run.
std::optional<konfig::Livestand> live(const std::string& djay_db) {
  store::Db db = djay_verbindung(djay_db, BUSY_BRIDGE);
  auto n = neuester_titel(db);
  if (!n) return std::nullopt;
  konfig::Livestand l;
  l.quelle = "djay";
  l.artist = n->artist;
  l.title = n->title;
  l.start = n->start;
  for (auto& t : letzte_titel(db, 8)) l.letzte.push_back({t.artist, t.title, t.start});
  // Played titles are kept as title keys, so they have to be looked up with keys::nkey and not by
  // artist and title.
  for (auto& [a, t] : session_titel(db)) l.gespielt.insert(keys::nkey(a, t));
  return l;
}

}  // namespace

std::optional<std::string> finde(const konfig::Suchorte& orte) {
  const fs::path heim(orte.heim);
  std::vector<fs::path> treffer;
  // The order in which the places are added matters, because it settles which file wins when two
  // were modified at the same time.
  for (const char* musik : {"Music", "Musik"})
    for (fs::path& p :
         konfig::muster_pfade(heim, {musik, "djay", "*.djayMediaLibrary", "MediaLibrary.db"}))
      treffer.push_back(std::move(p));
  for (fs::path& p :
       konfig::muster_pfade(heim, {"Library", "Containers", "com.algoriddim.*", "Data", "Library",
                                   "Application Support", "*", "MediaLibrary.db"}))
    treffer.push_back(std::move(p));
  return konfig::neueste(treffer);
}

std::vector<konfig::Liste> listen(const DjayDaten& daten) {
  std::vector<konfig::Liste> alle;
  for (const auto& [pid, name] : daten.playlists) {
    konfig::Liste l{pid, name, {}};
    for (const auto& mid : daten.mitglieder_von(pid))
      if (auto it = daten.medien.find(mid); it != daten.medien.end()) l.titel.push_back(it->second);
    // A playlist is kept even when none of its members is known; its title list is then empty.
    alle.push_back(std::move(l));
  }
  return alle;
}

konfig::DjProgramm programm() {
  konfig::DjProgramm p;
  p.id = "djay";
  p.name = "djay";
  p.variable = "DJAY_DB";
  p.conf_schluessel = "djay_db";
  p.finde = &finde;
  // Only builds the usual path below the home folder, without asking whether a file is there.
  p.standard = [](const std::string& heim) {
    return heim + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  };
  p.einrichtung = {"Pfad der djay-Bibliothek (MediaLibrary.db oder ihr Ordner)",
                   "djay-Ordner wählen …",
                   "für djay den Ordner **djay Media Library.djayMediaLibrary** (oder direkt "
                   "die Datei MediaLibrary.db)",
                   "MediaLibrary.db"};
  // A poll in which djay's database did not change is answered from the
  // last read.
  auto beobachter = std::make_shared<Beobachter<std::optional<konfig::Livestand>>>();
  // The observer is held by shared pointer, so copies of this callback use the same last reading
  // and keep it alive.
  p.live = [beobachter](const std::string& pfad, const konfig::Hosts&) {
    return beobachter->lies(pfad, [&] { return live(pfad); });
  };
  p.gedaechtnis = [](const std::string& pfad) { return lade_gedaechtnis_djay(pfad); };
  p.gedaechtnis_waechst = true;
  // The titles djay has analysed, without online lookups.
  p.katalog = [](const std::string& pfad, const std::string& kelvo_db, std::ostream& aus) {
    katalog_neu_main(0, nullptr, aus, pfad, kelvo_db);
  };
  p.katalog_auf_anfrage = true;
  // A missing database gives an empty list, whereas errors raised while reading an existing one
  // pass through to the caller.
  p.listen = [](const std::string& pfad) {
    const auto daten = djay_daten(pfad);
    return daten ? listen(*daten) : std::vector<konfig::Liste>{};
  };
  p.listen_wort = "Playlists";
  p.schreibweise_vorrang = true;
  // Sessions are handed over one by one while the connection is still open, so it stays open for
  // as long as nimm takes.
  p.sessions = [](const std::string& pfad, const std::function<void(Json)>& nimm) {
    auto db = djay_verbindung(pfad, BUSY_BRIDGE);
    for (const auto& s : djay_sessions(db)) nimm(als_json(s));
  };
  // Each step pairs a label with the words of a command; "bridge --lernen" leads to the check in
  // gedaechtnis_pruefen.
  p.lernschritte = {{"djay-Gedaechtnis", {"bridge", "--lernen"}}, {"Katalog", {"katalog_neu"}}};
  p.dateien = [](const std::string& pfad) {
    auto m = pfad_map(pfad);
    return konfig::TitelDateien(m.begin(), m.end());
  };
  p.datei_namen = [](const std::string& pfad) {
    auto m = pfad_zu_namen(pfad);
    return konfig::DateiNamen(m.begin(), m.end());
  };
  return p;
}

}  // namespace kelvo::djay
