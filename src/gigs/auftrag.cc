#include "gigs/auftrag.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::gigs {
namespace {

struct WortGruppe {
  const char* name;
  std::vector<std::string_view> woerter;
};

const std::vector<WortGruppe>& STYLE_FAM() {
  static const std::vector<WortGruppe> t = {
      {"rnb", {"soul", "r&b", "rnb", "motown"}},
      {"pop", {"pop", "charts", "mainstream", "partyklassiker", "partyhits", "oldies"}},
      {"edm", {"dance", "club", "house", "electro", "techno", "edm"}},
      {"funk", {"disco", "discofox", "funk"}},
      {"schlager", {"schlager", "volksmusik"}},
      {"afro", {"afro", "amapiano"}},
      {"latin", {"latin", "reggaeton", "salsa"}},
      {"reggae", {"reggae", "dancehall"}},
      {"rock", {"rock", "metal"}},
      {"rap", {"hip hop", "hip-hop", "rap"}},
  };
  return t;
}

const std::vector<std::pair<int, std::vector<std::string_view>>>& STYLE_DEK() {
  static const std::vector<std::pair<int, std::vector<std::string_view>>> t = {
      {1970, {"70er", "1970"}},     {1980, {"80er", "1980"}},     {1990, {"90er", "1990"}},
      {2000, {"2000er", "2000"}},   {2010, {"2010er", "2010"}},   {2020, {"2020er"}},
  };
  return t;
}

const std::vector<std::string_view> RUHIG_WOERTER = {
    "ruhig", "dinner", "lounge", "soft", "leise", "hintergrund", "empfang", "sekt"};

const std::vector<std::string_view> MOMENT_WOERTER_ANALYSE = {
    "ankunft", "aufbau", "rede",  "technik",  "walzer", "tanz",  "einzug", "torte",
    "anschnitt", "brautstrau\u00df", "brautstrauss", "snack", "mitternacht", "umbau", "pause"};

const std::set<std::string> RUHIG_FAMS = {"latin", "schlager", "rnb", "pop", "funk"};
constexpr double RUHIG_BPM_MAX = 120;
const std::vector<std::string> RUHIG_STI = {"chill", "romantik", "elegant", "chic"};
const std::vector<std::string> PARTY_STI = {"party"};

bool enthaelt(std::string_view text, std::string_view wort) {
  return text.find(wort) != std::string_view::npos;
}

bool irgendein(std::string_view text, const std::vector<std::string_view>& woerter) {
  for (auto w : woerter)
    if (enthaelt(text, w)) return true;
  return false;
}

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

Json spalte_json(const store::Stmt& st, int col) {
  switch (sqlite3_column_type(st.roh(), col)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return *st.ganz(col);
    case SQLITE_FLOAT:
      return *st.real(col);
    default:
      return utf8_ersatz(st.text_oder_leer(col));
  }
}

// A piece of a wish split at a dash between blanks.
std::vector<std::string> an_strichen_geteilt(std::string_view wunsch) {
  const std::u32string s = zu_u32(wunsch);
  std::vector<std::string> teile;
  std::size_t anfang = 0, i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (!ist_leerraum(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && ist_leerraum(s[j])) ++j;
    if (j < n && (s[j] == U'-' || s[j] == U'\u2013' || s[j] == U'\u2014') && j + 1 < n &&
        ist_leerraum(s[j + 1])) {
      std::size_t k = j + 1;
      while (k < n && ist_leerraum(s[k])) ++k;
      teile.push_back(zu_utf8(s.substr(anfang, i - anfang)));
      anfang = i = k;
    } else {
      i = j;
    }
  }
  teile.push_back(zu_utf8(s.substr(anfang)));
  std::vector<std::string> rest;
  for (auto& t : teile)
    if (!trim(t).empty()) rest.push_back(std::move(t));
  return rest;
}

Json treffer_json(const engine::BibEintrag& e) {
  const std::string artist = keys::saeubere_anzeige(e.artist);
  const std::string title = keys::saeubere_anzeige(e.title);
  Json t;
  t["artist"] = artist;
  t["title"] = title;
  t["bpm"] = bpm_json(e.bpm);
  t["key"] = e.camelot ? Json(*e.camelot) : Json(nullptr);
  t["such"] = trim(artist + " " + title);
  return t;
}

}  // namespace

