/*
 * Builds the analysis answer for one booking as JSON. The evening is read once, its wishes are
 * turned into the must-play list, and then each schedule entry becomes either a fixed moment with
 * no titles or a music phase with proposals. Wishes and phases work on the same evening object,
 * and titles already proposed are not offered again, so the schedule order decides which phase
 * gets a title first.
 */
#include "gigs/auftrag.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gigs/plan_leser.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {
namespace {

// Words of a schedule entry that make it a fixed moment without titles.
const std::vector<std::string_view> MOMENT_WOERTER = {
    "ankunft",      "aufbau", "rede",        "technik",   "walzer",
    "tanz",         "einzug", "torte",       "anschnitt", "brautstrau\u00df",
    "brautstrauss", "snack",  "mitternacht", "umbau",     "pause"};

// Titles proposed for each music phase.
constexpr std::size_t TITEL_JE_PHASE = 18;

// A missing field and an explicit null both become an empty string, while other values pass
// through with their JSON type unchanged.
Json oder_leer(const Json* j) { return j && !j->is_null() ? *j : Json(""); }

}  // namespace

Json auftrag_analyse(const PartyplanDeps& d, long long id) {
  try {
    std::optional<Abend> abend = lies_abend(d, id, /*mit_tags=*/false);
    if (!abend) return fehler_antwort("Auftrag nicht geladen \u2013 erst vorbereiten.");
    Abend& a = *abend;

    Json mustplays = Json::array();
    for (const Wunsch& w : wuensche(a)) {
      Json m;
      m["title"] = w.titel;
      m["note"] = w.note;
      m["offen"] = w.offen;
      m["gefunden"] = w.treffer.gefunden;
      m["treffer"] = w.treffer.treffer;
      mustplays.push_back(std::move(m));
    }

    // The schedule: a phase's styles come from its playlist and detail.
    Json phasen = Json::array();
    for (const auto& e : a.liste("timeline")) {
      const std::string stil = text_von(feld(e, "playlist")) + " " + text_von(feld(e, "detail"));
      // The moment words are sought in title, playlist and detail together and also match inside
      // longer words: "Tanzparty" contains "tanz" and so becomes a fixed moment.
      const std::string low = keys::klein(text_von(feld(e, "title"))) + " " + keys::klein(stil);
      const bool moment = nennt(low, MOMENT_WOERTER);
      const Json* zeit = feld(e, "time");
      const Json* titel = feld(e, "title");
      Json p;
      p["time"] = zeit ? *zeit : Json(nullptr);
      p["title"] = titel ? *titel : Json(nullptr);
      p["detail"] = oder_leer(feld(e, "detail"));
      p["playlist"] = oder_leer(feld(e, "playlist"));
      p["musik"] = !moment;
      // The title has no part in the style text: "Party" with playlist "Latin" is searched by
      // "Latin" alone.
      p["tracks"] =
          moment ? Json::array() : waehle(a, auswahl(a, phase_stile(a, stil), TITEL_JE_PHASE));
      phasen.push_back(std::move(p));
    }

    Json j = kopf(a, /*mit_kontakt=*/true);
    j["mustplays"] = std::move(mustplays);
    j["phasen"] = std::move(phasen);
    return j;
  } catch (const std::exception& e) {
    // A plan that cannot be read ends here, and the partly built answer is discarded for the
    // error's text.
    return fehler_antwort(e.what());
  }
}

}  // namespace kelvo::gigs
