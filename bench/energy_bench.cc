// Speed of the energy analyser: the measurement alone on 90 s of audio, one
// decoder run on a 2-minute MP3, and whole measurement runs over 50 generated
// 2-minute MP3 files with one decoding thread and with one per core. Prints
// figures; nothing is asserted. The runs need ffmpeg on PATH (skipped
// otherwise) and write their files to a temporary folder.
//
//   build/<dir>/bin/bench_energy [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/umgebung.h"
#include "energy/analyse.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo;
using namespace kelvo::energy;

// 90 s of music-like signal: a kick every 0.5 s, a bass line, noise.
std::vector<float> signal_90s() {
  std::vector<float> x(static_cast<std::size_t>(DAUER) * SR);
  std::mt19937 zufall(7);
  std::uniform_real_distribution<float> rauschen(-0.1f, 0.1f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / SR;
    double kick = std::fmod(t, 0.5) < 0.05 ? std::sin(2 * std::numbers::pi * 60 * t) : 0.0;
    x[i] = static_cast<float>(0.6 * kick + 0.2 * std::sin(2 * std::numbers::pi * 110 * t)) +
           rauschen(zufall);
  }
  return x;
}

void BM_Messung90s(benchmark::State& state) {
  const auto x = signal_90s();
  for (auto _ : state) benchmark::DoNotOptimize(messe(x));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Messung90s)->Unit(benchmark::kMillisecond);

std::optional<std::string> ffmpeg() {
  if (auto pfad = umgebung_gesetzt("PATH")) return im_suchpfad("ffmpeg", *pfad);
  return std::nullopt;
}

// 50 two-minute MP3 files (44.1 kHz stereo, 192 kbit/s, as DJs keep them):
// 5 different generated pieces, each copied 10 times, since decoding costs
// the same for a copy. Made once, removed at the end.
struct Dateien {
  fs::path ordner;
  PfadListe titel;
  bool ok = false;

  Dateien() {
    auto programm = ffmpeg();
    if (!programm) return;
    std::random_device r;
    ordner = fs::temp_directory_path() / ("kelvo_energy_bench_" + std::to_string(r()));
    fs::create_directories(ordner);
    std::vector<std::string> stuecke;
    for (int s = 0; s < 5; ++s) {
      std::string ziel = (ordner / ("stueck" + std::to_string(s) + ".mp3")).string();
      std::string quelle = "aevalsrc=exprs='0.5*lt(mod(t," + std::to_string(0.4 + 0.03 * s) +
                           "),0.05)*sin(2*PI*" + std::to_string(50 + 10 * s) +
                           "*t)+0.2*sin(2*PI*220*t)+0.05*(2*random(0)-1)|0.3*sin(2*PI*330*t)':"
                           "s=44100:d=120";
      auto aus = fuehre_aus(
          *programm, {"-v", "error", "-y", "-f", "lavfi", "-i", quelle, "-b:a", "192k", ziel},
          std::chrono::minutes(5), 1 << 16);
      if (!aus || !fs::exists(ziel)) return;
      stuecke.push_back(ziel);
    }
    for (int i = 0; i < 50; ++i) {
      fs::path kopie = ordner / ("titel" + std::to_string(i) + ".mp3");
      fs::copy_file(stuecke[i % 5], kopie);
      titel.emplace_back("kuenstler|titel" + std::to_string(i), kopie.string());
    }
    ok = true;
  }
  ~Dateien() {
    std::error_code ec;
    if (!ordner.empty()) fs::remove_all(ordner, ec);
  }
};

Dateien& dateien() {
  static Dateien d;
  return d;
}

void BM_Dekodieren90s(benchmark::State& state) {
  auto& d = dateien();
  if (!d.ok) {
    state.SkipWithError("ffmpeg is not on PATH");
    return;
  }
  const std::string programm = *ffmpeg();
  for (auto _ : state)
    benchmark::DoNotOptimize(dekodiere(programm, d.titel[0].second, START, DAUER, ZEITLIMIT));
}
BENCHMARK(BM_Dekodieren90s)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run over the 50 files; the argument is the number of decoding
// threads (0: one per core). Reports the wall time per title.
void BM_Lauf50(benchmark::State& state) {
  auto& d = dateien();
  if (!d.ok) {
    state.SkipWithError("ffmpeg is not on PATH");
    return;
  }
  const std::string db = (d.ordner / ("kelvo" + std::to_string(state.range(0)) + ".db")).string();
  Lauf lauf{db,
            [&] { return d.titel; },
            Dekoder{*ffmpeg(), ZEITLIMIT},
            static_cast<unsigned>(state.range(0)),
            nullptr,
            false};
  long titel = 0;
  for (auto _ : state) titel += analysiere(50, false, lauf).analysiert;
  state.counters["titel"] = static_cast<double>(titel);
  state.counters["threads"] =
      state.range(0) ? static_cast<double>(state.range(0)) : std::thread::hardware_concurrency();
  state.counters["s_pro_titel"] = benchmark::Counter(
      static_cast<double>(titel), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lauf50)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