PartyplanDeps grund_deps(std::string kelvo, std::shared_ptr<const engine::Bibliothek> bib) {
  PartyplanDeps d;
  d.kelvo = std::move(kelvo);
  d.bibliothek = [bib] { return bib; };
  d.anlass_art = anlass_art_von;
  d.tags_aus_name = [](std::string_view s) { return tags::tags_aus_name(s); };
  d.norm = [](std::string_view s) { return keys::norm_bibliothek(s); };
  d.mustplay_status = gigs::mustplay_status;
  d.phase_styles = gigs::phase_styles;
  d.playlist_phase = gigs::playlist_phase;
  d.camelot = [](std::optional<int> ki) { return keys::camelot(ki); };
  d.saeubere_anzeige = [](std::string_view s) { return keys::saeubere_anzeige(s); };
  return d;
}

std::optional<std::string> anlass_art_von(std::string_view occasion) {
  const std::string t = trim(occasion);
  if (t == "Hochzeit") return "hochzeit";
  if (t == "Geburtstag") return "geburtstag";
  if (t == "Club") return "club";
  if (t == "Firmen Event" || t == "Firmenfeier") return "firma";
  return std::nullopt;
}

Stile phase_styles(std::string_view text) {
  const std::string low = keys::klein(text);
  Stile s;
  for (const auto& [dekade, woerter] : STYLE_DEK())
    if (irgendein(low, woerter)) s.dekaden.push_back(dekade);
  for (const auto& g : STYLE_FAM())
    if (irgendein(low, g.woerter)) s.familien.insert(g.name);
  s.ruhig = irgendein(low, RUHIG_WOERTER);
  return s;
}

bool titel_passt(std::string_view wunsch, std::string_view bib) {
  if (wunsch.empty() || bib.empty()) return false;
  if (wunsch == bib) return true;
  std::string_view teil = wunsch, ganz = bib;
  if (bib.size() < wunsch.size()) std::swap(teil, ganz);
  return teil.size() >= 6 && enthaelt(ganz, teil) &&
         static_cast<double>(teil.size()) >= 0.6 * static_cast<double>(ganz.size());
}

Wunschtreffer mustplay_status(const engine::Bibliothek& bib, std::string_view wunsch) {
  const std::string w = trim(wunsch);
  const std::string voll = keys::norm_bibliothek(w);
  if (voll.empty()) return {};
  const std::vector<std::string> teile = an_strichen_geteilt(w);
  const std::string titel_teil = teile.empty() ? voll : keys::norm_bibliothek(teile[0]);
  const std::string artist_teil = teile.size() > 1 ? keys::norm_bibliothek(teile[1]) : "";
  std::vector<std::string> kandidaten;
  if (voll.size() >= 4) kandidaten.push_back(voll);
  if (titel_teil.size() >= 4 && titel_teil != voll) kandidaten.push_back(titel_teil);
  if (kandidaten.empty()) return {};
  for (const auto& e : bib) {
    bool passt = false;
    for (const auto& k : kandidaten)
      if (titel_passt(k, e.title_n)) {
        passt = true;
        break;
      }
    if (!passt) continue;
    if (artist_teil.size() >= 3 && !enthaelt(e.artist_n, artist_teil) &&
        !(e.artist_n.size() >= 3 && enthaelt(artist_teil, e.artist_n)))
      continue;
    return {true, treffer_json(e), e.nkey};
  }
  return {};
}

Json bpm_json(double bpm) {
  if (bpm == 0 || !std::isfinite(bpm)) return nullptr;
  return static_cast<long long>(std::nearbyint(bpm));
}

Json kandidat(const engine::BibEintrag& e, const OnlineInfo* online) {
  const std::string artist = keys::saeubere_anzeige(e.artist);
  const std::string title = keys::saeubere_anzeige(e.title);
  engine::OnlineFakt f;
  if (online) {
    auto it = online->find(e.nkey);
    if (it != online->end()) f = it->second;
  }
  auto hit = engine::hit_stufe(f.hoerer);
  Json k;
  k["artist"] = artist;
  k["title"] = title;
  k["such"] = trim(artist + " " + title);
  k["bpm"] = bpm_json(e.bpm);
  k["key"] = e.camelot ? Json(*e.camelot) : Json(nullptr);
  k["genre"] = e.genre.value_or("");
  k["fam"] = e.familie.value_or("");
  k["jahr"] = f.jahr ? Json(*f.jahr) : Json(nullptr);
  k["hit"] = hit ? Json(*hit) : Json(nullptr);
  return k;
}

