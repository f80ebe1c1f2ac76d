/*
 * Keeps one row of online facts per title key and builds both the live discovery and the library
 * run on top of it. Reading goes through bekannt, which hides stale rows, and writing through
 * speichern, which merges new facts into an existing row. The discovery passes a lookup budget
 * from call to call of anreichern, so stored titles leave more of it for unknown ones. The library
 * run bypasses that budget, picks its titles itself and adds slower sources where Last.fm has
 * gaps. The command line at the end chooses between the two.
 */
#include "online/entdecken.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <unordered_map>

#include "base/meldung.h"
#include "base/zahl.h"
#include "base/zeit.h"
#include "keys/schluessel.h"
#include "store/schema.h"

namespace kelvo::online {
namespace {

constexpr int NEU_MAX = 12;

// Uses only the first ten characters, in the form YYYY-MM-DD, and drops the time of day. Shape and
// digits are checked first, so std::stoi cannot throw here.
std::optional<Mikros> mitternacht_von(const std::string& stempel) {
  if (stempel.size() < 10) return std::nullopt;
  const std::string d = stempel.substr(0, 10);
  if (d[4] != '-' || d[7] != '-') return std::nullopt;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return std::nullopt;
  return lokal_zu_mikros(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)),
                         std::stoi(d.substr(8, 2)), 0, 0, 0);
}

// Elements that are not strings are skipped, and JSON that is not an array reads as no tags.
std::vector<std::string> tags_lesen(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text || text->empty()) return out;
  try {
    Json j = Json::parse(*text);
    if (!j.is_array()) return out;
    for (const auto& e : j)
      if (e.is_string()) out.push_back(e.get<std::string>());
  } catch (const std::exception&) {
    // A damaged tag column reads as no tags.
  }
  return out;
}

// Accepts null, so callers can pass the result of a failed catalogue lookup directly.
std::optional<std::string> camelot_von(const KatalogEintrag* e) {
  if (!e || !e->keyidx) return std::nullopt;
  return keys::camelot(e->keyidx);
}

}  // namespace

// Creating the table here lets the statements below be prepared on a database that never held
// online facts.
store::Db con_schreib(const std::string& pfad) {
  store::Db db = store::Db::schreiben(pfad, store::BUSY_ONLINE);
  store::lege_an(db, store::Tabelle::online_info);
  return db;
}

std::optional<Info> bekannt(store::Db& con, const std::string& nkey) {
  // The column numbers below follow the order of this list; adding or moving a column means
  // renumbering the reads.
  auto st = con.prepare(
      "SELECT nkey, artist, title, hoerer, abspielungen, jahr, jahr_quelle, genre_online, tags, "
      "key_camelot, bpm, energie, quelle, geholt_am FROM online_info WHERE nkey = ?");
  st.bind(1, std::string_view(nkey));
  if (!st.step()) return std::nullopt;
  Info i;
  i.nkey = st.text(0);
  i.artist = st.text(1);
  i.title = st.text(2);
  i.hoerer = st.ganz(3);
  i.abspielungen = st.ganz(4);
  if (auto j = st.ganz(5)) i.jahr = static_cast<int>(*j);
  i.jahr_quelle = st.text(6);
  i.genre_online = st.text(7);
  i.tags = tags_lesen(st.text(8));
  i.key_camelot = st.text(9);
  i.bpm = st.ganz(10);
  i.energie = st.real(11);
  i.quelle = st.text(12);
  i.geholt_am = st.text(13);

  // A missing date becomes an empty text, which gives no midnight, so the row skips the age check
  // and counts as fresh.
  if (auto m = mitternacht_von(i.geholt_am.value_or(""))) {
    // Microseconds to days. A row fetched at 23:00 is already 25 hours, about 1.04 days, old at
    // 01:00 the next day, because counting starts at midnight.
    const double alter_tage = static_cast<double>(jetzt_mikros() - *m) / 1e6 / 86400.0;
    // A stale row is only hidden, not deleted; the next speichern for the key updates it in place.
    if (alter_tage > FRISCH_TAGE && !i.jahr) return std::nullopt;
  }
  return i;
}

