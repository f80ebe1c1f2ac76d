// Speed of the service's live answers on a DJ library at full size: 100,000
// catalogue titles, 50,000 online facts, 20,000 occasion profiles, 20,000
// tag rows and a djay history of 200,000 items with a running set. Starts the
// real `backend` program and measures over loopback: the start-up time to
// the bound port, the first /jetzt and /fuer, /jetzt and /fuer with one and
// with eight clients (median, 99th percentile, requests per second), /jetzt
// right after a new title started in djay (with and without djay's index on
// collection and key, with the query plan of the newest-item query), and the
// service's resident memory. Each figure is printed beside its goal; nothing
// is asserted.
//
// With --vorher DIR the same run is made first with the `backend` in DIR (an
// earlier version, built by scripts/bench_vorher.sh) on a copy of the same
// library; both figures are printed, and the answers of /jetzt, /fuer and
// /suche of both versions are compared byte for byte.
//
//   build/<dir>/bin/bench_engine [requests per client, default 200] [--vorher DIR]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace {

using namespace kelvo;
using Uhr = std::chrono::steady_clock;
constexpr Mikros SEK = 1000000;

// GENRES and FAMILIEN are read with the same index in lerne, so both need 12 entries in matching
// order: index 10 gives "Amapiano" with "afro".
const char* GENRES[] = {"Afrobeat",  "Hip Hop", "R&B",  "Pop",      "House",    "Reggaeton",
                        "Dancehall", "Disco",   "Rock", "Schlager", "Amapiano", "Trap"};
const char* FAMILIEN[] = {"afro",   "rap",  "rnb",  "pop",      "edm",  "latin",
                          "reggae", "funk", "rock", "schlager", "afro", "rap"};
const char* REGIONEN[] = {"naija", "afrofrench", "congo", "latin", "dancehall", "deutsch", "afro"};
const char* STIMMUNGEN[] = {"party", "chill", "romantik", "klassiker", "elegant"};

// 100,000 titles share 20,000 artists, five each: titles 1, 20001, 40001, 60001 and 80001 all
// belong to "Artist 1". The /fuer targets in laufe repeat this rule, so a change here has to be
// made there too.
std::string artist(int i) { return "Artist " + std::to_string(i % 20000); }
std::string titel(int i) { return "Title Number " + std::to_string(i); }

