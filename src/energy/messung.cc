/*
 * Slides a weighted window over the samples, transforms each frame and keeps two results:
 * magnitude sums for the bass share and a flux series of how much the spectrum rose since the
 * preceding frame. The flux then gives both beat clarity, through its autocorrelation, and onset
 * density, through a threshold. Loudness comes straight from the samples in a separate pass.
 * Transform buffers and plan belong to the calling thread and are reused between calls, so the
 * planner lock is taken when a thread first measures and when it ends, not for each frame.
 */
#include "energy/messung.h"

#include <fftw3.h>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

#include "base/zahl.h"

namespace kelvo::energy {
namespace {

// FFTW's planner keeps global state: making and destroying plans must not
// run on two threads at once. Executing a plan on its own buffers may.
std::mutex& planer_sperre() {
  static std::mutex m;
  return m;
}

// One real-to-complex transform of FENSTER samples with its own buffers, made
// once per thread.
class Fft {
 public:
  Fft() {
    std::lock_guard<std::mutex> sperre(planer_sperre());
    ein_ = fftwf_alloc_real(FENSTER);
    aus_ = fftwf_alloc_complex(BINS);
    // FFTW_ESTIMATE picks a plan without trial runs, so the lock is held briefly and the buffers
    // need not be filled yet.
    plan_ = fftwf_plan_dft_r2c_1d(FENSTER, ein_, aus_, FFTW_ESTIMATE);
  }
  ~Fft() {
    std::lock_guard<std::mutex> sperre(planer_sperre());
    fftwf_destroy_plan(plan_);
    fftwf_free(aus_);
    fftwf_free(ein_);
  }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  float* ein() { return ein_; }
  const fftwf_complex* aus() const { return aus_; }
  void rechne() { fftwf_execute_dft_r2c(plan_, ein_, aus_); }

 private:
  float* ein_ = nullptr;
  fftwf_complex* aus_ = nullptr;
  fftwf_plan plan_ = nullptr;
};

Fft& fft_dieses_threads() {
  thread_local Fft fft;
  return fft;
}

const std::array<float, FENSTER>& hann() {
  static const std::array<float, FENSTER> w = [] {
    std::array<float, FENSTER> a{};
    for (int n = 0; n < FENSTER; ++n)
      a[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (FENSTER - 1)));
    return a;
  }();
  return w;
}

}  // namespace