// Joined by hand to get the ", " separator. The tags house and pop give ["house", "pop"], and an
// empty list gives [].
std::string tags_text(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (k) out += ", ";
    out += json_ascii(Json(tags[k]));
  }
  return out + "]";
}

void speichern(store::Db& con, const std::string& nkey, const std::string& artist,
               const std::string& title, const Info& info,
               const std::optional<std::string>& key_camelot,
               const std::optional<std::int64_t>& bpm) {
  // In the update part, excluded stands for the row the INSERT tried to add, and a bare column
  // name for the stored one. COALESCE therefore prefers a new value and falls back to the old.
  // Year and year source are merged separately, so a caller that passes a year must pass its
  // source too. A new year replaces a stored one whatever its source, which leaves the choice to
  // the caller.
  auto st = con.prepare(
      "INSERT INTO online_info (nkey, artist, title, hoerer, abspielungen, jahr, jahr_quelle, "
      "genre_online, tags, key_camelot, bpm, energie, quelle, geholt_am) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, 'lastfm', ?12) "
      "ON CONFLICT(nkey) DO UPDATE SET "
      "hoerer = COALESCE(excluded.hoerer, hoerer), "
      "abspielungen = COALESCE(excluded.abspielungen, abspielungen), "
      "tags = CASE WHEN ?13 THEN tags ELSE excluded.tags END, "
      "jahr = COALESCE(excluded.jahr, jahr), "
      "jahr_quelle = COALESCE(excluded.jahr_quelle, jahr_quelle), "
      "genre_online = COALESCE(excluded.genre_online, genre_online), "
      "key_camelot = COALESCE(excluded.key_camelot, key_camelot), "
      "bpm = COALESCE(excluded.bpm, bpm), "
      "geholt_am = excluded.geholt_am");
  st.bind(1, std::string_view(nkey));
  st.bind(2, std::string_view(artist));
  st.bind(3, std::string_view(title));
  st.bind_opt(4, info.hoerer);
  st.bind_opt(5, info.abspielungen);
  st.bind_opt(6, info.jahr);
  st.bind_opt(7, info.jahr_quelle);
  st.bind_opt(8, info.genre_online);
  st.bind(9, std::string_view(tags_text(info.tags)));
  st.bind_opt(10, key_camelot);
  st.bind_opt(11, bpm);
  st.bind(12, std::string_view(lokal_stempel()));
  // An empty list is written as the text [], not as NULL, so COALESCE could not detect it. This
  // flag tells the update to keep the stored tags.
  st.bind(13, static_cast<std::int64_t>(info.tags.empty() ? 1 : 0));
  st.step();
}

// With the default rounding mode 126.5 becomes 126 and 127.5 becomes 128. NaN and infinity are
// refused because converting them to an integer is undefined.
std::optional<std::int64_t> tempo_gerundet(std::optional<double> bpm) {
  if (!bpm || *bpm == 0 || !std::isfinite(*bpm)) return std::nullopt;
  return static_cast<std::int64_t>(std::nearbyint(*bpm));
}

// The budget is passed by value, so a caller must carry the returned number into its next call or
// the limit has no effect.
std::pair<Info, int> anreichern(store::Db& con, const Katalog& kat, const std::string& artist,
                                const std::string& title, int budget) {
  const std::string nk = keys::nkey(artist, title);
  std::optional<Info> gespeichert = bekannt(con, nk);
  const KatalogEintrag* e = kat.finde(nk);
  const std::optional<std::string> cam = camelot_von(e);
  const std::optional<std::int64_t> bpm = e ? tempo_gerundet(e->bpm) : std::nullopt;

  // Checked before the budget, so stored facts are still returned when nothing is left to spend.
  if (gespeichert) return {std::move(*gespeichert), budget};
  if (budget <= 0) {
    Info platzhalter;
    platzhalter.key_camelot = cam;
    platzhalter.bpm = bpm;
    return {platzhalter, 0};
  }
  Info info = track_info(artist, title);
  if (cam) info.key_camelot = cam;
  if (bpm) info.bpm = bpm;
  // Stored even when the lookup brought nothing: the new row makes bekannt answer until it goes
  // stale, which prevents asking again for the same title on each run.
  speichern(con, nk, artist, title, info, cam, bpm);
  return {std::move(info), budget - 1};
}

