// The energy measurement of decoded audio: loudness, beat clarity, bass share
// and onset density, combined into one raw value.
//
// Works on mono samples at 22050 Hz as the decoder writes them. Spectra and
// the spectral flux are computed in single precision (FFTW), sums and the
// loudness in double precision.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace kelvo::energy {

inline constexpr int SR = 22050;      // sample rate of the decoded audio, Hz
inline constexpr int FENSTER = 1024;  // frame length in samples
inline constexpr int SCHRITT = 512;   // hop between frame starts
inline constexpr int BINS = FENSTER / 2 + 1;

// Frames per second of the flux series (43.06640625).
inline constexpr double FRAMES_PRO_S = static_cast<double>(SR) / SCHRITT;
// Autocorrelation lags searched for the beat: 184.6 down to 61.5 beats per
// minute, i.e. lags 14 up to 42.
inline constexpr int LAG_MIN = static_cast<int>(FRAMES_PRO_S * 60 / 180);
inline constexpr int LAG_ENDE = static_cast<int>(FRAMES_PRO_S * 60 / 60);  // exclusive
// Bins whose centre frequency k * SR / FENSTER lies in 30-160 Hz: 2 to 7.
inline constexpr int BASS_VON = 2;
inline constexpr int BASS_BIS = 7;

struct Messung {
  double roh = 0;     // (0.4 + pulse) * (0.5 + bass + dichte) * (0.5 + rms), unrounded parts
  double rms = 0;     // loudness: root mean square of all samples
  double pulse = 0;   // largest normalised flux autocorrelation over the beat lags
  double bass = 0;    // share of bass magnitude, 0-1, rounded to 3 decimals
  double dichte = 0;  // fraction of flux values above mean + standard deviation, 3 decimals
};

// Measures the samples. Frames of FENSTER samples start every SCHRITT samples
// while the start is below size - FENSTER; each is weighted by the symmetric
// Hann window 0.5 - 0.5 cos(2 pi n / 1023). None when that gives fewer than
// two frames (no flux). Raises nothing but std::bad_alloc. Any thread: FFTW
// plans are made once per thread under a lock.
std::optional<Messung> messe(std::span<const float> samples);

}  // namespace kelvo::energy
