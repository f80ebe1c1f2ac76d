#include "engine/vorschlag.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/text.h"
#include "engine/schluessel.h"

namespace kelvo::engine {

const std::array<FamilienEintrag, 10> FAMILIEN = {{
    {"afro", "Afro"},
    {"rap", "Hip-Hop"},
    {"rnb", "R&B"},
    {"pop", "Pop"},
    {"edm", "Dance"},
    {"latin", "Latin"},
    {"reggae", "Reggae"},
    {"funk", "Funk/Disco"},
    {"rock", "Rock"},
    {"schlager", "Schlager"},
}};

Json familien_json() {
  Json l = Json::array();
  for (const auto& f : FAMILIEN) {
    Json o;
    o["id"] = f.id;
    o["name"] = f.name;
    l.push_back(std::move(o));
  }
  return l;
}

std::string_view farbe_text(Farbe f) {
  switch (f) {
    case Farbe::perfekt: return "perfekt";
    case Farbe::passt: return "passt";
    case Farbe::tonart: return "tonart";
    case Farbe::ok: return "ok";
    case Farbe::wechsel: return "wechsel";
  }
  return "wechsel";
}

double tempo_abstand(double cur_bpm, double bpm) {
  double best = 9.9;
  for (double f : {1.0, 0.5, 2.0}) best = std::min(best, std::fabs(bpm * f / cur_bpm - 1));
  return best;
}

Farbe stufe_fuer(double dt, bool harm, bool exakt, bool genre_ok) {
  const bool sehr_nah = dt <= 0.06;
  const bool nah = dt <= 0.1;
  const bool tonart = harm || exakt;
  if (genre_ok && sehr_nah && tonart) return Farbe::perfekt;
  if (genre_ok && sehr_nah) return Farbe::passt;
  if (tonart && nah) return Farbe::tonart;
  if (genre_ok && nah) return Farbe::ok;
  return Farbe::wechsel;
}

namespace {

bool ueberlappen(std::string_view a, std::string_view b) {
  return a.empty() || b.empty() || a == b || a.find(b) != std::string_view::npos ||
         b.find(a) != std::string_view::npos;
}

// Harmonic test by key index, computed once for all 24 x 24 pairs.
const std::array<std::array<bool, 24>, 24>& harm_tabelle() {
  static const auto t = [] {
    std::array<std::array<bool, 24>, 24> t{};
    for (int a = 0; a < 24; ++a)
      for (int b = 0; b < 24; ++b) t[a][b] = harmonisch(*camelot(a), *camelot(b));
    return t;
  }();
  return t;
}

bool gueltig(std::optional<int> ki) { return ki && *ki >= 0 && *ki < 24; }

bool hat(const std::optional<std::string>& s) { return s && !s->empty(); }

bool in_liste(const std::vector<std::string>& l, const std::optional<std::string>& f) {
  if (!hat(f)) return false;
  return std::find(l.begin(), l.end(), *f) != l.end();
}

const TagInfo* info_von(const TagInfoMap* tags, const std::string& nk) {
  if (!tags) return nullptr;
  auto it = tags->find(nk);
  return it == tags->end() ? nullptr : &it->second;
}

std::optional<long> finde(const std::unordered_map<std::string, long>& m, const std::string& k) {
  if (m.empty()) return std::nullopt;
  auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The online facts and the occasion profile of a record, read for the records
// that are returned.
void fakten_fuellen(FaktenLeser* f, std::vector<Vorschlag>& l) {
  if (!f) return;
  for (auto& v : l) {
    v.fakt = f->online(v.e->nkey);
    v.anlass = f->anlass(anlass_key(v.e->artist, v.e->title));
  }
}

}  // namespace

bool ist_selber_titel(std::string_view ar, std::string_view ti, const std::string& cur_ar_n,
                      const std::string& cur_ti_n) {
  if (norm_bibliothek(ti) != cur_ti_n) return false;
  return ueberlappen(norm_bibliothek(ar), cur_ar_n);
}

int enah(std::optional<int> laufend, std::optional<int> eintrag) {
  if (!laufend || *laufend == 0 || !eintrag) return 0;
  const int d = std::abs(*laufend - *eintrag);
  if (d <= 1) return 0;
  if (d <= 3) return 1;
  return 2;
}

bool harmonisch_ki(std::optional<int> a, std::optional<int> b) {
  if (!gueltig(a) || !gueltig(b)) return false;
  return harm_tabelle()[*a][*b];
}

long bpm_gerundet(double bpm) { return static_cast<long>(std::nearbyint(bpm)); }

std::optional<int> energie_stufe(const EnergieQuellen& q, const std::string& nk,
                                 std::optional<int> genre_stufe) {
  if (q.hand) {
    auto it = q.hand->find(nk);
    if (it != q.hand->end() && it->second != 0) return it->second;
  }
  if (auto t = energie_aus_tags(info_von(q.tags, nk)); t && *t != 0) return t;
  if (genre_stufe && *genre_stufe != 0) return genre_stufe;
  if (q.gemessen) {
    auto it = q.gemessen->find(nk);
    if (it != q.gemessen->end() && it->second != 0) return it->second;
  }
  return std::nullopt;
}

Vorschlaege vorschlaege(const VorschlagSicht& s, const Laufend& lauf,
                        const std::optional<std::vector<std::string>>& genre_wahl,
                        std::size_t limit, const Schluesselmenge* schon_gespielt) {
  Vorschlaege out;
  if (!s.bib) return out;
  const Bibliothek& bib = *s.bib;

  // 2. Target families.
  const bool wahl = genre_wahl && !genre_wahl->empty();
  std::vector<std::string> ziel;
  if (wahl) ziel = *genre_wahl;
  else if (hat(lauf.fam)) ziel.push_back(*lauf.fam);
  const bool hat_ziel = !ziel.empty();

  // 3. The running title's keys and region.
  const std::string cur_ar_n = norm_bibliothek(lauf.artist);
  const std::string cur_ti_n = norm_bibliothek(lauf.title);
  const std::string run_key = cur_ar_n + "|" + cur_ti_n;
  const std::optional<std::string> run_region = region_aus_info(info_von(s.energie.tags, run_key));

  // 4. The running energy.
  const std::optional<int> run_energie =
      energie_stufe(s.energie, run_key, energie_aus_genre(lauf.genre));

  // 5. Proven followers.
  std::unordered_map<std::string, long> bewaehrt;
  if (s.speicher) {
    const std::vector<Folger>* liste = s.speicher->folgt.finde(anzeige_key(lauf.artist, lauf.title));
    if (!liste || liste->empty()) {
      liste = nullptr;
      auto it = s.speicher->folgt_nk.find(run_key);
      if (it != s.speicher->folgt_nk.end()) liste = s.speicher->folgt.finde(it->second);
    }
    if (liste)
      for (const auto& f : *liste) bewaehrt[titel_nk(f.key)] = f.n;
  }
  // 6. Collective followers.
  std::unordered_map<std::string, long> kollektiv;
  if (s.gemeinsam) {
    auto it = s.gemeinsam->find(run_key);
    if (it != s.gemeinsam->end())
      for (const auto& [k, n] : it->second) kollektiv[k] = n;
  }

  const bool lauf_tempo = lauf.bpm != 0 && !std::isnan(lauf.bpm);
  const std::optional<std::string> run_cam = camelot(gueltig(lauf.ki) ? lauf.ki : std::nullopt);
  const bool gespielt_leer = !schon_gespielt || schon_gespielt->empty();
  std::vector<char> angenommen(bib.size(), 0);
  std::vector<Vorschlag> alle;

  // 7. One pass over the library.
  for (const BibEintrag& e : bib) {
    if (e.kid < angenommen.size() && angenommen[e.kid]) continue;
    if (e.nkey == run_key) continue;
    if (e.title_n == cur_ti_n && ueberlappen(e.artist_n, cur_ar_n)) continue;
    if (!gespielt_leer && schon_gespielt->count(e.nkey)) continue;
    if (e.bpm == 0 || !lauf_tempo) continue;

    const std::optional<long> p = finde(bewaehrt, e.nkey);
    const std::optional<long> c = finde(kollektiv, e.nkey);
    // The region is looked up only where it can change the outcome.
    std::optional<bool> rm_cache;
    auto region_match = [&] {
      if (!rm_cache) {
        rm_cache = run_region.has_value() &&
                   region_aus_info(info_von(s.energie.tags, e.nkey)) == run_region;
      }
      return *rm_cache;
    };

    // Family gate.
    if (hat_ziel) {
      if (!in_liste(ziel, e.familie) && !region_match() && !(!wahl && (p || c))) continue;
    } else if (hat(e.familie) && ist_regional_fam(*e.familie) && !p) {
      continue;
    }

    // Tempo-and-key gate.
    const double dt = tempo_abstand(lauf.bpm, e.bpm);
    const bool harm = harmonisch_ki(lauf.ki, e.keyidx);
    const bool exakt = run_cam && e.camelot && *run_cam == *e.camelot;
    if (dt > 0.1 && !harm && !p && !c && !region_match()) continue;

    angenommen[e.kid] = 1;
    Vorschlag v;
    v.e = &e;
    v.genrematch = hat_ziel && in_liste(ziel, e.familie);
    v.farbe = stufe_fuer(dt, harm, exakt, !hat_ziel || v.genrematch);
    v.bewaehrt = p.has_value();
    v.gemeinsam = c.value_or(0);
    v.region_match = region_match();
    v.energie = energie_stufe(s.energie, e.nkey, e.energie_genre);
    if (s.gespielt) {
      auto it = s.gespielt->find(e.nkey);
      if (it != s.gespielt->end()) v.gespielt = it->second;
    }
    v.harm = harm;
    v.dt = dt;
    alle.push_back(std::move(v));
  }

  // 8. Main list.
  auto haupt_schluessel = [&](const Vorschlag& v) {
    return std::make_tuple(v.region_match ? 0 : 1, enah(run_energie, v.energie),
                           static_cast<int>(v.farbe), (v.bewaehrt || v.gemeinsam > 0) ? 0 : 1,
                           v.dt);
  };
  std::vector<std::size_t> ord(alle.size());
  for (std::size_t i = 0; i < ord.size(); ++i) ord[i] = i;
  {
    std::vector<std::tuple<int, int, int, int, double>> k;
    k.reserve(alle.size());
    for (const auto& v : alle) k.push_back(haupt_schluessel(v));
    std::stable_sort(ord.begin(), ord.end(), [&](std::size_t a, std::size_t b) { return k[a] < k[b]; });
  }
  for (std::size_t i = 0; i < ord.size() && out.haupt.size() < limit; ++i)
    out.haupt.push_back(alle[ord[i]]);

  // 9. Style list: titles the DJ has played.
  std::vector<std::size_t> stil;
  std::vector<std::tuple<int, int, int, int, long, double>> k2(alle.size());
  for (std::size_t i = 0; i < alle.size(); ++i) {
    const auto& v = alle[i];
    if (v.gespielt <= 0) continue;
    stil.push_back(i);
    k2[i] = std::make_tuple(v.region_match ? 0 : 1, enah(run_energie, v.energie),
                            static_cast<int>(v.farbe), v.bewaehrt ? 0 : 1, -v.gespielt, v.dt);
  }
  std::stable_sort(stil.begin(), stil.end(), [&](std::size_t a, std::size_t b) { return k2[a] < k2[b]; });
  for (std::size_t i = 0; i < stil.size() && out.mein_stil.size() < limit; ++i)
    out.mein_stil.push_back(alle[stil[i]]);

  fakten_fuellen(s.fakten, out.haupt);
  fakten_fuellen(s.fakten, out.mein_stil);
  return out;
}

std::vector<Vorschlag> curveball_liste(const VorschlagSicht& s, const Laufend& lauf,
                                       const Schluesselmenge* schon_gespielt, std::size_t limit) {
  std::vector<Vorschlag> out;
  if (!s.bib || lauf.bpm == 0 || std::isnan(lauf.bpm) || !hat(lauf.fam)) return out;
  const Bibliothek& bib = *s.bib;
  const std::string run_key = nkey(lauf.artist, lauf.title);
  const std::optional<std::string> run_cam = camelot(gueltig(lauf.ki) ? lauf.ki : std::nullopt);
  const bool gespielt_leer = !schon_gespielt || schon_gespielt->empty();
  std::vector<char> genommen(bib.size(), 0);
  std::vector<Vorschlag> alle;
  for (const BibEintrag& e : bib) {
    if (!hat(e.familie) || *e.familie == *lauf.fam) continue;
    if (e.nkey == run_key || (e.kid < genommen.size() && genommen[e.kid])) continue;
    if (!gespielt_leer && schon_gespielt->count(e.nkey)) continue;
    if (e.bpm == 0) continue;
    if (!harmonisch_ki(lauf.ki, e.keyidx)) continue;
    const double dt = tempo_abstand(lauf.bpm, e.bpm);
    if (dt > 0.1) continue;
    genommen[e.kid] = 1;
    Vorschlag v;
    v.e = &e;
    v.farbe = stufe_fuer(dt, true, run_cam && e.camelot && *run_cam == *e.camelot, true);
    if (s.gespielt) {
      auto it = s.gespielt->find(e.nkey);
      if (it != s.gespielt->end()) v.gespielt = it->second;
    }
    v.harm = true;
    v.dt = dt;
    alle.push_back(std::move(v));
  }
  std::stable_sort(alle.begin(), alle.end(), [](const Vorschlag& a, const Vorschlag& b) {
    return std::make_pair(static_cast<int>(a.farbe), a.dt) <
           std::make_pair(static_cast<int>(b.farbe), b.dt);
  });
  if (alle.size() > limit) alle.resize(limit);
  fakten_fuellen(s.fakten, alle);
  return alle;
}

namespace {

Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
template <class T>
Json opt_zahl(const std::optional<T>& s) {
  return s ? Json(*s) : Json(nullptr);
}

void kopf(Json& j, const BibEintrag& e) {
  const std::string a = clean_anzeige(e.artist);
  const std::string t = clean_anzeige(e.title);
  j["artist"] = a;
  j["title"] = t;
  j["such"] = trim(a + " " + t);
  j["bpm"] = bpm_gerundet(e.bpm);
  j["key"] = opt(e.camelot);
  j["genre"] = e.genre.value_or("");
  j["fam"] = e.familie.value_or("");
  j["farbe"] = nullptr;
}

}  // namespace

Json vorschlag_json(const Vorschlag& v) {
  Json j;
  kopf(j, *v.e);
  j["farbe"] = farbe_text(v.farbe);
  j["bewaehrt"] = v.bewaehrt;
  j["gemeinsam"] = v.gemeinsam;
  j["genrematch"] = v.genrematch;
  j["region_match"] = v.region_match;
  j["energie"] = opt_zahl(v.energie);
  j["gespielt"] = v.gespielt;
  j["jahr"] = opt_zahl(v.fakt.jahr);
  j["hit"] = opt(hit_stufe(v.fakt.hoerer));
  j["hoerer"] = opt_zahl(v.fakt.hoerer);
  j["anlass"] = v.anlass ? *v.anlass : Json(nullptr);
  j["harm"] = v.harm;
  return j;
}

Json curveball_json(const Vorschlag& v) {
  Json j;
  kopf(j, *v.e);
  j["farbe"] = farbe_text(v.farbe);
  j["bewaehrt"] = false;
  j["genrematch"] = false;
  j["gespielt"] = v.gespielt;
  j["jahr"] = opt_zahl(v.fakt.jahr);
  j["hit"] = opt(hit_stufe(v.fakt.hoerer));
  j["hoerer"] = opt_zahl(v.fakt.hoerer);
  j["anlass"] = v.anlass ? *v.anlass : Json(nullptr);
  j["harm"] = true;
  return j;
}

Json liste_json(const std::vector<Vorschlag>& l, bool curveball) {
  Json a = Json::array();
  for (const auto& v : l) a.push_back(curveball ? curveball_json(v) : vorschlag_json(v));
  return a;
}

}  // namespace kelvo::engine
