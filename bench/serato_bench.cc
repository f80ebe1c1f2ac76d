// Figures for the Serato readers (printed, never asserted):
// - lade_gedaechtnis_serato over 1,000 session files of 100 entries;
// - one now-playing poll on a 50 MB log: as three reads (neuester_titel +
//   letzte_titel + session_titel), as one (live_bild), and as the service
//   answers a poll in which nothing changed (kept with the folder's
//   signature);
// - ordner_katalog over 5,000 tagged files with a warm page cache (every
//   run sees new modification times, so the tag maps are read, not taken
//   from the process's tag cache).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/beobachter.h"
#include "serato/bibliothek.h"
#include "serato/live.h"
#include "serato/sessions.h"
#include "serato/signatur.h"
#include "tests/support/serato_schreiber.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;
using namespace kelvo::serato;

struct Daten {
  fs::path basis = fs::temp_directory_path() / ("bench_serato_" + std::to_string(::getpid()));
  std::string serato = (basis / "_Serato_").string();
  std::string musik = (basis / "Musik").string();

  Daten() {
    fs::remove_all(basis);
    // 1,000 evenings of 100 titles drawn from 2,000.
    for (int s = 0; s < 1000; ++s) {
      std::vector<SessionZeile> z;
      for (int i = 0; i < 100; ++i) {
        int t = (s * 37 + i * 11) % 2000;
        z.push_back(
            {"Artist " + std::to_string(t % 300), "Titel " + std::to_string(t),
             1600000000u + 86400u * static_cast<unsigned>(s) + 240u * static_cast<unsigned>(i),
             s % 2 ? 8 : 4});
      }
      schreibe(serato + "/History/Sessions/" + std::to_string(s) + ".session", session_datei(z));
    }
    // A 50 MB log: ordinary lines with a load now and then; the last load
    // names a tagged file.
    std::string datei = musik + "/Live - Titel.mp3";
    schreibe(datei, id3_tag(id3_frame("TIT2", 0, "Titel") + id3_frame("TPE1", 0, "Live")));
    fs::create_directories(serato + "/Logs");
    std::ofstream log(serato + "/Logs/serato.log", std::ios::binary);
    std::size_t n = 0;
    for (int i = 0; n < 50u * 1000 * 1000; ++i) {
      std::string z = i % 500 == 0 ? log_lokal("20250901 21:05:09", datei)
                                   : log_sonstiges("20250901 21:05:09") +
                                         "I20250901 21:05:09.000000 [audio] buffer level 0.5 ok\n";
      log << z;
      n += z.size();
    }
    log << log_lokal("20250901 23:59:00", datei);
    // 5,000 tagged files in 50 folders.
    for (int i = 0; i < 5000; ++i)
      schreibe(musik + "/ordner" + std::to_string(i % 50) + "/Artist " + std::to_string(i) +
                   " - Song " + std::to_string(i) + ".mp3",
               id3_tag(id3_frame("TBPM", 0, std::to_string(90 + i % 60)) +
                           id3_frame("TKEY", 0, "8A") + id3_frame("TCON", 0, "House"),
                       3, 4096));
  }
  ~Daten() { fs::remove_all(basis); }
};

Daten& daten() {
  static Daten d;
  return d;
}

void BM_GedaechtnisSerato(benchmark::State& state) {
  const std::string o = daten().serato;
  for (auto _ : state) {
    auto g = lade_gedaechtnis_serato(o);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_GedaechtnisSerato)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JetztPoll50MBLog(benchmark::State& state) {
  const std::string o = daten().serato;
  for (auto _ : state) {
    auto n = neuester_titel(o);
    auto l = letzte_titel(o);
    auto s = session_titel(o);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_JetztPoll50MBLog)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_JetztPollEinLesen(benchmark::State& state) {
  const std::string o = daten().serato;
  for (auto _ : state) {
    auto b = live_bild(o);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_JetztPollEinLesen)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_JetztPollUnveraendert(benchmark::State& state) {
  const std::string o = daten().serato;
  kelvo::Beobachter<LiveBild, kelvo::serato::SeratoSignatur> b(&kelvo::serato::serato_signatur);
  b.lies(o, [&] { return live_bild(o); });
  for (auto _ : state) {
    auto l = b.lies(o, [&] { return live_bild(o); });
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_JetztPollUnveraendert)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_OrdnerKatalog5000(benchmark::State& state) {
  const std::string musik = daten().musik;
  int lauf = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string db = (daten().basis / ("kelvo" + std::to_string(lauf++) + ".db")).string();
    const auto t = fs::file_time_type::clock::now() + std::chrono::seconds(lauf);
    for (const auto& e : fs::recursive_directory_iterator(musik))
      if (e.is_regular_file()) fs::last_write_time(e.path(), t);
    state.ResumeTiming();
    auto r = ordner_katalog(musik, db);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 5001);
}
BENCHMARK(BM_OrdnerKatalog5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
