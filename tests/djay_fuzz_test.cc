// Runs the djay fuzz entry points on their seed corpora, on every cut-off of
// each seed and on deterministic random mutations, so the ordinary test run
// covers what the fuzz build does briefly (and keeps the fuzz sources
// compiling).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int kelvo_fuzz_fastcoder(const std::uint8_t* data, std::size_t size);
extern "C" int kelvo_fuzz_djay_roh(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Ziel = int (*)(const std::uint8_t*, std::size_t);

std::vector<std::string> saat(const std::string& name) {
  std::vector<std::string> liste;
  for (const auto& e :
       fs::directory_iterator(fs::path(KELVO_SOURCE_DIR) / "fuzz" / "corpus" / name)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    liste.push_back(s.str());
  }
  return liste;
}

void laufe(Ziel ziel, const std::vector<std::string>& saaten) {
  ASSERT_FALSE(saaten.empty());
  auto eins = [&](const std::string& b) {
    ziel(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  std::mt19937 zufall(20251215);
  for (const std::string& s : saaten) {
    for (std::size_t n = 0; n <= s.size(); ++n) eins(s.substr(0, n));
    for (int i = 0; i < 2000; ++i) {
      std::string b = s;
      int aenderungen = 1 + static_cast<int>(zufall() % 4);
      for (int k = 0; k < aenderungen && !b.empty(); ++k) {
        std::size_t pos = zufall() % b.size();
        switch (zufall() % 3) {
          case 0:
            b[pos] = static_cast<char>(zufall());
            break;
          case 1:
            b.erase(pos, 1 + zufall() % 8);
            break;
          default:
            b.insert(pos, 1, "\x00\x05\x08\x13\x2B\x2D\x30%/."[zufall() % 11]);
        }
      }
      eins(b);
    }
  }
}

TEST(DjayFuzzSaat, FastCoder) { laufe(kelvo_fuzz_fastcoder, saat("fuzz_fastcoder")); }
TEST(DjayFuzzSaat, RawSearches) { laufe(kelvo_fuzz_djay_roh, saat("fuzz_djay_roh")); }

}  // namespace
