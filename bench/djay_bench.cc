// Speed of the djay readers: FastCoder records per second on history blobs,
// the transition memory of a large history, the file-location maps of a
// large library. Prints figures; nothing is asserted.
//
//   build/<dir>/bin/bench_djay [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "djay/bridge.h"
#include "djay/fastcoder.h"
#include "djay/pfade.h"
#include "tests/support/djay_schreiber.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo;
using namespace kelvo::djay;

constexpr Mikros ABEND = 1756756800LL * 1000000;

// Item and session ids come from ranges that cannot meet, because sessions start at 1,000,000,000.
// The start time is the product modulo 365 days in microseconds, added to ABEND: item 1 lies about
// 188 s after it, and from about item 168,054 on the times wrap round to the beginning of the
// year.
test::Verlauf verlauf(int i, int sitzung) {
  return test::Verlauf{test::uuid_aus(static_cast<std::uint64_t>(i)),
                       test::uuid_aus(1000000000ULL + static_cast<std::uint64_t>(sitzung)),
                       "Artist Nummer " + std::to_string(i % 5000) + ", Feat. Jemand",
                       "Ein ziemlich langer Titel " + std::to_string(i % 7000) + " (Extended Mix)",
                       ABEND + Mikros(i) * 187654321 % (3600LL * 1000000 * 24 * 365),
                       1 + i % 2};
}

// A temporary folder with the generated libraries, built once per run.
struct Bibliotheken {
  fs::path dir;
  std::string verlauf_db, medien_db;

  Bibliotheken() {
    // The random suffix gives each run its own folder, so the recursive delete in the destructor
    // does not hit the files of another run.
    std::random_device r;
    dir = fs::temp_directory_path() / ("kelvo_djay_bench_" + std::to_string(r()));
    fs::create_directories(dir / "Musik");
    verlauf_db = (dir / "verlauf.db").string();
    medien_db = (dir / "medien.db").string();
    {
      test::DjaySchreiber w(verlauf_db);
      w.beginne();
      // 200,000 items in 2,000 evenings of 100 titles, played in order.
      for (int i = 0; i < 200000; ++i) w.verlauf(verlauf(i, i / 100));
      w.beende();
    }
    {
      test::DjaySchreiber w(medien_db);
      w.beginne();
      for (int i = 0; i < 100000; ++i) {
        // The same id goes to medium and to ort, which ties the names of a title to its file.
        std::string id = test::id32_aus(static_cast<std::uint64_t>(i));
        std::string datei = (dir / "Musik" / ("Titel " + std::to_string(i) + ".mp3")).string();
        // One byte is enough to make the file exist. The temporary stream closes at the end of
        // this statement, so the file is on disk before its location is written.
        std::ofstream(datei).put('x');
        w.medium(id, "Artist " + std::to_string(i % 5000), "Titel " + std::to_string(i));
        w.ort(id, test::datei_url(datei));
      }
      w.beende();
    }
  }
  ~Bibliotheken() {
    // The error_code overload reports a failed delete without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The static is built on the first call, so a filter that picks only BM_AsRecord never pays for
// the two libraries. The callers fetch it before their timing loop, which keeps the building out
// of the figures.
Bibliotheken& bibliotheken() {
  static Bibliotheken b;
  return b;
}

void BM_AsRecord(benchmark::State& state) {
  std::vector<std::string> blobs;
  std::size_t bytes = 0;
  for (int i = 0; i < 256; ++i) {
    blobs.push_back(test::verlauf_blob(verlauf(i, 0)));
    bytes += blobs.back().size();
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask works as a modulo because there are exactly 256 blobs, a power of two: after index
    // 255 the next one is 0 again.
    Record r = as_record(blobs[i++ & 255]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["blob_bytes"] = static_cast<double>(bytes) / 256.0;
}
BENCHMARK(BM_AsRecord);

void BM_LadeGedaechtnisDjay(benchmark::State& state) {
  const std::string& pfad = bibliotheken().verlauf_db;
  for (auto _ : state) {
    keys::Gedaechtnis g = lade_gedaechtnis_djay(pfad);
    benchmark::DoNotOptimize(g);
    state.counters["titel"] = static_cast<double>(g.gesamt.size());
  }
  // The factor has to match the number of items written in the Bibliotheken constructor, or the
  // items per second come out wrong.
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_LadeGedaechtnisDjay)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PfadMap(benchmark::State& state) {
  const std::string& pfad = bibliotheken().medien_db;
  for (auto _ : state) {
    auto karte = pfad_map(pfad);
    benchmark::DoNotOptimize(karte);
    state.counters["pfade"] = static_cast<double>(karte.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PfadMap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PfadZuNamen(benchmark::State& state) {
  const std::string& pfad = bibliotheken().medien_db;
  for (auto _ : state) {
    auto karte = pfad_zu_namen(pfad);
    benchmark::DoNotOptimize(karte);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PfadZuNamen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