// Fills the learned database inside a single transaction. The generator has a fixed seed and is
// shared by the four blocks, so an added or removed draw changes the values of all rows after it.
void lerne(const std::string& pfad) {
  auto db = store::Db::schreiben(pfad, store::BUSY_STANDARD);
  for (auto t : store::alle_tabellen()) store::lege_an(db, t);
  std::mt19937 zufall(7);
  db.exec("BEGIN");
  {
    auto st = db.prepare(
        "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title, genre, familie) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < 100000; ++i) {
      const int g = static_cast<int>(zufall() % 12);
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      // The draw of 0 to 599 divided by ten gives tempos from 80.0 to 139.9.
      st.bind_real(2, 80 + (zufall() % 600) / 10.0);
      st.bind(3, static_cast<std::int64_t>(zufall() % 24));
      st.bind(4, std::string_view(artist(i)));
      st.bind(5, std::string_view(titel(i)));
      st.bind(6, std::string_view(GENRES[g]));
      // Every tenth title gets a NULL family, so the service also meets rows that have a genre but
      // no family.
      if (i % 10 == 0)
        st.bind_null(7);
      else
        st.bind(7, std::string_view(FAMILIEN[g]));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO online_info (nkey, jahr, hoerer, genre_online) VALUES (?, ?, ?, ?)");
    // The step of 2 gives 50,000 rows, all for even title numbers. The step sizes here and below
    // set the row counts that main prints as fixed text.
    for (int i = 0; i < 100000; i += 2) {
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      st.bind(2, static_cast<std::int64_t>(1980 + zufall() % 45));
      st.bind(3, static_cast<std::int64_t>(zufall() % 500000));
      st.bind(4, std::string_view(GENRES[zufall() % 12]));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO track_anlass (nkey, hochzeit, geburtstag, club, firma, phase_name) "
        "VALUES (?, ?, ?, ?, ?, 'Peak')");
    for (int i = 0; i < 100000; i += 5) {
      st.reset();
      // This table is keyed with anlass_titelkey, unlike the other three, which use nkey.
      st.bind(1, std::string_view(keys::anlass_titelkey(artist(i), titel(i))));
      for (int k = 2; k <= 5; ++k) st.bind(k, static_cast<std::int64_t>(zufall() % 5));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO track_tags (nkey, regionen, stimmungen, phasen) VALUES (?, ?, ?, ?)");
    // Starting at 1 with a step of 5 also gives 20,000 rows, but for other titles than
    // track_anlass, which holds the multiples of 5. No title has both a profile and tags.
    for (int i = 1; i < 100000; i += 5) {
      Json r, m, p;
      // Both draws may hit the same region. The second weight then replaces the first, so a title
      // ends up with one or two regions, each weighted 1 to 3.
      r[REGIONEN[zufall() % 7]] = 1 + zufall() % 3;
      r[REGIONEN[zufall() % 7]] = 1 + zufall() % 3;
      m[STIMMUNGEN[zufall() % 5]] = 1 + zufall() % 3;
      p["party"] = zufall() % 2;
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      st.bind(2, std::string_view(r.dump()));
      st.bind(3, std::string_view(m.dump()));
      st.bind(4, std::string_view(p.dump()));
      st.step();
    }
  }
  db.exec("COMMIT");
}

// 200,000 history items in evenings of 50; the last evening is running, its
// newest title started 30 s ago.
void djay_verlauf(const std::string& pfad, Mikros jetzt) {
  // The database lies several folders deep, and opening a database file does not create the
  // folders above it.
  std::filesystem::create_directories(std::filesystem::path(pfad).parent_path());
  djay::test::DjaySchreiber w(pfad);
  std::mt19937 zufall(11);
  w.beginne();
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const int abend = i / 50;
    // Counts back from the newest item. For the last 50 items the start follows from it: rest 0
    // began 30 s ago, rest 1 began 230 s ago and rest 49 began 9,830 s ago. Older evenings lie
    // whole days back, evening 3998 two days and evening 0 4,000 days. In both cases the start
    // grows with i, so the highest row is also the latest one.
    const int rest = n - 1 - i;
    const Mikros start = rest < 50 ? jetzt - (30 + rest * 200) * SEK
                                   : jetzt - (4000 - abend) * 86400LL * SEK + (i % 50) * 200 * SEK;
    const int t = static_cast<int>(zufall() % 100000);
    // Item ids start at 1 and session ids at 1,000,000,000, so they do not collide. The running
    // evening has session number 3999, which nach_neuem_titel uses again to continue it.
    w.verlauf({djay::test::uuid_aus(static_cast<std::uint64_t>(i) + 1),
               djay::test::uuid_aus(1000000000ULL + static_cast<std::uint64_t>(abend)), artist(t),
               titel(t), start});
  }
  w.beende();
}

// Reads the resident memory from Linux's /proc. The number follows the six characters of "VmRSS:";
// stol skips the blanks before it and stops at the unit. If the process is gone or the line is
// absent, the result is -1, which the callers turn into a figure just below zero.
long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  while (std::getline(in, zeile))
    if (zeile.rfind("VmRSS:", 0) == 0) return std::stol(zeile.substr(6));
  return -1;
}

struct Messung {
  double median_ms = 0, p99_ms = 0, rps = 0;
  int fehler = 0;
};

