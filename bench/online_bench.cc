// Benchmarks of the online enrichment:
//  - anreichern_schnell against the fake server answering every request after
//    100 ms: titles per second with 1 and with 6 workers (each title costs a
//    Last.fm request and a Deezer search, so one worker manages about 5/s);
//  - funde_gruppen over 20,000 finds, half of them known to the library.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "keys/schluessel.h"
#include "online/anreichern_schnell.h"
#include "online/funde.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/musik_fake.h"
#include "tests/support/prozess.h"

namespace {

using namespace kelvo;

// Fills a catalogue with n rows whose artist and title both carry i, so no two rows name the same
// title; bpm runs from 100 to 139 and keyidx from 0 to 23.
void katalog_anlegen(const std::string& db, int n) {
  store::Db d = store::Db::schreiben(db, 5000);
  store::lege_an(d, store::Tabelle::dj_track_features);
  // One transaction around the loop, since otherwise each insert would commit on its own.
  d.exec("BEGIN");
  for (int i = 0; i < n; ++i) {
    const std::string a = "Artist " + std::to_string(i), t = "Title " + std::to_string(i);
    d.ausfuehren(
        "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title) "
        "VALUES (?, ?, ?, ?, ?)",
        {keys::nkey(a, t), 100.0 + i % 40, static_cast<std::int64_t>(i % 24), a, t});
  }
  d.exec("COMMIT");
}

void BM_AnreichernSchnell(benchmark::State& state) {
  const int worker = static_cast<int>(state.range(0));
  // Scaled so both runs last about equally long: 12 titles at 5/s take about 2.4 s, and 72 titles
  // give each of 6 workers 12 as well.
  const int titel = worker == 1 ? 12 : 72;
  testing::MusikFake fake;
  // Must come before the measured call, which is given no hosts of its own.
  online::setze_netz(online::Netz{fake.hosts(), "benchkey", ""});
  fake.verzoegerung_ms(100);
  long gesamt = 0;
  for (auto _ : state) {
    // Each iteration gets a new folder and catalogue, so the second cannot find titles the first
    // has already enriched.
    state.PauseTiming();
    testing::TempOrdner ordner;
    const std::string db = ordner / "k.db";
    katalog_anlegen(db, titel);
    std::ostringstream still;
    state.ResumeTiming();
    online::anreichern_schnell(titel, worker, still, db);
    gesamt += titel;
  }
  // kIsRate divides the total by the measured time, which UseRealTime below makes wall-clock time;
  // CPU time would leave out the waiting for answers.
  state.counters["titel_pro_s"] =
      benchmark::Counter(static_cast<double>(gesamt), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnreichernSchnell)
    ->Arg(1)
    ->Arg(6)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FundeGruppen(benchmark::State& state) {
  testing::TempOrdner ordner;
  const std::string db = ordner / "k.db";
  std::map<std::string, online::BibMerkmal> bib;
  {
    // The inner block ends the writing connection's life before the measurement starts.
    store::Db d = store::Db::schreiben(db, 5000);
    store::lege_an(d, store::Tabelle::online_funde);
    d.exec("BEGIN");
    for (int i = 0; i < 20000; ++i) {
      const std::string a = "Fund Artist " + std::to_string(i % 3000),
                        t = "Fund " + std::to_string(i);
      const std::string nk = keys::nkey(a, t);
      d.ausfuehren(
          "INSERT INTO online_funde (nkey, artist, title, bpm, jahr, hit, genre, vorhanden) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {nk, a, t, static_cast<std::int64_t>(90 + i % 50),
           static_cast<std::int64_t>(1990 + i % 30), std::string(i % 7 ? "bekannt" : "hit"),
           std::string("pop"), static_cast<std::int64_t>(i % 2)});
      // Even i only, which makes 10,000 entries; i = 32 gives bpm 102 and key 8.
      if (i % 2 == 0) bib[nk] = {100.0 + i % 30, i % 24, std::string("house")};
    }
    d.exec("COMMIT");
  }
  online::FundeQuellen q;
  q.db_pfad = db;
  // Holds bib by reference, so bib must outlive q.
  q.feature_von = [&bib](const std::string& a,
                         const std::string& t) -> std::optional<online::BibMerkmal> {
    auto it = bib.find(keys::nkey(a, t));
    if (it == bib.end()) return std::nullopt;
    return it->second;
  };
  for (auto _ : state) {
    Json g = online::funde_gruppen(q);
    benchmark::DoNotOptimize(g);
  }
  // Counts finds read, not groups returned.
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_FundeGruppen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
