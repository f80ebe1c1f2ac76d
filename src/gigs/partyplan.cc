/*
 * Compiles a booking into the party plan: wishes are matched and the missing ones ranked, each
 * schedule entry becomes a moment or a music phase with its own pool of titles, and a reserve pool
 * closes the plan. Durations come from the gaps between entry times, and a phase's energy from
 * words in its text. All selections work on the same Abend and must run in order: the wishes
 * first, since they supply the customer's artists, then the phases in schedule order, then the
 * reserve. Errors on the way become a failure answer in partyplan.
 */
#include "gigs/partyplan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "base/zahl.h"
#include "gigs/plan_leser.h"
#include "gigs/plan_werte.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {
namespace {

// A row of the phase table. The id is only compared within this file; label and klasse go into the
// plan. The pointers refer to string literals, so copies stay valid.
struct Phase {
  const char* id;
  const char* label;
  const char* klasse;
  std::vector<std::string_view> woerter;
};

// The order of the rows is part of the logic: energie takes the first row that matches. "bis zum
// ende" therefore has to stand in a row before the one with "ende".
const std::vector<Phase>& PHASEN() {
  static const std::vector<Phase> t = {
      {"empfang",
       "Sektempfang",
       "ruhig",
       {"empfang", "sekt", "cocktail", "vin d", "aperitif", "ap\u00e9ritif", "apero", "brunch"}},
      {"dinner",
       "Abendessen",
       "ruhig",
       {"dinner", "buffet", "repas", "abendessen", "essen", "d\u00eener", "diner", "torte",
        "kuchen"}},
      {"warmup",
       "Warm-up",
       "aufbau",
       {"warm up", "warm-up", "warmup", "spiele", "animation", "\u00fcbergang", "uebergang",
        "beginn des abends"}},
      {"tanz_auf",
       "Tanzflaeche eroeffnen",
       "aufbau",
       {"tanzfl\u00e4che", "tanzflaeche", "freie tanzrunde", "erste tanz", "dancefloor"}},
      {"partyhits",
       "Bekannte Partyhits",
       "peak",
       {"partyhits", "party hits", "bekannte", "classics", "klassiker"}},
      {"haupt",
       "Hauptparty",
       "peak",
       {"hauptparty", "main", "bis zum ende", "haupt", "dancefloor bis"}},
      {"spezial",
       "Spezialblock",
       "hoch",
       {"spezial", "h\u00e4rter", "haerter", "congo", "amapiano", "latino", "afro hits",
        "afro block"}},
      {"finale",
       "Finale",
       "finale",
       {"finale", "ende", "letzte", "schluss", "abschluss", "zugabe", "last"}},
  };
  return t;
}

// Some words, such as "torte" and "spiele", are also in the phase table. bauen asks for a moment
// first, so such an entry gets no tracks but still carries the label of its phase row.
const std::vector<std::string_view> MOMENT_WOERTER = {"ankunft",         "arriv\u00e9e",
                                                      "arrivee",         "aufbau",
                                                      "install",         "rede",
                                                      "ansage",          "technik",
                                                      "walzer",          "er\u00f6ffnungstanz",
                                                      "eroeffnungstanz", "ouverture",
                                                      "einzug",          "torte",
                                                      "kuchen",          "anschnitt",
                                                      "bouquet",         "brautstrau\u00df",
                                                      "brautstrauss",    "snack",
                                                      "mitternacht",     "umbau",
                                                      "pause",           "flaschen",
                                                      "spiele",          "animation"};

// Used for two things: on a wish's note it makes the wish fixed and, if missing, P0; on a moment
// it sets the fixed flag.
const std::vector<std::string_view> NIE_ERSETZEN = {"er\u00f6ffnungstanz", "eroeffnungstanz",
                                                    "ouverture", "first dance", "einzug"};

const std::vector<std::string_view> GENERISCHE_REGIONEN = {"rnb", "international", "rap", "pop",
                                                           "deutsch"};

// Reads exactly n ASCII digits. On failure wert may hold a partial value, so callers must look at
// the result first. The longest run asked for is six digits, which fits an int.
bool ziffern(std::string_view s, std::size_t pos, std::size_t n, int& wert) {
  if (pos + n > s.size()) return false;
  wert = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    wert = wert * 10 + (s[i] - '0');
  }
  return true;
}

