// Fuzz target: Mixxx's library as the DJ's copy of Mixxx may hold it — titles
// with any text in their fields, set logs with any entry times — read by the
// Mixxx source: the set logs as sessions and memory, the newest entry, the
// running set, crates and playlists, and the key and year texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mixxx/katalog.h"
#include "mixxx/listen.h"
#include "mixxx/pfade.h"
#include "mixxx/verlauf.h"
#include "tests/support/mixxx_schreiber.h"

namespace {

// The input split into fields at every NUL byte.
std::vector<std::string> felder(std::string_view text) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a <= text.size() && out.size() < 64) {
    std::size_t e = text.find('\0', a);
    if (e == std::string_view::npos) e = text.size();
    out.emplace_back(text.substr(a, e - a));
    a = e + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo::mixxx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto f = felder(text);
  for (const auto& x : f) {
    (void)tonart_aus_text(x);
    (void)jahr_aus_text(x);
    (void)pfad_klein(x);
  }
  const std::string pfad = "/tmp/fuzz_mixxx_" + std::to_string(::getpid()) + ".sqlite";
  std::remove(pfad.c_str());
  try {
    test::MixxxSchreiber s(pfad, {.key_id = !f.empty() && !f[0].empty() && (f[0][0] & 1)});
    s.beginne();
    const auto log = s.set_log(f.size() > 1 ? f[1] : "Log");
    const auto kiste = s.kiste(f.size() > 2 ? f[2] : "Kiste");
    // Six fields a title: artist, title, key, year, entry time, location.
    for (std::size_t i = 3; i + 5 < f.size(); i += 6) {
      test::Track t;
      t.artist = f[i];
      t.title = f[i + 1];
      t.key = f[i + 2];
      t.year = f[i + 3];
      t.pfad = f[i + 5];
      t.bpm = static_cast<double>(f[i].size()) * 7.5;
      const auto id = s.track(t);
      s.eintrag(log, id, f[i + 4]);
      s.kiste_track(kiste, id);
    }
    s.beende();
    (void)sessions(s.db());
    (void)letzte_titel(s.db());
    (void)neuester_titel(s.db());
    (void)session_titel(s.db());
    (void)listen(s.db());
  } catch (const std::exception&) {
    // Errors of the reader are answers too; only crashes and hangs count.
  }
  try {
    (void)lade_gedaechtnis(pfad);
  } catch (const std::exception&) {
  }
  std::remove(pfad.c_str());
  return 0;
}
