#include "base/plattform.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// A program folder in the build tree keeps everything beside it; an
// installed one (/usr/bin) finds its files under ../share and ../lib.
TEST(Lieferorte, BuildTreeAndInstalledLayout) {
  struct Fall {
    const char* name;
    bool resources;  // <prefix>/bin/resources exists
    bool share;      // <prefix>/share/kelvo-dovar exists
    bool installiert;
  };
  const Fall faelle[] = {
      {"baum", true, false, false},
      {"installiert", false, true, true},
      {"beides", true, true, false},  // the folder beside the program wins
      {"nichts", false, false, false},
  };
  const fs::path wurzel = fs::temp_directory_path() / ("lieferorte_" + std::to_string(::getpid()));
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path prefix = wurzel / f.name;
    const fs::path bin = prefix / "bin";
    fs::create_directories(bin);
    if (f.resources) fs::create_directories(bin / "resources");
    if (f.share) fs::create_directories(prefix / "share" / "kelvo-dovar");
    const Lieferorte o = lieferorte_fuer(bin.string());
    if (f.installiert) {
      EXPECT_EQ(o, (Lieferorte{(prefix / "share" / "kelvo-dovar").string(),
                               (prefix / "lib" / "kelvo-dovar").string()}));
    } else {
      EXPECT_EQ(o, (Lieferorte{(bin / "resources").string(), bin.string()}));
    }
  }
  fs::remove_all(wurzel);
}

}  // namespace
}  // namespace kelvo