std::optional<Messung> messe(std::span<const float> x) {
  const std::size_t n = x.size();
  // Must come before the subtractions n - FENSTER: they are unsigned and would wrap to a huge
  // value for shorter input. Exactly 1024 samples give no frame either.
  if (n <= static_cast<std::size_t>(FENSTER)) return std::nullopt;

  Fft& fft = fft_dieses_threads();
  const auto& w = hann();
  std::vector<float> vorher(BINS), jetzt(BINS);
  std::vector<float> flux;
  flux.reserve((n - FENSTER) / SCHRITT + 1);
  double summe_bass = 0, summe_alle = 0;
  std::size_t frames = 0;

  for (std::size_t s = 0; s < n - FENSTER; s += SCHRITT) {
    float* ein = fft.ein();
    for (int i = 0; i < FENSTER; ++i) ein[i] = x[s + i] * w[i];
    fft.rechne();
    const fftwf_complex* aus = fft.aus();
    for (int k = 0; k < BINS; ++k)
      jetzt[k] = std::sqrt(aus[k][0] * aus[k][0] + aus[k][1] * aus[k][1]);
    // Independent partial sums per lane keep the additions from waiting on
    // each other (and let the compiler use vector registers).
    constexpr int SPUREN = 8;
    float teil_alle[SPUREN] = {}, teil_anstieg[SPUREN] = {};
    int k = 0;
    // BINS is 513, so this covers bins 0 to 511 in 64 rounds and the loop after it takes the one
    // left over, bin 512.
    for (; k + SPUREN <= BINS; k += SPUREN)
      for (int j = 0; j < SPUREN; ++j) {
        const float m = jetzt[k + j];
        const float d = m - vorher[k + j];
        teil_alle[j] += m;
        teil_anstieg[j] += d > 0 ? d : 0.0f;
      }
    for (; k < BINS; ++k) {
      const float d = jetzt[k] - vorher[k];
      teil_alle[0] += jetzt[k];
      teil_anstieg[0] += d > 0 ? d : 0.0f;
    }
    double alle = 0, anstieg = 0, bass = 0;
    for (int j = 0; j < SPUREN; ++j) {
      alle += teil_alle[j];
      anstieg += teil_anstieg[j];
    }
    for (int b = BASS_VON; b <= BASS_BIS; ++b) bass += jetzt[b];
    // The first frame is compared with the zeros in vorher, so its rise is its whole magnitude sum
    // and not an onset. Leaving it out makes the series one shorter than the number of frames.
    if (frames > 0) flux.push_back(static_cast<float>(anstieg));
    summe_bass += bass;
    summe_alle += alle;
    std::swap(vorher, jetzt);
    ++frames;
  }
  if (flux.empty()) return std::nullopt;

  // Beat clarity: autocorrelation of the centred flux at the beat lags,
  // relative to its value at lag 0.
  const std::size_t m = flux.size();
  double mittel = 0;
  for (float f : flux) mittel += f;
  mittel /= static_cast<double>(m);
  std::vector<double> z(m);
  double ac0 = 0, quadrate = 0;
  for (std::size_t i = 0; i < m; ++i) {
    z[i] = flux[i] - mittel;
    ac0 += z[i] * z[i];
  }
  quadrate = ac0;
  double pulse = 0;
  bool hat_lag = false;
  // With 14 or fewer flux values no lag qualifies and pulse stays 0.
  for (std::size_t lag = LAG_MIN; lag < static_cast<std::size_t>(LAG_ENDE) && lag < m; ++lag) {
    double ac = 0;
    for (std::size_t i = 0; i + lag < m; ++i) ac += z[i] * z[i + lag];
    const double r = ac / (ac0 + 1e-9);
    // The first lag is taken whatever its sign, so pulse can be negative when no beat lag
    // correlates.
    if (!hat_lag || r > pulse) pulse = r;
    hat_lag = true;
  }

  const double mittel_bass = summe_bass / (static_cast<double>(frames) * (BASS_BIS - BASS_VON + 1));
  const double mittel_alle = summe_alle / (static_cast<double>(frames) * BINS);
  // The ratio is 1 for a flat spectrum, giving 0.025; bass bins 20 times as strong as the average
  // give 0.5, and from 40 on the share stays at 1.
  const double bass = std::min(mittel_bass / (mittel_alle + 1e-9), 40.0) / 40.0;

  double qs[4] = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int j = 0; j < 4; ++j) qs[j] += static_cast<double>(x[i + j]) * x[i + j];
  for (; i < n; ++i) qs[0] += static_cast<double>(x[i]) * x[i];
  const double rms = std::sqrt((qs[0] + qs[1] + qs[2] + qs[3]) / static_cast<double>(n));

  // Population standard deviation of the flux.
  const double sd = std::sqrt(quadrate / static_cast<double>(m));
  const double schwelle = mittel + sd;
  std::size_t ueber = 0;
  for (float f : flux)
    if (f > schwelle) ++ueber;
  const double dichte = static_cast<double>(ueber) / static_cast<double>(m);

  Messung e;
  e.roh = (0.4 + pulse) * (0.5 + bass + dichte) * (0.5 + rms);
  e.rms = rms;
  e.pulse = pulse;
  e.bass = runde_dezimal(bass, 3);
  e.dichte = runde_dezimal(dichte, 3);
  return e;
}

}  // namespace kelvo::energy
