/*
 * Connects the Serato readers to the interface for DJ programs. programm() fills a record with
 * texts and functions, which its owner calls later with the folder to read. The live title goes
 * from live_bild through live() into a Livestand, with a watcher in front that holds the last
 * read; evenings go from alle_sessions through record() into JSON. Apart from that watcher nothing
 * is kept between calls.
 */
#include "serato/programm.h"

#include <filesystem>
#include <memory>

#include "base/beobachter.h"
#include "keys/schluessel.h"
#include "serato/bibliothek.h"
#include "serato/crates.h"
#include "serato/live.h"
#include "serato/sessions.h"
#include "serato/signatur.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;

// Without a newest title there is no live state at all, whatever else the picture holds. A missing
// artist becomes the empty text here, because Livestand has no separate value for it.
std::optional<konfig::Livestand> live(const std::string& ordner, const konfig::Hosts& hosts) {
  LiveBild b = live_bild(ordner, 8, 4.0, hosts);
  if (!b.neuester) return std::nullopt;
  const SeratoTitel& n = *b.neuester;
  konfig::Livestand l;
  l.quelle = "serato";
  l.artist = n.artist.value_or("");
  l.title = n.title;
  l.start = n.zeit;
  l.pfad = n.pfad;
  for (auto& t : b.letzte) l.letzte.push_back({t.artist.value_or(""), t.title, t.zeit});
  // Played titles are stored under keys::nkey, so a lookup must build its key with the same
  // function.
  for (auto& [a, t] : b.session) l.gespielt.insert(keys::nkey(a.value_or(""), t));
  return l;
}

// A missing time becomes JSON null; record() relies on this for a session without entries.
Json opt_json(const std::optional<Mikros>& t) { return t ? Json(utc_text(*t)) : Json(nullptr); }

// One Serato evening as an upload session record.
Json record(const Session& s) {
  Json tracks = Json::array();
  // Found by comparing all entries instead of taking the first and last, so the span is right in
  // whatever order they come.
  std::optional<Mikros> frueh, spaet;
  int pos = 0;
  for (const auto& e : s.eintraege) {
    if (!frueh || e.start < *frueh) frueh = e.start;
    if (!spaet || e.start > *spaet) spaet = e.start;
    // Counted up before use, so the first track has position 1.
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

}  // namespace

std::optional<std::string> finde(const konfig::Suchorte& orte) {
  std::vector<fs::path> kandidaten;
  const fs::path heim(orte.heim);
  kandidaten.push_back(heim / "Music" / "_Serato_");
  kandidaten.push_back(heim / "Musik" / "_Serato_");
  for (const std::string& wurzel : konfig::laufwerke(orte)) {
    const fs::path w(wurzel);
    kandidaten.push_back(w / "_Serato_");
    kandidaten.push_back(w / "Music" / "_Serato_");
    kandidaten.push_back(w / "Musik" / "_Serato_");
  }
  // A folder with recorded history is the one Serato actually uses.
  for (const fs::path& k : kandidaten)
    if (konfig::ist_ordner(k / "History" / "Sessions")) return k.string();
  // Reached when no candidate has History/Sessions. A drive with a history thus beats a home
  // folder without one, but if neither has one the home folder wins by its place in the list.
  for (const fs::path& k : kandidaten)
    if (konfig::ist_ordner(k)) return k.string();
  return std::nullopt;
}

std::vector<konfig::Liste> listen(const std::string& ordner) {
  std::vector<konfig::Liste> alle;
  for (const auto& c : crate_dateien(ordner)) {
    konfig::Liste l{c, crate_name(c), {}};
    // The tracks themselves are not opened; artist and title are taken from the path, so a member
    // whose file is gone is still listed.
    for (const auto& m : crate_pfade(c)) l.titel.push_back(artist_titel_aus_pfad(m));
    alle.push_back(std::move(l));
  }
  return alle;
}

konfig::DjProgramm programm() {
  konfig::DjProgramm p;
  p.id = "serato";
  p.name = "Serato";
  p.variable = "SERATO_DIR";
  p.conf_schluessel = "serato_ordner";
  p.ordner = true;
  p.finde = &finde;
  p.standard = [](const std::string& heim) { return heim + "/Music/_Serato_"; };
  p.einrichtung = {"Pfad des Serato-Ordners (_Serato_)", "Serato-Ordner wählen …",
                   "für Serato den Ordner **_Serato_**", ""};
  // A poll in which none of the files read changed is answered from the
  // last read.
  auto beobachter = std::make_shared<Beobachter<std::optional<konfig::Livestand>, SeratoSignatur>>(
      &serato_signatur);
  // The function holds the watcher by shared pointer: it outlives programm(), and copies of the
  // record share the same last read.
  p.live = [beobachter](const std::string& ordner, const konfig::Hosts& hosts) {
    return beobachter->lies(ordner, [&] { return live(ordner, hosts); });
  };
  p.gedaechtnis = [](const std::string& ordner) { return lade_gedaechtnis_serato(ordner); };
  // The arguments change places here. Both are strings, so the compiler would not notice a mix-up.
  p.katalog = [](const std::string& ordner, const std::string& kelvo_db, std::ostream&) {
    katalog_schreiben(kelvo_db, ordner);
  };
  p.listen = [](const std::string& ordner) { return listen(ordner); };
  p.listen_wort = "Crates";
  p.lernschritte = {{"Serato-Nachtrag", {"serato", "--nachtragen"}}};
  // Unlike the memory above, this lets a MasterFehler through to the caller, by which time nimm
  // has already received the evenings of the session files.
  p.sessions = [](const std::string& ordner, const std::function<void(Json)>& nimm) {
    alle_sessions(
        [&](Session&& s) {
          nimm(record(s));
          // nimm returns nothing and so cannot end the walk early.
          return true;
        },
        ordner);
  };
  return p;
}

}  // namespace kelvo::serato