std::vector<Json> playlist_phase(const engine::Bibliothek& bib, const Auswahl& a,
                                 Schluessel& benutzt) {
  struct Wahl {
    double punkte;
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
    const bool region_treffer = region >= 2;
    const bool tag_treffer = region_treffer || phase >= 2;
    const bool in_wunsch = e.familie && a.familien.count(*e.familie);

    if (a.ruhig) {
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
    p += hoerer >= 200000 ? 2 : hoerer >= 20000 ? 1 : 0;
    if (!a.dekaden.empty() && f.jahr && *f.jahr != 0) {
      const std::int64_t dek = (*f.jahr >= 0 ? *f.jahr / 10 : (*f.jahr - 9) / 10) * 10;
      p += std::find(a.dekaden.begin(), a.dekaden.end(), dek) != a.dekaden.end() ? 2 : 0;
    }
    if (a.ruhig)
      p += (RUHIG_BPM_MAX - e.bpm) / 10;
    else
      p += e.bpm >= 118 ? 1 : 0;
    if (a.kunden_artists && a.kunden_artists->count(e.artist_n)) p += 3;
    p += 2.0 * std::min(region, 6.0) + 1.5 * std::min(phase, 6.0) + 1.3 * std::min(stimmung, 6.0);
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

Json auftraege_liste(const std::string& db_pfad) {
  Json liste = Json::array();
  try {
    store::Db db = store::Db::lesen(db_pfad);
    store::Stmt st = db.prepare(
        "SELECT event_id, datum, occasion, kunde, gaeste, geladen_am FROM event_kontext "
        "ORDER BY datum IS NULL, datum DESC");
    while (st.step()) {
      Json k = spalte_json(st, 3);
      Json a;
      a["id"] = spalte_json(st, 0);
      a["datum"] = spalte_json(st, 1);
      a["occasion"] = spalte_json(st, 2);
      a["kunde"] = wahr(k) ? k : Json("\u2014");
      a["gaeste"] = spalte_json(st, 4);
      a["geladen"] = spalte_json(st, 5);
      liste.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    // The list ends where the error struck.
  }
  return liste;
}

std::optional<Buchung> lies_buchung(const std::string& db_pfad, long long id) {
  Buchung b;
  std::optional<std::string> plan_text;
  {
    store::Db db = store::Db::lesen(db_pfad);
    store::Stmt st = db.prepare(
        "SELECT datum, occasion, kunde, ort, kontakt, gaeste, ankunft, plan_json "
        "FROM event_kontext WHERE event_id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.step()) return std::nullopt;
    b.datum = spalte_json(st, 0);
    b.occasion = spalte_json(st, 1);
    b.kunde = spalte_json(st, 2);
    b.ort = spalte_json(st, 3);
    b.kontakt = spalte_json(st, 4);
    b.gaeste = spalte_json(st, 5);
    b.ankunft = spalte_json(st, 6);
    if (!st.ist_null(7)) plan_text = utf8_ersatz(st.text_oder_leer(7));
  }
  if (plan_text && !plan_text->empty()) {
    Json p;
    try {
      p = Json::parse(*plan_text);
    } catch (const Json::exception& e) {
      throw PlanFehler(e.what());
    }
    if (!p.is_object()) throw PlanFehler("plan_json ist kein JSON-Objekt");
    b.plan = std::move(p);
  }
  return b;
}

std::string text_von(const Json* j) {
  if (!j || !wahr(*j)) return "";
  if (j->is_string()) return j->get<std::string>();
  return json_text(*j);
}

const Json* feld(const Json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

bool wahr(const Json& j) {
  if (j.is_null()) return false;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number()) return j.get<double>() != 0;
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  return !j.empty();
}

Json kunde_von(const Buchung& b, const Json& facts) {
  if (wahr(b.kunde)) return b.kunde;
  const Json* c = feld(facts, "couple");
  if (c && wahr(*c)) return *c;
  return "";
}

Json ankunft_von(const Buchung& b, const Json& facts) {
  const Json* a = feld(facts, "djArrival");
  if (a && wahr(*a)) return *a;
  return b.ankunft;
}

namespace {

// The plan's list under `name`, or an empty list.
const Json& liste(const Json& plan, const char* name) {
  static const Json leer = Json::array();
  const Json* l = feld(plan, name);
  return l && l->is_array() ? *l : leer;
}

std::string styles_text(const Json& styles) {
  std::string s;
  bool erst = true;
  for (const auto& x : styles) {
    if (!erst) s += " ";
    erst = false;
    s += text_von(&x);
  }
  return s;
}

}  // namespace

Json auftrag_analyse(const PartyplanDeps& d, long long id) {
  try {
    const std::optional<Buchung> b = lies_buchung(d.kelvo, id);
    if (!b) {
      Json f;
      f["ok"] = false;
      f["fehler"] = "Auftrag nicht geladen \u2013 erst vorbereiten.";
      return f;
    }
    const Json& plan = b->plan;
    const Json* facts_p = feld(plan, "facts");
    const Json facts = facts_p && facts_p->is_object() ? *facts_p : Json::object();
    const Json& styles = liste(plan, "styles");

    const auto bib_p = d.bibliothek ? d.bibliothek() : nullptr;
    static const engine::Bibliothek LEER;
    const engine::Bibliothek& bib = bib_p ? *bib_p : LEER;

    std::optional<std::string> anlass;
    if (b->occasion.is_string() && d.anlass_art) anlass = d.anlass_art(b->occasion.get<std::string>());
    const OnlineInfo online = d.lade_online_info ? d.lade_online_info() : OnlineInfo{};
    const AnlassProfile profile = d.lade_anlass ? d.lade_anlass() : AnlassProfile{};
    const Schluessel gespielt = d.session_gespielt ? d.session_gespielt() : Schluessel{};
    auto norm = [&](const std::string& s) {
      return d.norm ? d.norm(s) : keys::norm_bibliothek(s);
    };

    Schluessel benutzt;
    Json mustplays = Json::array();
    for (const auto& song : liste(plan, "songs")) {
      const std::string titel = trim(text_von(feld(song, "title")));
      if (titel.empty()) continue;
      const std::string note = text_von(feld(song, "note"));
      const bool offen = enthaelt(keys::klein(note), "offen");
      Wunschtreffer t;
      if (!offen) t = mustplay_status(bib, titel);
      if (t.gefunden) {
        benutzt.insert(norm(t.treffer["artist"].get<std::string>()) + "|" +
                       norm(t.treffer["title"].get<std::string>()));
        if (!t.nkey.empty()) benutzt.insert(t.nkey);
      }
      Json m;
      m["title"] = titel;
      m["note"] = note;
      m["offen"] = offen;
      m["gefunden"] = t.gefunden;
      m["treffer"] = t.treffer;
      mustplays.push_back(std::move(m));
    }

    const Stile global = phase_styles(styles_text(styles));
    Json phasen = Json::array();
    for (const auto& e : liste(plan, "timeline")) {
      const std::string stil = text_von(feld(e, "playlist")) + " " + text_von(feld(e, "detail"));
      Stile s = phase_styles(stil);
      if (s.familien.empty()) s.familien = global.familien;
      if (s.dekaden.empty()) s.dekaden = global.dekaden;
      const std::string low = keys::klein(text_von(feld(e, "title"))) + " " + keys::klein(stil);
      const bool moment = irgendein(low, MOMENT_WOERTER_ANALYSE);
      Json p;
      const Json* zeit = feld(e, "time");
      const Json* titel = feld(e, "title");
      p["time"] = zeit ? *zeit : Json(nullptr);
      p["title"] = titel ? *titel : Json(nullptr);
      const Json* detail = feld(e, "detail");
      const Json* pl = feld(e, "playlist");
      p["detail"] = detail && !detail->is_null() ? *detail : Json("");
      p["playlist"] = pl && !pl->is_null() ? *pl : Json("");
      p["musik"] = !moment;
      p["tracks"] = Json::array();
      if (!moment) {
        Auswahl a;
        a.dekaden = s.dekaden;
        a.familien = s.familien;
        a.ruhig = s.ruhig;
        a.anlass = anlass;
        a.online = &online;
        a.profile = &profile;
        a.n = 18;
        a.gespielt = &gespielt;
        for (auto& k : playlist_phase(bib, a, benutzt)) p["tracks"].push_back(std::move(k));
      }
      phasen.push_back(std::move(p));
    }

    Json j;
    j["ok"] = true;
    j["id"] = id;
    j["datum"] = b->datum;
    j["occasion"] = b->occasion;
    j["ort"] = b->ort;
    j["kontakt"] = b->kontakt;
    j["gaeste"] = b->gaeste;
    j["kunde"] = kunde_von(*b, facts);
    j["ankunft"] = ankunft_von(*b, facts);
    j["styles"] = styles;
    j["mustplays"] = std::move(mustplays);
    j["phasen"] = std::move(phasen);
    return j;
  } catch (const std::exception& e) {
    Json f;
    f["ok"] = false;
    f["fehler"] = e.what();
    return f;
  }
}

}  // namespace kelvo::gigs