// [HH[:MM[:SS]]][.fff|.ffffff] as datetime's ISO reader takes it.
bool hh_mm_ss_ff(std::string_view s, int& h, int& m, int& sek) {
  // Each round reads two digits and then expects the end, a colon or a fraction. "18:30" ends
  // after the second round with sek still 0; a trailing colon fails because no digits follow.
  int* werte[3] = {&h, &m, &sek};
  h = m = sek = 0;
  std::size_t p = 0;
  for (int i = 0; i < 3; ++i) {
    if (!ziffern(s, p, 2, *werte[i])) return false;
    p += 2;
    if (p == s.size()) return true;
    const char c = s[p++];
    if (c == ':' && i < 2) {
      continue;
    }
    if (c == '.') {
      const std::size_t rest = s.size() - p;
      int f;
      // The fraction is read only to check that it consists of digits; its value is dropped.
      return (rest == 3 || rest == 6) && ziffern(s, p, rest, f);
    }
    return false;
  }
  return false;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool schaltjahr(int j) { return (j % 4 == 0 && j % 100 != 0) || j % 400 == 0; }

// Gives the minutes since midnight on the clock of the text. The date must be valid but does not
// enter the result, and a date alone counts as midnight. With nullopt the caller falls back to the
// plain time.
std::optional<long long> iso_minuten(std::string_view s) {
  int jahr, monat, tag;
  // The length test stands before the first direct index, so a short text is refused without
  // reading past its end.
  if (!ziffern(s, 0, 4, jahr) || s.size() < 10 || s[4] != '-' || !ziffern(s, 5, 2, monat) ||
      s[7] != '-' || !ziffern(s, 8, 2, tag))
    return std::nullopt;
  static const int TAGE[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (jahr < 1 || monat < 1 || monat > 12 || tag < 1 ||
      tag > TAGE[monat - 1] + (monat == 2 && schaltjahr(jahr) ? 1 : 0))
    return std::nullopt;
  if (s.size() == 10) return 0;
  // One separator character of any kind (a whole UTF-8 sequence).
  const unsigned char sep = static_cast<unsigned char>(s[10]);
  // The lead byte tells the length of the separator: 1 for "T" or a blank, otherwise 2 to 4.
  const std::size_t sep_len = sep < 0x80             ? 1
                              : (sep & 0xf0) == 0xe0 ? 3
                              : (sep & 0xf0) == 0xf0 ? 4
                                                     : 2;
  if (10 + sep_len > s.size()) return std::nullopt;
  const std::string_view t = s.substr(10 + sep_len);
  const std::size_t tz = t.find_first_of("+-");
  int h, m, sek;
  if (!hh_mm_ss_ff(t.substr(0, tz), h, m, sek)) return std::nullopt;
  if (h > 23 || m > 59 || sek > 59) return std::nullopt;
  if (tz != std::string_view::npos) {
    const std::string_view z = t.substr(tz + 1);
    // An offset must be HH:MM, HH:MM:SS or the latter with six fraction digits: 5, 8 or 15
    // characters.
    if (z.size() != 5 && z.size() != 8 && z.size() != 15) return std::nullopt;
    int zh, zm, zs;
    if (!hh_mm_ss_ff(z, zh, zm, zs)) return std::nullopt;
    // An offset has to stay below 24 hours. It is checked but not applied:
    // "2026-09-05T18:30+02:00" gives 18 * 60 + 30 = 1110.
    if (zh * 3600 + zm * 60 + zs >= 86400) return std::nullopt;
  }
  return static_cast<long long>(h) * 60 + m;
}

// A whole number of at most 15 digits, blanks around it allowed.
std::optional<long long> ganze_zahl(std::string_view s) {
  return kelvo::ganze_zahl(trim(s), {.max_ziffern = 15});
}

// Turns a missing key into JSON null, so that "zeit" is present in every phase record.
Json oder_null(const Json* j) { return j ? *j : Json(nullptr); }

}  // namespace

// The ISO time wins if it can be read; otherwise the plain "HH:MM" text is used. Anything else
// gives nullopt, which dauer treats as an entry without a time.
std::optional<long long> min_von(const Json* iso, const Json* zeit) {
  if (iso && iso->is_string() && !iso->get_ref<const std::string&>().empty())
    if (auto m = iso_minuten(iso->get_ref<const std::string&>())) return m;
  if (!zeit || !zeit->is_string()) return std::nullopt;
  const std::string& z = zeit->get_ref<const std::string&>();
  const std::size_t doppel = z.find(':');
  if (doppel == std::string::npos) return std::nullopt;
  // A second colon cuts off the seconds: "19:05:30" is read as 19 and 05, giving 1145.
  const std::size_t zweit = z.find(':', doppel + 1);
  auto h = ganze_zahl(std::string_view(z).substr(0, doppel));
  auto m = ganze_zahl(std::string_view(z).substr(
      doppel + 1, zweit == std::string::npos ? std::string::npos : zweit - doppel - 1));
  if (!h || !m) return std::nullopt;
  // The hours are not limited to 23, so "25:10" gives 1510. With at most 15 digits for each number
  // the result cannot overflow.
  return *h * 60 + *m;
}

// Minutes from entry i to the next entry whose time can be read; entries without one are skipped.
// An entry without a time of its own, or with no timed successor, counts 60.
long long dauer(const Json& eintraege, std::size_t i) {
  auto minuten = [&](std::size_t k) -> std::optional<long long> {
    const Json& e = eintraege[k];
    return min_von(feld(e, "iso"), feld(e, "time"));
  };
  const auto eigen = minuten(i);
  if (!eigen) return 60;
  for (std::size_t k = i + 1; k < eintraege.size(); ++k) {
    const auto m = minuten(k);
    if (!m) continue;
    long long d = *m - *eigen;
    // A smaller later time means that midnight lies between: 23:00 to 00:30 is 30 - 1380 = -1350,
    // plus 1440 gives 90.
    if (d < 0) d += 1440;
    // Two entries at the same time would give 0; a phase counts at least five minutes.
    return std::max(5LL, d);
  }
  return 60;
}

// Finds label and class by the first table row whose words the lower-cased text names. Without a
// match the result stays empty, and bauen then writes null for a moment and "aufbau" for a music
// phase.
Energie energie(std::string_view text) {
  const std::string low = keys::klein(text);
  const bool bis = low.find("dancefloor bis") != std::string::npos;
  const auto& phasen = PHASEN();
  for (const Phase& p : phasen) {
    if (!nennt(low, p.woerter)) continue;
    const Phase* w = &p;
    // "dancefloor" belongs to the opening of the dance floor, which comes earlier in the table, so
    // "dancefloor bis" would end there. This moves it to the main party.
    if (bis && std::string_view(p.id) == "tanz_auf")
      for (const Phase& q : phasen)
        if (std::string_view(q.id) == "haupt") w = &q;
    return {w->label, w->klasse, std::string_view(w->klasse) == "ruhig"};
  }
  return {};
}

// Sixty minutes need ceil(120 / 7) = 18 titles, and the pool is (288 + 5) / 10 + 5 = 34. Very
// short phases still count six needed titles, which gives a pool of 15.
int pool_groesse(long long minuten) {
  const long long noetig = std::max<long long>(6, (2 * minuten + 6) / 7);  // ⌈minutes / 3.5⌉
  // 1.6 × needed never ends in .5; the integer form rounds it to the nearest.
  const long long pool = (16 * noetig + 5) / 10 + 5;
  // The cap takes effect from 120 minutes on, where 35 needed titles would give 61.
  return static_cast<int>(std::min<long long>(pool, 60));
}

bool ist_moment(std::string_view low) { return nennt(low, MOMENT_WOERTER); }
bool nie_ersetzen(std::string_view low) { return nennt(low, NIE_ERSETZEN); }

Json bauen(const PartyplanDeps& d, long long id) {
  std::optional<Abend> abend = lies_abend(d, id, /*mit_tags=*/true);
  if (!abend) return fehler_antwort("Auftrag nicht geladen - erst vorbereiten.");
  Abend& a = *abend;

  // The event's regions: what the styles name, less the generic ones.
  std::vector<std::string> regionen;
  // The function is optional; without it the event has no regions. The temporary result lives
  // through the loop because regionen is a data member of it.
  if (d.tags_aus_name)
    for (auto& r : d.tags_aus_name(a.styles_text).regionen)
      if (std::find(GENERISCHE_REGIONEN.begin(), GENERISCHE_REGIONEN.end(), r) ==
          GENERISCHE_REGIONEN.end())
        regionen.push_back(r);

  // Must-plays; the artists of found wishes count as the customer's.
  Json mustplays = Json::array();
  // Filled completely here before the first selection, which receives it by pointer.
  Schluessel kunden;
  struct Fehlt {
    Json satz;
    bool p0, bestaetigen;
    std::string titel;
  };
  std::vector<Fehlt> fehlt;
  int gesamt = 0, lokal = 0;
  for (const Wunsch& w : wuensche(a)) {
    const std::string url = text_von(feld(*w.song, "url"));
    const bool fest = nie_ersetzen(keys::klein(w.note));
    if (w.treffer.gefunden) {
      kunden.insert(w.artist_n);
      ++lokal;
    }
    ++gesamt;
    Json m;
    m["title"] = w.titel;
    m["note"] = w.note;
    m["url"] = url;
    m["offen"] = w.offen;
    m["gefunden"] = w.treffer.gefunden;
    m["treffer"] = w.treffer.treffer;
    m["fest"] = fest;
    mustplays.push_back(std::move(m));
    // Only wishes without a match enter the missing list; a found one stays out even when it is
    // marked open.
    if (!w.treffer.gefunden) {
      Json f;
      f["title"] = w.titel;
      f["note"] = w.note;
      f["url"] = url;
      f["status"] = w.offen ? "bestaetigen" : "beschaffen";
      f["prioritaet"] = fest ? "P0" : "P1";
      f["fest"] = fest;
      fehlt.push_back({std::move(f), fest, w.offen, w.titel});
    }
  }
  // P0 comes first, then titles to procure before those to confirm, then by title. Being stable,
  // the sort keeps the order of the wishes for equal titles.
  std::stable_sort(fehlt.begin(), fehlt.end(), [](const Fehlt& x, const Fehlt& y) {
    if (x.p0 != y.p0) return x.p0;
    if (x.bestaetigen != y.bestaetigen) return !x.bestaetigen;
    return x.titel < y.titel;
  });
  Json fehlend = Json::array();
  int zu_beschaffen = 0, zu_bestaetigen = 0, p0_offen = 0;
  for (auto& f : fehlt) {
    (f.bestaetigen ? zu_bestaetigen : zu_beschaffen) += 1;
    if (f.p0) ++p0_offen;
    fehlend.push_back(std::move(f.satz));
  }
  Json bereit;
  bereit["prozent"] =
      gesamt ? static_cast<long long>(std::nearbyint(100.0 * lokal / gesamt)) : 100LL;
  // Looks only at titles to procure; wishes still to be confirmed do not clear the flag.
  bereit["offline_bereit"] = zu_beschaffen == 0;
  bereit["zu_beschaffen"] = zu_beschaffen;
  bereit["zu_bestaetigen"] = zu_bestaetigen;
  bereit["p0_offen"] = p0_offen;

  // A selection request of the plan: the customer's artists, the event's
  // regions and the harvested tags on top of the reader's request.
  auto plan_auswahl = [&](const Stile& s, std::size_t n) {
    Auswahl w = auswahl(a, s, n);
    // These pointers refer to locals of bauen, so a request must not outlive the call.
    w.kunden_artists = &kunden;
    w.regionen = &regionen;
    w.tags = &a.tags;
    return w;
  };

  // The schedule: earlier phases choose first; a phase's styles come from
  // its title, detail and playlist.
  const Json& timeline = a.liste("timeline");
  Json phasen = Json::array();
  long long titel_gesamt = 0;
  int musik_phasen = 0;
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    const Json& e = timeline[i];
    const std::string titel = text_von(feld(e, "title"));
    const std::string detail = text_von(feld(e, "detail"));
    const std::string text = titel + " " + detail + " " + text_von(feld(e, "playlist"));
    const std::string low = keys::klein(text);
    const Energie en = energie(text);
    const long long minuten = dauer(timeline, i);
    Json p;
    // A moment takes no titles, yet its time still ends the phase before it, because dauer looks
    // at every entry.
    if (ist_moment(low)) {
      p["typ"] = "moment";
      p["zeit"] = oder_null(feld(e, "time"));
      p["titel"] = titel;
      p["detail"] = detail;
      // Moments carry the readable label here, music phases the class.
      p["energie"] = en.label ? Json(*en.label) : Json(nullptr);
      p["fest"] = nie_ersetzen(low);
      phasen.push_back(std::move(p));
      continue;
    }
    Auswahl w = plan_auswahl(phase_stile(a, text), static_cast<std::size_t>(pool_groesse(minuten)));
    // Calm if either the phase table or the request itself says so.
    w.ruhig = en.ruhig || w.ruhig;
    if (d.tags_aus_name) {
      auto ph = d.tags_aus_name(text).phasen;
      // Only the first phase named is used; if there is none, the target from the request stays.
      if (!ph.empty()) w.ziel_phase = ph.front();
    }
    Json tracks = waehle(a, w);
    titel_gesamt += static_cast<long long>(tracks.size());
    ++musik_phasen;
    p["typ"] = "musik";
    p["zeit"] = oder_null(feld(e, "time"));
    p["titel"] = titel;
    p["detail"] = detail;
    p["energie"] = en.klasse.value_or("aufbau");
    p["ruhig"] = w.ruhig;
    p["dauer_min"] = minuten;
    // The size asked for, not the size reached: tracks may hold fewer titles.
    p["soll"] = w.n;
    p["tracks"] = std::move(tracks);
    phasen.push_back(std::move(p));
  }

  // The reserve pool: the plan's styles, never calm, no target phase.
  Auswahl r = plan_auswahl(a.global, 30);
  r.ruhig = false;
  Json rettung = waehle(a, r);
  titel_gesamt += static_cast<long long>(rettung.size());

  Json apple = Json::array();
  for (const auto& pl : a.liste("playlists")) {
    const std::string url = text_von(feld(pl, "url"));
    // A playlist without a link gives the reader nothing to open and is left out.
    if (url.empty()) continue;
    Json l;
    l["title"] = text_von(feld(pl, "title"));
    l["note"] = text_von(feld(pl, "note"));
    l["url"] = url;
    apple.push_back(std::move(l));
  }

  // The head comes first because the manifest keeps the order in which keys are added.
  Json j = kopf(a, /*mit_kontakt=*/false);
  j["mustplays"] = std::move(mustplays);
  j["phasen"] = std::move(phasen);
  j["rettung"] = std::move(rettung);
  j["applemusic"] = std::move(apple);
  j["fehlend"] = std::move(fehlend);
  j["bereitschaft"] = std::move(bereit);
  Json summe;
  // Counts phase tracks and reserve titles; must-plays are counted separately below.
  summe["titel_gesamt"] = titel_gesamt;
  summe["musik_phasen"] = musik_phasen;
  summe["mustplays_gesamt"] = gesamt;
  summe["mustplays_lokal"] = lokal;
  summe["mustplays_offen"] = gesamt - lokal;
  j["summe"] = std::move(summe);
  return j;
}

// Turns exceptions from reading or compiling into the same failure form as an unknown booking, so
// callers check only "ok".
Json partyplan(const PartyplanDeps& d, long long id) {
  try {
    return bauen(d, id);
  } catch (const std::exception& e) {
    return fehler_antwort(e.what());
  }
}

}  // namespace kelvo::gigs