Json Kurz::als_json() const {
  auto opt = [](const auto& v) -> Json {
    if (!v) return nullptr;
    return *v;
  };
  return Json{{"jahr", opt(jahr)},
              {"hoerer", opt(hoerer)},
              {"hit", opt(hit)},
              {"genre", opt(genre)},
              {"energie", opt(energie)}};
}

Kurz kurz(const Info& i) {
  Kurz k;
  k.jahr = i.jahr;
  k.hoerer = i.hoerer;
  k.energie = i.energie;
  k.genre = i.genre_online;
  // The hit level is worked out from the listener count each time rather than read from the row.
  k.hit = hit_stufe(i.hoerer);
  return k;
}

// Looks up the running title first, then sorts the similar titles into two lists without spending
// budget, and only then fetches facts for the chosen ones. This way titles that get dropped cost
// no lookup.
Entdeckung entdecken(const std::string& artist, const std::string& title, const std::string& pfad) {
  const Katalog kat = lade_katalog(pfad);
  store::Db con = con_schreib(pfad);

  Entdeckung r;
  const KatalogEintrag* ziel = nachschlagen(kat, artist, title);
  if (ziel) {
    r.ziel_bpm = ziel->bpm;
    r.ziel_keyidx = ziel->keyidx;
  }
  const std::optional<std::string> ziel_cam = camelot_von(ziel);

  int budget = MAX_NEU_PRO_LAUF;
  // Called for the stored row and the reduced budget; the facts themselves are not part of the
  // answer.
  budget = anreichern(con, kat, artist, title, budget).second;

  struct Kandidat {
    Aehnlich a;
    const KatalogEintrag* e;
  };
  std::vector<Kandidat> passt, neu;
  std::set<std::pair<std::string, std::string>> gesehen;
  for (auto& s : aehnliche(artist, title, 40)) {
    // Last.fm can name a title in several spellings. Those that agree after keys::klein count
    // once, and the first one is kept.
    if (!gesehen.emplace(keys::klein(s.artist), keys::klein(s.title)).second) continue;
    const KatalogEintrag* e = nachschlagen(kat, s.artist, s.title);
    // An owned title outside the tolerance goes into neither list, so it is not offered as new. If
    // the running title or the candidate has no tempo, the candidate is dropped as well.
    if (e) {
      // Half or double tempo does not count: only the plain tolerance.
      if (r.ziel_bpm && *r.ziel_bpm != 0 && e->bpm &&
          std::fabs(*e->bpm - *r.ziel_bpm) <= *r.ziel_bpm * BPM_TOLERANZ)
        passt.push_back({std::move(s), e});
    } else {
      neu.push_back({std::move(s), nullptr});
    }
  }

  for (const auto& k : passt) {
    auto [info, rest] = anreichern(con, kat, k.a.artist, k.a.title, budget);
    budget = rest;
    PasstElement p;
    p.artist = k.a.artist;
    p.title = k.a.title;
    // Tempo and key come from the catalogue entry found above, because a stored row in info may
    // lack them.
    p.bpm = tempo_gerundet(k.e->bpm);
    p.camelot = camelot_von(k.e);
    p.harmonisch = ziel_cam && p.camelot && keys::harmonisch(*ziel_cam, *p.camelot);
    p.info = kurz(info);
    r.passt.push_back(std::move(p));
  }
  // Once the budget is used up, anreichern returns stored rows or placeholders, so the titles are
  // still listed, possibly without facts.
  for (std::size_t i = 0; i < neu.size() && i < static_cast<std::size_t>(NEU_MAX); ++i) {
    auto [info, rest] = anreichern(con, kat, neu[i].a.artist, neu[i].a.title, budget);
    budget = rest;
    r.neu.push_back({neu[i].a.artist, neu[i].a.title, neu[i].a.match, kurz(info)});
  }
  return r;
}