// Sends je_klient requests from each of klienten threads and merges their times. Each thread
// writes to its own element of zeiten and fehler, so no lock is needed, and the merging waits for
// the joins. ziele must not be empty, and at least one request must be made, because the median is
// read by index.
Messung miss(int port, const std::vector<std::string>& ziele, int klienten, int je_klient) {
  std::vector<std::vector<double>> zeiten(klienten);
  std::vector<int> fehler(klienten, 0);
  // The clock for the throughput starts before the threads do, so the requests per second include
  // the cost of starting and joining them.
  const auto anfang = Uhr::now();
  std::vector<std::thread> t;
  for (int k = 0; k < klienten; ++k) {
    // k is captured by value because the loop changes it while the threads run. The other captures
    // may be references, since the joins come before the function returns.
    t.emplace_back([&, k] {
      for (int i = 0; i < je_klient; ++i) {
        const auto a = Uhr::now();
        std::string body;
        const int s =
            testing::http_anfrage(port, "GET", ziele[(i + k) % ziele.size()], {}, "", &body);
        zeiten[k].push_back(std::chrono::duration<double, std::milli>(Uhr::now() - a).count());
        // A failed request is counted here, but its time stays in the sample, so a run with errors
        // can show misleadingly short or long times.
        if (s != 200) ++fehler[k];
      }
    });
  }
  for (auto& x : t) x.join();
  const double sek = std::chrono::duration<double>(Uhr::now() - anfang).count();
  std::vector<double> alle;
  Messung m;
  for (int k = 0; k < klienten; ++k) {
    alle.insert(alle.end(), zeiten[k].begin(), zeiten[k].end());
    m.fehler += fehler[k];
  }
  std::sort(alle.begin(), alle.end());
  // Takes the upper of the two middle values for an even count. With 200 samples the median is at
  // index 100 and the 99th percentile at index 198.
  m.median_ms = alle[alle.size() / 2];
  m.p99_ms = alle[std::min(alle.size() - 1, alle.size() * 99 / 100)];
  m.rps = static_cast<double>(alle.size()) / sek;
  return m;
}

struct Lauf {
  double start_s = 0, rss_start = 0, rss_ende = 0;
  double erste_jetzt = 0, erste_fuer = 0;
  std::map<std::string, Messung> m;  // "/jetzt 1" ...
  double neu_ohne = 0, neu_mit = 0;  // /jetzt after a new title, median ms
  double nach_pause = 0;             // /jetzt after a second of quiet, median ms
  std::string plan_ohne, plan_mit, plan_mit_einfach;
  // Each entry is the target, a space and the body. Both versions fill the list in the same order,
  // since main compares the entries by index.
  std::vector<std::string> antworten;  // for the comparison
  std::string ausgabe;
};

double ms_seit(Uhr::time_point a) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - a).count();
}

// Takes a copy because it sorts. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The query plans of the newest-history-item query as the service asks it
// and as a plain query would, as SQLite reports them.
std::string plan(const std::string& djay_db, const char* hinweis) {
  auto db = store::Db::lesen(djay_db);
  // NOT INDEXED keeps the planner from using an index, so the table is walked from the highest
  // rowid down and the walk ends at the first history item. An index on collection and key is
  // ordered by key within a collection and cannot deliver the rows in rowid order.
  auto st =
      db.prepare("EXPLAIN QUERY PLAN SELECT rowid, data FROM database2 " + std::string(hinweis) +
                 " WHERE collection = 'historySessionItems' ORDER BY rowid DESC LIMIT 1");
  // Column 3 of EXPLAIN QUERY PLAN holds the readable step; several steps are joined with "; ".
  std::string p;
  while (st.step()) p += (p.empty() ? "" : "; ") + st.text(3).value_or("");
  return p;
}

// /jetzt right after each of `n` new titles started in djay (each written
// after a few rows of other collections, as djay writes them).
double nach_neuem_titel(int port, const std::string& djay_db, int n, int& runde) {
  djay::test::DjaySchreiber w(djay_db);
  std::vector<double> zeiten;
  // runde is the caller's counter and runs on across calls. The second call therefore starts at 20
  // and does not write the same ids again.
  for (int i = 0; i < n; ++i, ++runde) {
    // The multiplier spreads the rounds over the catalogue without repeats, as it shares no factor
    // with 100,000: round 13 gives 102947 and so title 2947.
    const int t = (runde * 7919) % 100000;
    w.medium(djay::test::uuid_aus(5000000ULL + static_cast<std::uint64_t>(runde)), artist(t),
             titel(t));
    w.verlauf({djay::test::uuid_aus(3000000ULL + static_cast<std::uint64_t>(runde)),
               djay::test::uuid_aus(1000000000ULL + 3999), artist(t), titel(t),
               jetzt_mikros() - SEK});
    // The clock starts after both rows are written, so the figure covers the request alone and not
    // the writing.
    const auto a = Uhr::now();
    std::string body;
    testing::http_anfrage(port, "GET", "/jetzt", {}, "", &body);
    zeiten.push_back(ms_seit(a));
    if (Json::parse(body, nullptr, false).value("titel", Json())["title"] != titel(t))
      std::fprintf(stderr, "Neuer Titel nicht erkannt: %s\n", body.substr(0, 200).c_str());
  }
  return median(zeiten);
}

