/*
 * Runs one pass over the library that drops used and played keys, looks up tags, applies either
 * the calm or the party filter and adds up points, then ranks what is left. The keys of the titles
 * returned go into the caller's set, so successive calls sharing that set never pick the same key
 * twice. Weights come from small name and number lists read by the two helpers at the top.
 */
#include "gigs/auswahl.h"

#include <algorithm>
#include <cstdint>

#include "engine/energie.h"

namespace kelvo::gigs {
namespace {

const std::set<std::string> RUHIG_FAMS = {"latin", "schlager", "rnb", "pop", "funk"};
constexpr double RUHIG_BPM_MAX = 120;
const std::vector<std::string> RUHIG_STI = {"chill", "romantik", "elegant", "chic"};
const std::vector<std::string> PARTY_STI = {"party"};

// The first entry with the name wins; a tag without an entry weighs 0.
double gewicht(const engine::Gewichte& g, const std::string& tag) {
  for (const auto& [name, w] : g)
    if (name == tag) return w;
  return 0;
}

double summe(const engine::Gewichte& g, const std::vector<std::string>& tags) {
  double s = 0;
  for (const auto& t : tags) s += gewicht(g, t);
  return s;
}

}  // namespace

std::vector<Json> playlist_phase(const engine::Bibliothek& bib, const Auswahl& a,
                                 Schluessel& benutzt) {
  struct Wahl {
    double punkte;
    // Points into `bib`, which must stay unchanged until the records are built.
    const engine::BibEintrag* e;
  };
  std::vector<Wahl> wahl;
  const bool mit_regionen = a.regionen && !a.regionen->empty();
  const std::vector<std::string>& stimmungen = a.ruhig ? RUHIG_STI : PARTY_STI;
  for (const auto& e : bib) {
    if (benutzt.count(e.nkey) || (a.gespielt && a.gespielt->count(e.nkey))) continue;

    double region = 0, phase = 0, stimmung = 0;
    if (a.tags) {
      auto it = a.tags->find(e.nkey);
      if (it != a.tags->end()) {
        if (a.regionen) region = summe(it->second.regionen, *a.regionen);
        if (a.ziel_phase) phase = gewicht(it->second.phasen, *a.ziel_phase);
        stimmung = summe(it->second.stimmungen, stimmungen);
      }
    }
    // `region` is a sum over the event's tags, so two tags of weight 1 count as a hit just like
    // one of weight 2.
    const bool region_treffer = region >= 2;
    const bool tag_treffer = region_treffer || phase >= 2;
    const bool in_wunsch = e.familie && a.familien.count(*e.familie);

    if (a.ruhig) {
      // A tempo of 0 must go, since the calm tempo term below would give it the full (120 - 0) /
      // 10 = 12 points.
      if (e.bpm == 0 || e.bpm > RUHIG_BPM_MAX) continue;
      if (!tag_treffer && !in_wunsch && !(e.familie && RUHIG_FAMS.count(*e.familie))) continue;
    } else if (!a.familien.empty() && !tag_treffer && !in_wunsch) {
      continue;
    }

    engine::OnlineFakt f;
    if (a.online) {
      auto it = a.online->find(e.nkey);
      if (it != a.online->end()) f = it->second;
    }
    double anlass = 0;
    if (a.anlass && a.profile) {
      auto it = a.profile->find(e.nkey);
      if (it != a.profile->end() && it->second.is_object()) {
        auto v = it->second.find(*a.anlass);
        if (v != it->second.end() && v->is_number()) anlass = v->get<double>();
      }
    }

    double p = 3 * anlass;
    const std::int64_t hoerer = f.hoerer.value_or(0);
    const auto stufe = engine::hit_stufe(hoerer);
    p += stufe == "hit" ? 2 : stufe == "bekannt" ? 1 : 0;
    if (!a.dekaden.empty() && f.jahr && *f.jahr != 0) {
      // Rounds down to the decade for negative years too: 1987 gives 1980, and -5 gives -14 / 10 =
      // -1, so -10.
      const std::int64_t dek = (*f.jahr >= 0 ? *f.jahr / 10 : (*f.jahr - 9) / 10) * 10;
      p += std::find(a.dekaden.begin(), a.dekaden.end(), dek) != a.dekaden.end() ? 2 : 0;
    }
    if (a.ruhig)
      p += (RUHIG_BPM_MAX - e.bpm) / 10;
    else
      p += e.bpm >= 118 ? 1 : 0;
    if (a.kunden_artists && a.kunden_artists->count(std::string(e.artist_n()))) p += 3;
    // The caps limit tags to 12, 9 and 7.8 points, so one huge weight cannot swamp the other
    // criteria.
    p += 2.0 * std::min(region, 6.0) + 1.5 * std::min(phase, 6.0) + 1.3 * std::min(stimmung, 6.0);
    // With event regions given, a miss costs points but does not exclude the title.
    if (mit_regionen && !region_treffer) p -= 6;
    wahl.push_back({p, &e});
  }
  std::stable_sort(wahl.begin(), wahl.end(),
                   [](const Wahl& x, const Wahl& y) { return x.punkte > y.punkte; });
  std::vector<Json> aus;
  for (std::size_t i = 0; i < wahl.size() && i < a.n; ++i) {
    benutzt.insert(wahl[i].e->nkey);
    aus.push_back(kandidat(*wahl[i].e, a.online));
  }
  return aus;
}

}  // namespace kelvo::gigs