// The waits follow each request whatever it returned, so callers can loop without pacing these
// services themselves. A title that needs both costs 1.4 s of waiting on top of the requests.
std::pair<std::optional<int>, std::optional<std::string>> jahr_extern(const std::string& artist,
                                                                      const std::string& title) {
  // MusicBrainz asks for at most about one request per second.
  std::optional<int> mb = musicbrainz_jahr(artist, title);
  schlafe(1.1);
  if (mb && *mb != 0) return {mb, "musicbrainz"};
  std::optional<int> dz = deezer_jahr(artist, title);
  schlafe(0.3);
  if (dz && *dz != 0) return {dz, "deezer"};
  return {std::nullopt, std::nullopt};
}

Json anreichern_bibliothek(int anzahl, bool mit_jahr, const std::string& pfad) {
  if (!hat_schluessel()) return Json{{"ok", false}, {"grund", "kein Schluessel"}};

  const Katalog kat = lade_katalog(pfad);
  store::Db con = con_schreib(pfad);
  // Distinguishes three cases: no entry is a new title, an entry without a value is a row lacking
  // a year, and an entry with a value needs no work.
  std::unordered_map<std::string, std::optional<std::int64_t>> gespeichert;
  {
    auto st = con.prepare("SELECT nkey, jahr FROM online_info");
    while (st.step()) gespeichert[st.text_oder_leer(0)] = st.ganz(1);
  }

  // Holds pointers, not copies, so the catalogue entries must stay in place until the last title
  // is stored.
  struct Arbeit {
    const std::string* nk;
    const KatalogEintrag* e;
    std::int64_t plays;
  };
  std::vector<Arbeit> neue, ohne_jahr;
  for (const auto& [nk, e] : kat.reihe()) {
    if (e.artist.empty() || e.title.empty()) continue;
    auto it = gespeichert.find(nk);
    if (it == gespeichert.end())
      neue.push_back({&nk, &e, 0});
    else if (mit_jahr && !it->second)
      ohne_jahr.push_back({&nk, &e, 0});
  }

  std::unordered_map<std::string, std::int64_t> plays;
  try {
    // Rows are grouped by spelling, but different spellings can share one key, hence the addition:
    // 3 and 2 plays under the same key count as 5.
    auto st = con.prepare("SELECT artist, title, COUNT(*) FROM play GROUP BY artist, title");
    while (st.step())
      plays[keys::nkey(st.text_oder_leer(0), st.text_oder_leer(1))] += st.ganz(2).value_or(0);
  } catch (const store::DbFehler& e) {
    // Without a play table every title counts 0 plays.
    melde("Spielzahlen uebersprungen", e.what());
  }
  for (auto* liste : {&neue, &ohne_jahr}) {
    for (auto& a : *liste) {
      auto it = plays.find(*a.nk);
      a.plays = it == plays.end() ? 0 : it->second;
    }
    // The stable sort leaves titles with equal counts in catalogue order, so the cut below picks
    // the same ones each time.
    std::stable_sort(liste->begin(), liste->end(),
                     [](const Arbeit& x, const Arbeit& y) { return x.plays > y.plays; });
  }
  // Joined only after sorting, so a new title with no plays still comes before a stored one with
  // 50 plays that lacks a year.
  std::vector<Arbeit> arbeit = neue;
  arbeit.insert(arbeit.end(), ohne_jahr.begin(), ohne_jahr.end());
  // A negative count is raised to 0 before the cast; as an unsigned number it would be huge and
  // cut nothing.
  if (arbeit.size() > static_cast<std::size_t>(std::max(anzahl, 0)))
    arbeit.resize(static_cast<std::size_t>(std::max(anzahl, 0)));

  long n_jahr = 0, n_hoerer = 0, n_deezer = 0;
  for (const auto& a : arbeit) {
    Info info = track_info(a.e->artist, a.e->title);
    if (!info.genre_online) {
      if (auto g = deezer_genre(a.e->artist, a.e->title)) {
        info.genre_online = g;
        ++n_deezer;
      }
    }
    // Asked only when Last.fm gave no year, because these lookups carry the long waits.
    if (mit_jahr && !info.jahr) {
      auto [jahr, quelle] = jahr_extern(a.e->artist, a.e->title);
      if (jahr) {
        info.jahr = jahr;
        info.jahr_quelle = quelle;
      }
    }
    if (info.jahr) ++n_jahr;
    if (info.hoerer && *info.hoerer != 0) ++n_hoerer;
    // Each title is stored before the next is fetched, so a run that is broken off keeps what it
    // has done.
    speichern(con, *a.nk, a.e->artist, a.e->title, info, camelot_von(a.e),
              tempo_gerundet(a.e->bpm));
    schlafe(0.25);
  }
  return Json{{"ok", true},
              {"geprueft", arbeit.size()},
              {"mit_jahr", n_jahr},
              {"mit_hoerer", n_hoerer},
              {"genre_von_deezer", n_deezer}};
}