// Runs one `backend` through the whole programme; the order of the steps matters. The first
// requests come before any others, the answers and the unchanged figures before the first write to
// the history, and the figures without an index before the index is made. The run changes the
// library in heim, so each run needs its own copy.
Lauf laufe(const std::string& bin, const std::string& heim, int je_klient) {
  Lauf l;
  const std::string djay_db =
      heim + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  const int port = testing::freier_port();
  auto a = Uhr::now();
  // The home folder and the data paths all point into heim, so the service works on the generated
  // library and not on the data of whoever runs the benchmark.
  testing::Prozess p(bin + "/backend", {std::to_string(port)},
                     {{"HOME", heim},
                      {"KELVO_DB", heim + "/k.db"},
                      {"RIROVIZOVA_CONF", heim + "/r.conf"},
                      {"RIROVIZOVA_URL", "http://127.0.0.1:9"},
                      {"KELVO_RESSOURCEN", bin + "/resources"},
                      {"SERATO_DIR", heim + "/kein_serato"},
                      {"DJAY_DB", djay_db},
                      {"LASTFM_KEY", ""},
                      {"KELVO_CODE_BEREIT", "1"}});
  // Tried often, so the figure is the start's and the first request follows
  // the start as closely as a waiting page's would.
  if (!p.warte_auf_port(port, 120, 2)) {
    std::fprintf(stderr, "Dienst startet nicht: %s\n", p.fehler().c_str());
    std::exit(1);
  }
  l.start_s = std::chrono::duration<double>(Uhr::now() - a).count();
  l.rss_start = rss_kb(p.pid()) / 1024.0;

  // 50 different titles, 1,999 apart. Title 21989 belongs to artist 1989, as artist() would name
  // it. The blanks are written as "+", which also keeps the targets free of spaces for the later
  // split.
  std::vector<std::string> fuer;
  for (int i = 0; i < 50; ++i) {
    const int t = i * 1999 % 100000;
    fuer.push_back("/fuer?artist=" + std::string("Artist+") + std::to_string(t % 20000) +
                   "&title=Title+Number+" + std::to_string(t));
  }
  std::string body;
  // The very first request after the start. The one for /fuer follows it and so already profits
  // from whatever /jetzt has loaded.
  a = Uhr::now();
  testing::http_anfrage(port, "GET", "/jetzt", {}, "", &body);
  l.erste_jetzt = ms_seit(a);
  a = Uhr::now();
  testing::http_anfrage(port, "GET", fuer.back(), {}, "", &body);
  l.erste_fuer = ms_seit(a);

  for (const std::string& ziel : {std::string("/jetzt"), std::string("/jetzt?genre=pop,rap")}) {
    testing::http_anfrage(port, "GET", ziel, {}, "", &body);
    l.antworten.push_back(ziel + " " + body);
  }
  for (const auto& ziel : fuer) {
    testing::http_anfrage(port, "GET", ziel, {}, "", &body);
    l.antworten.push_back(ziel + " " + body);
  }
  for (const char* q : {"artist+1", "title+number+99", "Artist+19999+Title", "zz"}) {
    const std::string ziel = std::string("/suche?q=") + q;
    testing::http_anfrage(port, "GET", ziel, {}, "", &body);
    l.antworten.push_back(ziel + " " + body);
  }

  // The names built here, such as "/jetzt 8", are the keys that main looks up with at(), which
  // throws on a missing one. With eight clients each sends a quarter of the requests: the default
  // of 200 gives 8 times 50, or 400 in all.
  for (const auto& [name, ziele] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"/jetzt", {"/jetzt"}}, {"/fuer", fuer}})
    for (int klienten : {1, 8})
      l.m[name + " " + std::to_string(klienten)] =
          miss(port, ziele, klienten, klienten == 1 ? je_klient : je_klient / 4);

  // A live page polls every few seconds: the machine has gone quiet in
  // between, and a poll finds caches and processors cold, the first one after
  // the start alike.
  std::vector<double> pausen;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    a = Uhr::now();
    testing::http_anfrage(port, "GET", "/jetzt", {}, "", &body);
    pausen.push_back(ms_seit(a));
  }
  l.nach_pause = median(pausen);

  int runde = 0;
  l.plan_ohne = plan(djay_db, "NOT INDEXED");
  l.neu_ohne = nach_neuem_titel(port, djay_db, 20, runde);
  // The connection is a temporary and closes at the end of the statement. The index stays in this
  // run's copy; the template is not touched.
  store::Db::schreiben(djay_db, store::BUSY_STANDARD)
      .exec("CREATE INDEX IF NOT EXISTS bench_collection_key ON database2 (collection, key)");
  l.plan_mit = plan(djay_db, "NOT INDEXED");
  l.plan_mit_einfach = plan(djay_db, "");
  l.neu_mit = nach_neuem_titel(port, djay_db, 20, runde);
  // Has to be read while the process still runs, because its /proc entry goes away with it.
  l.rss_ende = rss_kb(p.pid()) / 1024.0;
  p.beende();
  l.ausgabe = p.ausgabe();
  return l;
}

