/*
 * Checks the measurement against a slow computation that does without FFTW, then pins down the
 * shortest measurable input and the values for silence. The synthetic signal is the same on each
 * run, so the tolerances can be tight: they cover single-precision error and the rounding to three
 * decimals.
 */
#include "energy/messung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kelvo::energy {
namespace {

// The measurement written out plainly in double precision with a direct
// DFT, as an independent check of the FFT-based one.
struct Referenz {
  double rms, pulse, bass, dichte, roh;
};

// x must have more than FENSTER + SCHRITT samples: below that the unsigned n - FENSTER wraps or
// the flux stays empty, and the divisions by its size have no meaning.
Referenz direkt(const std::vector<float>& x) {
  const std::size_t n = x.size();
  std::vector<double> c(FENSTER), s(FENSTER), w(FENSTER);
  for (int i = 0; i < FENSTER; ++i) {
    c[i] = std::cos(2 * std::numbers::pi * i / FENSTER);
    s[i] = std::sin(2 * std::numbers::pi * i / FENSTER);
    w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 1023);
  }
  std::vector<std::vector<double>> mag;
  for (std::size_t st = 0; st < n - FENSTER; st += SCHRITT) {
    std::vector<double> m(BINS);
    for (int k = 0; k < BINS; ++k) {
      double re = 0, im = 0;
      for (int t = 0; t < FENSTER; ++t) {
        double v = x[st + t] * w[t];
        // Cosine and sine repeat after FENSTER steps, so one table each is enough: k = 3 and t =
        // 400 give 1200, which reads entry 176. The largest product, 512 * 1023, fits in an int.
        re += v * c[(k * t) % FENSTER];
        im -= v * s[(k * t) % FENSTER];
      }
      m[k] = std::hypot(re, im);
    }
    mag.push_back(m);
  }
  std::vector<double> flux;
  for (std::size_t f = 1; f < mag.size(); ++f) {
    double summe = 0;
    for (int k = 0; k < BINS; ++k) summe += std::max(0.0, mag[f][k] - mag[f - 1][k]);
    flux.push_back(summe);
  }
  const double fm = [&] {
    double a = 0;
    for (double v : flux) a += v;
    return a / flux.size();
  }();
  std::vector<double> ac(flux.size());
  for (std::size_t lag = 0; lag < flux.size(); ++lag)
    for (std::size_t i = 0; i + lag < flux.size(); ++i)
      ac[lag] += (flux[i] - fm) * (flux[i + lag] - fm);
  double pulse = -1e300;
  for (std::size_t lag = 14; lag <= 42 && lag < flux.size(); ++lag)
    pulse = std::max(pulse, ac[lag] / (ac[0] + 1e-9));
  double bass = 0, alle = 0;
  for (const auto& m : mag)
    for (int k = 0; k < BINS; ++k) {
      alle += m[k];
      double hz = k * 22050.0 / 1024;
      // Bins are 21.53 Hz apart: bin 1 (21.5 Hz) and bin 8 (172.3 Hz) fall outside, bins 2 to 7
      // inside, hence the 6.0 in the mean below.
      if (hz >= 30 && hz <= 160) bass += m[k];
    }
  bass /= mag.size() * 6.0;
  alle /= mag.size() * 513.0;
  double bass_anteil = std::min(bass / (alle + 1e-9), 40.0) / 40;
  double q = 0;
  for (float v : x) q += double(v) * v;
  double rms = std::sqrt(q / n);
  double sd = std::sqrt(ac[0] / flux.size());
  double ueber = 0;
  for (double v : flux) ueber += v > fm + sd;
  double dichte = ueber / flux.size();
  return {rms, pulse, bass_anteil, dichte,
          (0.4 + pulse) * (0.5 + bass_anteil + dichte) * (0.5 + rms)};
}

// 1.5 s of a 70 Hz tone, a 440 Hz tone, deterministic noise and clicks every
// 0.3 s: every part of the measurement has something to see.
std::vector<float> signal() {
  std::vector<float> x(33075);
  unsigned zustand = 12345;
  for (std::size_t i = 0; i < x.size(); ++i) {
    zustand = zustand * 1103515245u + 12345u;
    double rauschen = ((zustand >> 8) & 0xffff) / 65535.0 - 0.5;
    double t = static_cast<double>(i) / SR;
    // 6615 samples are about 12.9 hops. That is just below the shortest lag of 14, so the clicks
    // show at twice the distance, near lag 26.
    double klick = (i % 6615) < 60 ? 0.8 : 0.0;
    x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 70 * t) +
                              0.1 * std::sin(2 * std::numbers::pi * 440 * t) + 0.05 * rauschen +
                              klick);
  }
  return x;
}

TEST(Messung, AgreesWithADirectComputation) {
  const auto x = signal();
  const auto m = messe(x);
  ASSERT_TRUE(m);
  const Referenz r = direkt(x);
  // Frames rounded up, less one: (33075 - 1024 + 511) / 512 is 63, so there are 62 flux values.
  const double n_flux = (x.size() - FENSTER + SCHRITT - 1) / SCHRITT - 1;
  EXPECT_NEAR(m->rms, r.rms, 1e-12);
  EXPECT_NEAR(m->pulse, r.pulse, 1e-4);
  EXPECT_NEAR(m->bass, r.bass, 5e-4 + 1e-5);  // rounded to 3 decimals
  // A flux value close to the threshold may land on the other side in single precision, which
  // moves the fraction by 1/62.
  EXPECT_NEAR(m->dichte, r.dichte, 1.0 / n_flux + 5e-4);
  // roh uses the unrounded parts; only single precision separates the two.
  EXPECT_NEAR(m->roh, r.roh, 1e-4 * r.roh);
  EXPECT_GT(r.pulse, 0.2);  // the clicks are regular
  EXPECT_GT(r.dichte, 0.0);
}

TEST(Messung, FramesNeedTwoStartsBelowTheLastWindow) {
  struct Fall {
    std::size_t n;
    bool gemessen;
  };
  // Frames start at s < n - 1024: 1536 samples give one frame (no flux),
  // 1537 give two.
  for (const Fall f : {Fall{0, false}, Fall{1024, false}, Fall{1536, false}, Fall{1537, true}}) {
    std::vector<float> x(f.n, 0.25f);
    EXPECT_EQ(messe(x).has_value(), f.gemessen) << f.n;
  }
}

TEST(Messung, SilenceHasNoPulseAndNoOnsets) {
  // Two seconds give 84 flux values, so the whole lag range is searched; ac0 is 0, and the small
  // term in the divisor makes pulse 0 instead of NaN.
  std::vector<float> x(SR * 2, 0.0f);
  auto m = messe(x);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rms, 0);
  EXPECT_EQ(m->pulse, 0);
  EXPECT_EQ(m->bass, 0);
  EXPECT_EQ(m->dichte, 0);
  EXPECT_DOUBLE_EQ(m->roh, 0.4 * 0.5 * 0.5);
}

}  // namespace
}  // namespace kelvo::energy