// Nine characters hold at most 999999999, which fits a 32-bit int, so the cast in entdecken_main
// loses nothing.
std::optional<long> argument_zahl(const std::string& s) {
  if (s.size() > 9) return std::nullopt;
  return ganze_zahl(s);
}

namespace {

std::string oder_strich(const std::optional<std::string>& s) { return s.value_or("-"); }

}  // namespace

int entdecken_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& err) {
  if (!hat_schluessel()) {
    aus << "Kein Last.fm-Schluessel (Datei lastfm.key oder LASTFM_KEY).\n";
    return 0;
  }
  try {
    if (!args.empty() && args[0] == "--anreichern") {
      long anzahl = 60;
      if (args.size() > 1) {
        auto n = argument_zahl(args[1]);
        if (!n) {
          err << "Aufruf: entdecken --anreichern [Anzahl] [--nurhit] | entdecken Artist Titel\n";
          return 2;
        }
        anzahl = *n;
      }
      // This switch turns off the year search: stored titles without a year are not revisited, and
      // MusicBrainz and Deezer are not asked for years.
      const bool nurhit = std::find(args.begin(), args.end(), "--nurhit") != args.end();
      Json s = anreichern_bibliothek(static_cast<int>(anzahl), !nurhit);
      bool erstes = true;
      for (const auto& [k, v] : s.items()) {
        // Strings are printed without JSON quotes and other values as JSON, giving pairs such as
        // ok=true.
        aus << (erstes ? "" : " ") << k << "=" << (v.is_string() ? v.get<std::string>() : v.dump());
        erstes = false;
      }
      aus << "\n";
      return 0;
    }
    // With fewer than two arguments this built-in example title is looked up.
    std::string artist = "Daft Punk", title = "One More Time";
    if (args.size() >= 2) {
      artist = args[0];
      title = args[1];
    }
    Entdeckung r = entdecken(artist, title);
    aus << "passt (" << r.passt.size() << "):\n";
    // The heading shows the full number while at most eight entries are printed, so 12 in the
    // heading can stand above eight lines.
    for (std::size_t i = 0; i < r.passt.size() && i < 8; ++i) {
      const auto& p = r.passt[i];
      aus << "  " << p.artist << " - " << p.title << " | BPM "
          << (p.bpm ? std::to_string(*p.bpm) : "-") << " " << oder_strich(p.camelot) << " | info "
          << json_text(p.info.als_json()) << "\n";
    }
    aus << "neu (" << r.neu.size() << "):\n";
    for (std::size_t i = 0; i < r.neu.size() && i < 8; ++i) {
      const auto& n = r.neu[i];
      aus << "  " << n.artist << " - " << n.title << " | info " << json_text(n.info.als_json())
          << "\n";
    }
    aus.flush();
    return 0;
  } catch (const std::exception& e) {
    err << "Fehler: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kelvo::online