// ziel is plain text and is not compared with the value. Without an earlier run vorher is empty
// and its column is left out.
void zeile(const char* was, double wert, const char* einheit, const char* ziel,
           std::optional<double> vorher) {
  std::printf("%-44s %9.2f %-3s  Ziel %-12s", was, wert, einheit, ziel);
  if (vorher) std::printf("  vorher %9.2f", *vorher);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int je_klient = 200;
  std::string vorher_bin;
  // Any argument other than "--vorher" with a folder counts as the number of requests. Values
  // below 10, and text that atoi reads as 0, become 10; the eight-client runs then still send 10 /
  // 4 = 2 requests each, so miss has samples to index.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vorher" && i + 1 < argc)
      vorher_bin = argv[++i];
    else
      je_klient = std::max(10, std::atoi(argv[i]));
  }
  // The template is generated once and copied for each run, because laufe adds titles and an index
  // to the library it is given.
  testing::TempOrdner vorlage;
  auto a = Uhr::now();
  lerne(vorlage / "k.db");
  djay_verlauf(vorlage.pfad() + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db",
               jetzt_mikros());
  std::printf(
      "Erzeugt in %.1f s: 100000 Titel, 50000 online_info, 20000 track_anlass, "
      "20000 track_tags, 200000 djay-Verlaufseintraege\n",
      std::chrono::duration<double>(Uhr::now() - a).count());

  auto kopie = [&](testing::TempOrdner& ziel) {
    std::filesystem::copy(vorlage.pfad(), ziel.pfad(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  };
  std::optional<Lauf> alt;
  testing::TempOrdner heim_alt, heim;
  if (!vorher_bin.empty()) {
    kopie(heim_alt);
    alt = laufe(vorher_bin, heim_alt.pfad(), je_klient);
  }
  kopie(heim);
  const Lauf l = laufe(KELVO_BIN_DIR, heim.pfad(), je_klient);
  std::printf("Dienst: %s", l.ausgabe.c_str());

  // Applies f to the earlier run if there is one, and otherwise gives the empty value that makes
  // zeile drop the column.
  auto v = [&](auto f) -> std::optional<double> {
    if (!alt) return std::nullopt;
    return f(*alt);
  };
  zeile("Start bis zum gebundenen Port", l.start_s * 1000, "ms", "< 1500",
        v([](const Lauf& x) { return x.start_s * 1000; }));
  zeile("Speicher nach dem Start (VmRSS)", l.rss_start, "MB", "< 150",
        v([](const Lauf& x) { return x.rss_start; }));
  // The goals for the first requests come from this run's own single-client medians: a median of
  // 1.50 ms gives "< 4.50 (3x)".
  const double jm = l.m.at("/jetzt 1").median_ms, fm = l.m.at("/fuer 1").median_ms;
  char ziel_j[32], ziel_f[32];
  std::snprintf(ziel_j, sizeof ziel_j, "< %.2f (3x)", 3 * jm);
  std::snprintf(ziel_f, sizeof ziel_f, "< %.2f (3x)", 3 * fm);
  zeile("Erste /jetzt nach dem Start", l.erste_jetzt, "ms", ziel_j,
        v([](const Lauf& x) { return x.erste_jetzt; }));
  zeile("Erste /fuer nach dem Start", l.erste_fuer, "ms", ziel_f,
        v([](const Lauf& x) { return x.erste_fuer; }));
  struct Ziel {
    const char* name;
    const char* median;
    const char* p99;
  };
  for (const Ziel& z : {Ziel{"/jetzt 1", "< 2", "< 6"}, Ziel{"/jetzt 8", "-", "-"},
                        Ziel{"/fuer 1", "< 3", "< 8"}, Ziel{"/fuer 8", "-", "< 30"}}) {
    const Messung& m = l.m.at(z.name);
    const std::string n = std::string(z.name) + " Klient(en), unveraendert";
    zeile((n + ": Median").c_str(), m.median_ms, "ms", z.median,
          v([&](const Lauf& x) { return x.m.at(z.name).median_ms; }));
    zeile((n + ": p99").c_str(), m.p99_ms, "ms", z.p99,
          v([&](const Lauf& x) { return x.m.at(z.name).p99_ms; }));
    zeile((n + ": Anfragen/s").c_str(), m.rps, "/s", "-",
          v([&](const Lauf& x) { return x.m.at(z.name).rps; }));
    if (m.fehler) std::printf("  %d Fehler\n", m.fehler);
  }
  zeile("/jetzt unveraendert nach 1 s Ruhe: Median", l.nach_pause, "ms", "-",
        v([](const Lauf& x) { return x.nach_pause; }));
  zeile("/jetzt nach neuem Titel, djay ohne Index", l.neu_ohne, "ms", "< 8",
        v([](const Lauf& x) { return x.neu_ohne; }));
  zeile("/jetzt nach neuem Titel, djay mit Index", l.neu_mit, "ms", "< 8",
        v([](const Lauf& x) { return x.neu_mit; }));
  std::printf(
      "  Plan ohne Index: %s\n  Plan mit Index:  %s\n"
      "  (ohne \"NOT INDEXED\" mit Index: %s)\n",
      l.plan_ohne.c_str(), l.plan_mit.c_str(), l.plan_mit_einfach.c_str());
  zeile("Speicher nach dem Lauf (VmRSS)", l.rss_ende, "MB", "< 200",
        v([](const Lauf& x) { return x.rss_ende; }));
  if (alt) {
    // The running or chosen title's energy level (`titel.energie`) came later
    // on purpose; an answer that differs only by it counts as equal, and is
    // counted apart.
    auto ohne_neue_felder = [](const std::string& antwort, const std::string& vorher) {
      // Each stored answer is split at its first space, the one laufe put between target and body.
      const auto b = antwort.find(' '), bv = vorher.find(' ');
      Json j = Json::parse(antwort.substr(b + 1), nullptr, false);
      Json v = Json::parse(vorher.substr(bv + 1), nullptr, false);
      // If either body is not JSON, or the new one has no titel object, the answer goes back
      // unchanged and the pair is reported as different.
      if (j.is_discarded() || v.is_discarded() || !j.contains("titel") || !j["titel"].is_object())
        return antwort;
      // The level is removed only if the earlier answer lacks it. If both have one, the values
      // still have to agree.
      if (!(v.contains("titel") && v["titel"].is_object() && v["titel"].contains("energie")))
        j["titel"].erase("energie");
      // The result is compared with the raw earlier text, so json_text has to write the same form
      // as the service: another spacing or key order would count as a difference.
      return antwort.substr(0, b + 1) + json_text(j);
    };
    std::size_t gleich = 0, bis_auf_energie = 0;
    for (std::size_t i = 0; i < l.antworten.size() && i < alt->antworten.size(); ++i) {
      if (l.antworten[i] == alt->antworten[i]) {
        ++gleich;
        continue;
      }
      if (ohne_neue_felder(l.antworten[i], alt->antworten[i]) == alt->antworten[i]) {
        ++gleich;
        ++bis_auf_energie;
        continue;
      }
      std::printf("VERSCHIEDEN: %s\n  vorher: %s\n  jetzt:  %s\n",
                  l.antworten[i].substr(0, l.antworten[i].find(' ')).c_str(),
                  alt->antworten[i].substr(0, 400).c_str(), l.antworten[i].substr(0, 400).c_str());
    }
    std::printf("Antworten von /jetzt, /fuer, /suche byte-gleich: %zu von %zu\n", gleich,
                l.antworten.size());
    if (bis_auf_energie)
      std::printf("  davon %zu gleich bis auf das neue Feld titel.energie\n", bis_auf_energie);
  }
  return 0;
}
