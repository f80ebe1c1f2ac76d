// demo_daten — a made-up DJ library for the demo and the browser tests.
//
//   demo_daten anlegen <home> [--titel N] [--warten] [--seed N] [--mixxx]
//       writes, below the folder <home> (used as the home folder of the app):
//       - djay's media library at its standard place (media items, analysed
//         tempos and keys, past sets as history, the running set) — with
//         --mixxx instead Mixxx's library (.mixxx/mixxxdb.sqlite: tracks,
//         past sets and the running set as set logs, crates),
//       - a small Serato folder (Music/_Serato_: library and two old sessions),
//       - the learned database of the data folder (.config/rirovizova:
//         catalogue with genres and families, years and listeners, occasion
//         profiles) and the cached collective transitions beside it,
//       - a folder "Music/Eigene Musik" with three tagged MP3 files,
//       - demo_stand.json, the simulated set's state.
//       With --warten the newest title started an hour ago (the waiting state).
//   demo_daten weiter <home>
//       appends the next title of the simulated set to djay's history (or
//       Mixxx's running set log; started now) and prints it: mostly a title that fits the running
//       one, now and then one the DJ played after it in an earlier set.
//
// The files are written with the test-support writers of djay and Serato, so
// the program reads them through its real readers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "engine/vorschlag.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/serato_schreiber.h"

namespace fs = std::filesystem;
using kelvo::Json;
using kelvo::Mikros;
namespace dj = kelvo::djay::test;
namespace se = kelvo::testhilfe;

namespace {

constexpr Mikros SEK = 1'000'000;

struct Stil {
  const char* genre;
  const char* fam;
  int bpm_min, bpm_max;
};

// Genres with their family and a tempo range typical of a working DJ's crate.
const Stil STILE[] = {
    {"Afrobeats", "afro", 98, 110},     {"Amapiano", "afro", 110, 115},
    {"Afro House", "afro", 118, 124},   {"Hip-Hop", "rap", 86, 100},
    {"Trap", "rap", 136, 150},          {"R&B", "rnb", 88, 104},
    {"Pop", "pop", 100, 128},           {"Dance Pop", "pop", 118, 128},
    {"House", "edm", 120, 126},         {"Tech House", "edm", 124, 128},
    {"EDM", "edm", 126, 130},           {"Reggaeton", "latin", 88, 100},
    {"Salsa", "latin", 90, 102},        {"Dancehall", "reggae", 95, 106},
    {"Reggae", "reggae", 70, 90},       {"Disco", "funk", 112, 124},
    {"Funk", "funk", 100, 116},         {"Rock", "rock", 110, 140},
    {"Schlager", "schlager", 116, 134},
};

const char* const SILBEN[] = {"ka", "lo", "mi", "ra", "zo", "ve", "na", "ti", "do", "su",
                              "be", "ma", "ri", "an", "el", "ko", "ya", "lu", "sa", "de"};
const char* const VORNAMEN[] = {"DJ",     "MC",  "Lady",   "Big",    "Young",
                                "Little", "The", "Sister", "Mister", ""};
const char* const WOERTER[] = {"Night",  "Fire",     "Sunrise", "Dance",  "Heart",  "Gold",
                               "Rhythm", "Summer",   "City",    "Love",   "Dream",  "Shadow",
                               "Light",  "Wave",     "River",   "Sky",    "Party",  "Feeling",
                               "Motion", "Paradise", "Energy",  "Groove", "Honey",  "Storm",
                               "Velvet", "Echo",     "Magic",   "Sugar",  "Island", "Freedom"};
const char* const ZUSAETZE[] = {
    "", "", "", "", " (Extended Mix)", " (Radio Edit)", " (Club Mix)", " (Remix)"};

struct Titel {
  std::string artist, title, genre, fam;
  double bpm;
  int tonart_index;
  std::string key;  // Camelot
};

std::string gross(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::vector<Titel> erfinde(int anzahl, std::mt19937& zufall) {
  auto wahl = [&](int n) { return static_cast<int>(zufall() % static_cast<unsigned>(n)); };
  std::vector<std::string> artists;
  for (int i = 0; i < std::max(20, anzahl / 6); ++i) {
    std::string name = gross(std::string(SILBEN[wahl(20)]) + SILBEN[wahl(20)] + SILBEN[wahl(20)]);
    std::string vor = VORNAMEN[wahl(10)];
    if (wahl(4) == 0) name += " " + gross(std::string(SILBEN[wahl(20)]) + SILBEN[wahl(20)]);
    artists.push_back(vor.empty() ? name : vor + " " + name);
  }
  std::vector<Titel> out;
  std::set<std::string> schon;
  while (static_cast<int>(out.size()) < anzahl) {
    const Stil& s = STILE[wahl(static_cast<int>(std::size(STILE)))];
    Titel t;
    t.artist = artists[static_cast<std::size_t>(wahl(static_cast<int>(artists.size())))];
    if (wahl(8) == 0)
      t.artist +=
          " feat. " + artists[static_cast<std::size_t>(wahl(static_cast<int>(artists.size())))];
    t.title = std::string(WOERTER[wahl(30)]);
    if (wahl(2)) t.title += std::string(" ") + WOERTER[wahl(30)];
    t.title += ZUSAETZE[wahl(8)];
    t.genre = s.genre;
    t.fam = s.fam;
    t.bpm = s.bpm_min + wahl(s.bpm_max - s.bpm_min + 1) + (wahl(4) == 0 ? 0.5 : 0.0);
    t.tonart_index = wahl(24);
    t.key = kelvo::keys::camelot(t.tonart_index).value_or("");
    if (!schon.insert(kelvo::keys::nkey(t.artist, t.title)).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

// The next title after `vorher`: a fitting one of the same family (tempo
// within 6 %, harmonic preferred), sometimes one of another family.
std::size_t naechster(const std::vector<Titel>& bib, std::size_t vorher, std::mt19937& zufall,
                      const std::set<std::size_t>& gespielt) {
  const Titel& v = bib[vorher];
  std::vector<std::size_t> gut, ok;
  const bool wechsel = zufall() % 6 == 0;
  for (std::size_t i = 0; i < bib.size(); ++i) {
    if (i == vorher || gespielt.count(i)) continue;
    const Titel& t = bib[i];
    if (kelvo::engine::tempo_abstand(v.bpm, t.bpm) > 0.06) continue;
    if ((t.fam == v.fam) == wechsel) continue;
    (kelvo::keys::harmonisch(v.key, t.key) ? gut : ok).push_back(i);
  }
  auto& pool = !gut.empty() && zufall() % 3 != 0 ? gut : (!ok.empty() ? ok : gut);
  if (pool.empty()) return zufall() % bib.size();
  return pool[zufall() % pool.size()];
}

struct Pfade {
  fs::path heim, djay, serato, daten, lern, stand, eigene;
  explicit Pfade(const fs::path& h)
      : heim(h),
        djay(h / "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db"),
        serato(h / "Music/_Serato_"),
        daten(h / ".config/rirovizova"),
        lern(daten / "kelvo_spielhistorie.db"),
        stand(h / "demo_stand.json"),
        eigene(h / "Music/Eigene Musik") {}
};

void schreibe_datei(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o << bytes;
  if (!o) throw std::runtime_error("Schreibfehler: " + p.string());
}

Json lies_json(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("Keine Demo-Daten in " + p.parent_path().string() +
                             " (zuerst: demo_daten anlegen <ordner>)");
  return Json::parse(in);
}

std::vector<Titel> titel_aus(const Json& j) {
  std::vector<Titel> out;
  for (const auto& t : j) {
    Titel x{t[0].get<std::string>(),
            t[1].get<std::string>(),
            t[2].get<std::string>(),
            t[3].get<std::string>(),
            t[4].get<double>(),
            t[5].get<int>(),
            ""};
    x.key = kelvo::keys::camelot(x.tonart_index).value_or("");
    out.push_back(std::move(x));
  }
  return out;
}

int anlegen(const fs::path& heim, int anzahl, bool warten, unsigned seed, bool mixxx) {
  Pfade p(heim);
  for (const auto& f : {p.djay, p.lern, p.stand}) {
    std::error_code ec;
    if (fs::exists(f, ec)) throw std::runtime_error(f.string() + " gibt es schon.");
  }
  std::mt19937 zufall(seed);
  std::vector<Titel> bib = erfinde(anzahl, zufall);
  const Mikros jetzt = kelvo::jetzt_mikros();

  // Past sets: 14 evenings, one a week at 20:00 local time, 24 to 40 titles
  // each, 4 minutes apart; the two bookings fall on two of these evenings.
  auto set_beginn = [&](std::size_t wochen_her) {
    const std::string tag =
        kelvo::lokal_text(jetzt - static_cast<Mikros>(wochen_her) * 7 * 24 * 3600 * SEK);
    return kelvo::lokal_zu_mikros(std::stoi(tag.substr(0, 4)), std::stoi(tag.substr(5, 2)),
                                  std::stoi(tag.substr(8, 2)), 20, 0, 0)
        .value_or(jetzt - static_cast<Mikros>(wochen_her) * 7 * 24 * 3600 * SEK);
  };
  auto datum_vor = [&](std::size_t wochen_her) {
    return kelvo::lokal_text(set_beginn(wochen_her)).substr(0, 10);
  };
  const std::string hochzeit_datum = datum_vor(2), geburtstag_datum = datum_vor(5);
  std::vector<std::vector<std::size_t>> sets;
  for (int s = 0; s < 14; ++s) {
    std::set<std::size_t> gespielt;
    std::vector<std::size_t> set{zufall() % bib.size()};
    gespielt.insert(set[0]);
    const int laenge = 24 + static_cast<int>(zufall() % 17);
    while (static_cast<int>(set.size()) < laenge) {
      // Half of the time a transition of an earlier evening, as DJs do.
      std::size_t n = naechster(bib, set.back(), zufall, gespielt);
      if (zufall() % 2 == 0) {
        for (const auto& alt : sets) {
          auto it = std::find(alt.begin(), alt.end(), set.back());
          if (it != alt.end() && it + 1 != alt.end() && !gespielt.count(*(it + 1))) {
            n = *(it + 1);
            break;
          }
        }
      }
      set.push_back(n);
      gespielt.insert(n);
    }
    sets.push_back(std::move(set));
  }

  // The running set: three titles, the newest one started 40 s ago (with
  // --warten an hour ago, so the service waits).
  std::vector<std::size_t> heute{sets.back()[3]};
  {
    std::set<std::size_t> gespielt{heute[0]};
    while (heute.size() < 3) {
      heute.push_back(naechster(bib, heute.back(), zufall, gespielt));
      gespielt.insert(heute.back());
    }
  }
  const Mikros letzte = warten ? jetzt - 3600 * SEK : jetzt - 40 * SEK;
  // Playlists whose names tell region, phase, mood and occasion, as DJs
  // name them; the template editor starts from these guesses.
  const char* const LISTEN[][2] = {
      {"Hochzeit Party Hits", "pop"},  {"Afro Peak Time", "afro"},
      {"Warmup Lounge Chill", "rnb"},  {"Geburtstag Klassiker Oldies", "funk"},
      {"Latin Soiree", "latin"},       {"Firmenfeier Dinner Elegant", "rnb"},
      {"Hip-Hop Club", "rap"},         {"Dancehall Ragga", "reggae"},
      {"Schlager Finale", "schlager"}, {"Sommer 2025", "edm"},
  };
  Json stand;
  if (mixxx) {
    // Mixxx: every title with its tempo and key (Lancelot text), the past
    // sets and the running set as set logs, the lists as crates.
    const fs::path db = p.heim / ".mixxx" / "mixxxdb.sqlite";
    fs::create_directories(db.parent_path());
    kelvo::mixxx::test::MixxxSchreiber w(db.string());
    w.beginne();
    std::vector<std::int64_t> id(bib.size());
    for (std::size_t i = 0; i < bib.size(); ++i) {
      kelvo::mixxx::test::Track t;
      t.artist = bib[i].artist;
      t.title = bib[i].title;
      if (i % 10 != 0) {
        t.bpm = bib[i].bpm;
        t.key = bib[i].key;
      }
      t.genre = bib[i].genre;
      id[i] = w.track(t);
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const Mikros beginn = set_beginn(sets.size() - s);
      const std::int64_t log = w.set_log(kelvo::lokal_text(beginn).substr(0, 10));
      for (std::size_t k = 0; k < sets[s].size(); ++k)
        w.eintrag(log, id[sets[s][k]],
                  kelvo::utc_text(beginn + static_cast<Mikros>(k) * 240 * SEK));
    }
    const std::int64_t log = w.set_log(kelvo::lokal_text(jetzt).substr(0, 10));
    for (std::size_t k = 0; k < heute.size(); ++k)
      w.eintrag(log, id[heute[k]],
                kelvo::utc_text(letzte - static_cast<Mikros>(heute.size() - 1 - k) * 240 * SEK));
    for (std::size_t l = 0; l < std::size(LISTEN); ++l) {
      const std::int64_t kiste = w.kiste(LISTEN[l][0]);
      int drin = 0;
      const int soll = 12 + static_cast<int>(l * 7 % 40);
      for (std::size_t i = l; i < bib.size() && drin < soll; i += 3)
        if (bib[i].fam == LISTEN[l][1]) {
          w.kiste_track(kiste, id[i]);
          ++drin;
        }
    }
    w.beende();
    stand["mixxx"] = {{"db", db.string()}, {"log", log}, {"ids", id}};
  }
  // djay: media items for every title, analysis for most, the history.
  if (!mixxx) {
    fs::create_directories(p.djay.parent_path());
    dj::DjaySchreiber w(p.djay.string());
    w.beginne();
    for (std::size_t i = 0; i < bib.size(); ++i) {
      w.medium(dj::uuid_aus(100000 + i), bib[i].artist, bib[i].title);
      if (i % 10 != 0)
        w.analyse(dj::id32_aus(100000 + i), bib[i].artist, bib[i].title,
                  static_cast<float>(bib[i].bpm), bib[i].tonart_index);
    }
    std::uint64_t nr = 1;
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const Mikros beginn = set_beginn(sets.size() - s);
      for (std::size_t k = 0; k < sets[s].size(); ++k) {
        const Titel& t = bib[sets[s][k]];
        w.verlauf({dj::uuid_aus(nr++), dj::uuid_aus(500 + s), t.artist, t.title,
                   beginn + static_cast<Mikros>(k) * 240 * SEK});
      }
    }
    for (std::size_t k = 0; k < heute.size(); ++k) {
      const Titel& t = bib[heute[k]];
      w.verlauf({dj::uuid_aus(nr++), dj::uuid_aus(499), t.artist, t.title,
                 letzte - static_cast<Mikros>(heute.size() - 1 - k) * 240 * SEK});
    }
    std::uint64_t eintrag = 900000;
    for (std::size_t l = 0; l < std::size(LISTEN); ++l) {
      const std::string pl = dj::uuid_aus(800 + l);
      w.playlist(pl, LISTEN[l][0]);
      int drin = 0;
      const int soll = 12 + static_cast<int>(l * 7 % 40);
      for (std::size_t i = l; i < bib.size() && drin < soll; i += 3)
        if (bib[i].fam == LISTEN[l][1]) {
          w.playlist_eintrag(dj::uuid_aus(eintrag++), pl, dj::uuid_aus(100000 + i));
          ++drin;
        }
    }
    w.beende();
    stand["nr"] = nr;
  }
  {
    stand["heute"] = heute;
    stand["sets"] = sets;
    stand["seed"] = seed;
    if (!stand.contains("nr")) stand["nr"] = 1;
    Json liste = Json::array();
    for (const auto& t : bib)
      liste.push_back({t.artist, t.title, t.genre, t.fam, t.bpm, t.tonart_index});
    stand["titel"] = liste;
    schreibe_datei(p.stand, stand.dump());
  }

  // The learned database: the catalogue with genres and families, years and
  // listeners for most titles, occasion profiles for some.
  fs::create_directories(p.daten);
  {
    auto db = kelvo::store::Db::schreiben(p.lern.string(), 5000);
    for (auto t : kelvo::store::alle_tabellen()) kelvo::store::lege_an(db, t);
    db.exec("BEGIN");
    auto f = db.prepare("INSERT OR IGNORE INTO dj_track_features VALUES (?,?,?,?,?,?,?,NULL)");
    auto o = db.prepare(
        "INSERT OR IGNORE INTO online_info (nkey, artist, title, hoerer, jahr, quelle, geholt_am) "
        "VALUES (?,?,?,?,?,'demo','2026-01-01 00:00:00')");
    auto a = db.prepare(
        "INSERT OR IGNORE INTO track_anlass (nkey, hochzeit, geburtstag, club, firma, gesamt, "
        "phase, phase_name) "
        "VALUES (?,?,?,?,?,?,?,?)");
    const char* const PHASEN[] = {"Warm-up", "Aufbau", "Peak", "Ausklang"};
    for (std::size_t i = 0; i < bib.size(); ++i) {
      const Titel& t = bib[i];
      const std::string k = kelvo::keys::nkey(t.artist, t.title);
      f.bind_alle({k, t.bpm, std::int64_t{t.tonart_index}, t.artist, t.title, t.genre, t.fam});
      f.step();
      f.reset();
      if (zufall() % 10 < 7) {
        const std::int64_t hoerer =
            static_cast<std::int64_t>(std::pow(10.0, 2.5 + (zufall() % 400) / 100.0));
        o.bind_alle(
            {k, t.artist, t.title, hoerer, std::int64_t{1975 + static_cast<int>(zufall() % 51)}});
        o.step();
        o.reset();
      }
      if (zufall() % 5 == 0) {
        const std::int64_t h = zufall() % 4, g = zufall() % 3, c = zufall() % 5, fi = zufall() % 2;
        const int ph = static_cast<int>(zufall() % 4);
        a.bind_alle({k, h, g, c, fi, h + g + c + fi, (ph + 0.5) / 4, std::string(PHASEN[ph])});
        a.step();
        a.reset();
      }
    }
    db.exec("COMMIT");

    // Online finds as an earlier online run left them: for every title the
    // similar titles the DJ owns (passt) and some the DJ does not own yet
    // (neu), in the raw cache and in the finds table.
    std::vector<Titel> fremde = erfinde(240, zufall);
    auto info = [&](Json& r) {
      const bool bekannt = zufall() % 3 != 0;
      const std::int64_t hoerer =
          static_cast<std::int64_t>(std::pow(10.0, 3 + (zufall() % 350) / 100.0));
      r["jahr"] = bekannt ? Json(1980 + static_cast<int>(zufall() % 46)) : Json(nullptr);
      r["hit"] = hoerer >= 1'000'000 ? Json("hit")
                 : hoerer >= 100'000 ? Json("bekannt")
                                     : Json(nullptr);
      r["hoerer"] = hoerer;
    };
    db.exec("BEGIN");
    auto c = db.prepare(
        "INSERT OR REPLACE INTO online_cache (nkey, roh, geholt_am) VALUES (?,?,'2026-01-01 "
        "00:00:00')");
    auto fu = db.prepare(
        "INSERT INTO online_funde (nkey, artist, title, bpm, jahr, hit, hoerer, genre, vorhanden, "
        "zuletzt, anzahl) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,1) ON CONFLICT(nkey) DO UPDATE SET anzahl = anzahl + 1");
    for (std::size_t i = 0; i < bib.size(); ++i) {
      Json passt = Json::array(), neu = Json::array();
      std::set<std::size_t> schon{i};
      for (int k = 0; k < 5; ++k) {
        const std::size_t n = naechster(bib, i, zufall, schon);
        schon.insert(n);
        const Titel& t = bib[n];
        Json r;
        r["artist"] = t.artist;
        r["title"] = t.title;
        r["such"] = t.artist + " " + t.title;
        r["bpm"] = static_cast<int>(std::nearbyint(t.bpm));
        r["gleicheTonart"] = kelvo::keys::harmonisch(bib[i].key, t.key);
        info(r);
        r["genre"] = t.genre;
        passt.push_back(r);
      }
      for (int k = 0; k < 4; ++k) {
        const Titel& t = fremde[zufall() % fremde.size()];
        Json r;
        r["artist"] = t.artist;
        r["title"] = t.title;
        r["such"] = t.artist + " " + t.title;
        info(r);
        r["genre"] = bib[i].genre;
        neu.push_back(r);
      }
      Json roh;
      roh["passt"] = passt;
      roh["neu"] = neu;
      c.bind_alle({kelvo::keys::nkey(bib[i].artist, bib[i].title), roh.dump()});
      c.step();
      c.reset();
      // The finds table holds what the DJ looked at: every tenth title.
      if (i % 10 != 0) continue;
      const std::string zuletzt =
          "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 22:00:00";
      for (const auto* liste : {&passt, &neu})
        for (const auto& r : *liste) {
          const bool da = liste == &passt;
          fu.bind_alle(
              {kelvo::keys::nkey(r["artist"].get<std::string>(), r["title"].get<std::string>()),
               r["artist"].get<std::string>(), r["title"].get<std::string>(),
               da ? kelvo::store::Wert(std::int64_t{r["bpm"].get<int>()}) : kelvo::store::Wert(),
               r["jahr"].is_null() ? kelvo::store::Wert()
                                   : kelvo::store::Wert(std::int64_t{r["jahr"].get<int>()}),
               r["hit"].is_null() ? kelvo::store::Wert()
                                  : kelvo::store::Wert(r["hit"].get<std::string>()),
               std::int64_t{r["hoerer"].get<std::int64_t>()}, r["genre"].get<std::string>(),
               std::int64_t{da ? 1 : 0}, zuletzt});
          fu.step();
          fu.reset();
        }
    }
    db.exec("COMMIT");
  }

  // Two bookings prepared in the back office, on the evenings of the sets two
  // and five weeks ago: a wedding with must-plays (found, open, missing) and a
  // schedule across midnight, and a birthday.
  {
    auto wunsch = [&](std::size_t i) { return bib[i].title + " - " + bib[i].artist; };
    auto suche_fam = [&](const char* fam, std::size_t ab) {
      for (std::size_t i = ab; i < bib.size(); ++i)
        if (bib[i].fam == fam) return i;
      return ab % bib.size();
    };
    Json hochzeit = {
        {"facts", {{"couple", "Anna & Ben"}, {"djArrival", "16:30"}}},
        {"styles", {"Afro", "Charts", "80er", "R&B"}},
        {"songs",
         Json::array({{{"title", wunsch(suche_fam("pop", 5))}, {"note", "Eröffnungstanz"}},
                      {{"title", wunsch(suche_fam("afro", 9))}, {"note", ""}},
                      {{"title", "Perfect - Ed Sheeran"}, {"note", "Einzug, Version offen"}},
                      {{"title", "Tage wie diese - Die Toten Hosen"}, {"note", "zum Finale"}}})},
        {"timeline", Json::array({{{"time", "17:00"},
                                   {"title", "Sektempfang"},
                                   {"detail", "Lounge, leise"},
                                   {"playlist", "Soul, R&B"}},
                                  {{"time", "18:30"},
                                   {"title", "Einzug des Brautpaars"},
                                   {"detail", ""},
                                   {"playlist", ""}},
                                  {{"time", "19:00"},
                                   {"title", "Abendessen"},
                                   {"detail", "Buffet"},
                                   {"playlist", "Pop, ruhig"}},
                                  {{"time", "21:00"},
                                   {"title", "Eröffnungstanz, dann Tanzfläche eröffnen"},
                                   {"detail", ""},
                                   {"playlist", "Charts, Afro"}},
                                  {{"time", "22:30"},
                                   {"title", "Hauptparty"},
                                   {"detail", "Afro Block um 23 Uhr"},
                                   {"playlist", "Afro, Amapiano, Charts"}},
                                  {{"time", "01:30"},
                                   {"title", "Finale"},
                                   {"detail", ""},
                                   {"playlist", "Partyklassiker"}}})},
        {"playlists", Json::array({{{"title", "Unsere Lieder"},
                                    {"note", "vom Paar"},
                                    {"url", "https://music.example/anna-ben"}}})}};
    Json geburtstag = {
        {"styles", {"Schlager", "Disco", "90er"}},
        {"songs", Json::array({{{"title", wunsch(suche_fam("schlager", 3))}, {"note", ""}}})},
        {"timeline",
         Json::array(
             {{{"time", "19:00"},
               {"title", "Warm-up"},
               {"detail", ""},
               {"playlist", "Disco, Funk"}},
              {{"time", "20:30"},
               {"title", "Bekannte Partyhits"},
               {"detail", ""},
               {"playlist", "Schlager, Discofox"}},
              {{"time", "23:00"}, {"title", "Finale"}, {"detail", ""}, {"playlist", ""}}})}};
    auto db = kelvo::store::Db::schreiben(p.lern.string(), 5000);
    db.ausfuehren("INSERT INTO event_kontext VALUES (?,?,?,?,?,?,?,?,?,?)",
                  {std::int64_t{4711}, hochzeit_datum, std::string("Hochzeit"), std::string(""),
                   std::string("Gut Sonnenhof"), std::string("Anna Beispiel"), std::int64_t{120},
                   std::string("16:00"), hochzeit.dump(), std::string("2026-05-30 10:00:00")});
    db.ausfuehren("INSERT INTO event_kontext VALUES (?,?,?,?,?,?,?,?,?,?)",
                  {std::int64_t{4712}, geburtstag_datum, std::string("Geburtstag"),
                   std::string("Familie Kramer"), std::string("Vereinsheim"), std::string(""),
                   std::int64_t{60}, std::string("18:00"), geburtstag.dump(),
                   std::string("2026-03-01 09:00:00")});
    // The same bookings for the demo's back office (verdano buchungen-importieren),
    // so that fetching them in the gig view finds them there too.
    const Json buchungen = Json::array({{{"datum", hochzeit_datum},
                                         {"occasion", "Hochzeit"},
                                         {"kunde", ""},
                                         {"ort", "Gut Sonnenhof"},
                                         {"kontakt", "Anna Beispiel"},
                                         {"gaeste", 120},
                                         {"ankunft", "16:00"},
                                         {"plan", hochzeit}},
                                        {{"datum", geburtstag_datum},
                                         {"occasion", "Geburtstag"},
                                         {"kunde", "Familie Kramer"},
                                         {"ort", "Vereinsheim"},
                                         {"kontakt", ""},
                                         {"gaeste", 60},
                                         {"ankunft", "18:00"},
                                         {"plan", geburtstag}}});
    schreibe_datei(p.heim / "demo-buchungen.json", buchungen.dump(2));
  }

  // The collective: transitions other DJs played, as the back office sends them.
  {
    Json ueb = Json::array();
    for (std::size_t s = 0; s + 1 < sets.size(); s += 2)
      for (std::size_t k = 0; k + 1 < sets[s].size(); k += 2) {
        const Titel &v = bib[sets[s][k]], &n = bib[sets[s][k + 1]];
        ueb.push_back({{"von", v.artist + " \u2014 " + v.title},
                       {"nach", n.artist + " \u2014 " + n.title},
                       {"n", 2 + static_cast<int>(zufall() % 9)}});
      }
    Json g;
    g["uebergaenge"] = ueb;
    schreibe_datei(p.daten / "gemeinsam.json", g.dump());
    schreibe_datei(heim / "gemeinsam.json", g.dump());
  }

  // Serato: a small library of its own titles and two old sessions.
  {
    std::vector<se::BibZeile> zeilen;
    std::vector<Titel> eigene = erfinde(30, zufall);
    for (std::size_t i = 0; i < eigene.size(); ++i) {
      std::ostringstream bpm;
      bpm.setf(std::ios::fixed);
      bpm.precision(2);
      bpm << eigene[i].bpm;
      zeilen.push_back({eigene[i].artist, eigene[i].title, bpm.str(), eigene[i].key,
                        eigene[i].genre, "Users/demo/Music/Serato/" + std::to_string(i) + ".mp3"});
    }
    schreibe_datei(p.serato / "database V2", se::datenbank_v2(zeilen));
    const std::uint64_t t0 = static_cast<std::uint64_t>(jetzt / SEK) - 40 * 24 * 3600;
    for (int s = 0; s < 2; ++s) {
      std::vector<se::SessionZeile> sz;
      for (int k = 0; k < 10; ++k) {
        const Titel& t = eigene[static_cast<std::size_t>(s * 10 + k)];
        sz.push_back({t.artist, t.title, t0 + static_cast<std::uint64_t>(s * 86400 + k * 240), 4,
                      "/Users/demo/Music/Serato/" + std::to_string(s * 10 + k) + ".mp3"});
      }
      schreibe_datei(p.serato / "History/Sessions" / (std::to_string(8300 + s) + ".session"),
                     se::session_datei(sz));
    }
  }

  // A folder of the DJ's own files to add in the page.
  const char* const EIGENE[][5] = {{"Kelvo Band", "Heimweg", "Pop", "112", "8A"},
                                   {"Dovar Crew", "Mitternacht", "House", "124", "5A"},
                                   {"Lina Sommer", "Sternenstaub", "Schlager", "128", "11B"}};
  for (const auto& e : EIGENE) {
    std::string frames = se::id3_frame("TPE1", 0, e[0]) + se::id3_frame("TIT2", 0, e[1]) +
                         se::id3_frame("TCON", 0, e[2]) + se::id3_frame("TBPM", 0, e[3]) +
                         se::id3_frame("TKEY", 0, e[4]);
    schreibe_datei(p.eigene / (std::string(e[0]) + " - " + e[1] + ".mp3"), se::id3_tag(frames));
  }

  std::cout << "Demo-Bibliothek: " << bib.size() << " Titel, " << sets.size()
            << " fruehere Sets, 30 Serato-Titel in " << heim.string() << std::endl;
  return 0;
}

int weiter(const fs::path& heim) {
  Pfade p(heim);
  Json stand = lies_json(p.stand);
  std::vector<Titel> bib = titel_aus(stand["titel"]);
  std::vector<std::size_t> heute = stand["heute"].get<std::vector<std::size_t>>();
  const auto sets = stand["sets"].get<std::vector<std::vector<std::size_t>>>();
  std::uint64_t nr = stand["nr"];
  std::mt19937 zufall(static_cast<unsigned>(stand["seed"].get<unsigned>() + nr));
  std::set<std::size_t> gespielt(heute.begin(), heute.end());
  std::size_t n = naechster(bib, heute.back(), zufall, gespielt);
  // Now and then a transition the DJ has played before.
  if (zufall() % 3 == 0)
    for (const auto& s : sets) {
      auto it = std::find(s.begin(), s.end(), heute.back());
      if (it != s.end() && it + 1 != s.end() && !gespielt.count(*(it + 1))) {
        n = *(it + 1);
        break;
      }
    }
  if (stand.contains("mixxx")) {
    const Json& m = stand["mixxx"];
    kelvo::mixxx::test::MixxxSchreiber w(m["db"].get<std::string>());
    w.eintrag(m["log"].get<std::int64_t>(), m["ids"][n].get<std::int64_t>(),
              kelvo::utc_text(kelvo::jetzt_mikros()));
  } else {
    dj::DjaySchreiber w(p.djay.string());
    w.verlauf({dj::uuid_aus(nr++), dj::uuid_aus(499), bib[n].artist, bib[n].title,
               kelvo::jetzt_mikros()});
  }
  heute.push_back(n);
  stand["heute"] = heute;
  stand["nr"] = nr;
  schreibe_datei(p.stand, stand.dump());
  const Titel& t = bib[n];
  std::cout << "Jetzt laeuft: " << t.artist << " \u2013 " << t.title << " ("
            << static_cast<int>(std::nearbyint(t.bpm)) << " BPM, " << t.key << ", " << t.genre
            << ")" << std::endl;
  return 0;
}

int nutzung() {
  std::cerr << "Aufruf: demo_daten anlegen <ordner> [--titel N] [--warten] [--seed N] [--mixxx]\n"
               "        demo_daten weiter <ordner>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() < 2) return nutzung();
  try {
    if (a[0] == "anlegen") {
      int anzahl = 3000;
      bool warten = false, mixxx = false;
      unsigned seed = 7;
      for (std::size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "--warten")
          warten = true;
        else if (a[i] == "--mixxx")
          mixxx = true;
        else if (a[i] == "--titel" && i + 1 < a.size())
          anzahl = std::stoi(a[++i]);
        else if (a[i] == "--seed" && i + 1 < a.size())
          seed = static_cast<unsigned>(std::stoul(a[++i]));
        else
          return nutzung();
      }
      if (anzahl < 50 || anzahl > 200000) return nutzung();
      return anlegen(a[1], anzahl, warten, seed, mixxx);
    }
    if (a[0] == "weiter" && a.size() == 2) return weiter(a[1]);
    return nutzung();
  } catch (const std::exception& e) {
    std::cerr << "demo_daten: " << e.what() << std::endl;
    return 1;
  }
}
