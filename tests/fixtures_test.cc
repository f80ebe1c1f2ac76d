// The real vendor files under tests/fixtures and their provenance agree:
// every listed file is there with its listed size, and no file is there
// without an entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

TEST(Fixtures, ProvenanceListsEveryFileWithItsSize) {
  const fs::path ordner = KELVO_FIXTURES_DIR;
  std::ifstream f(ordner / "PROVENANCE.md");
  ASSERT_TRUE(f) << "PROVENANCE.md fehlt in " << ordner;
  // An entry is "- <path>" followed by indented lines, one of them
  // "  - size: <n> bytes; ...".
  std::map<std::string, std::uintmax_t> gelistet;
  std::string zeile, datei;
  while (std::getline(f, zeile)) {
    if (zeile.starts_with("- ")) {
      datei = zeile.substr(2);
    } else if (zeile.starts_with("  - size: ")) {
      ASSERT_FALSE(datei.empty()) << zeile;
      gelistet[datei] = std::stoull(zeile.substr(10));
    }
  }
  ASSERT_FALSE(gelistet.empty());
  std::map<std::string, std::uintmax_t> vorhanden;
  for (const auto& e : fs::recursive_directory_iterator(ordner)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), ordner).generic_string();
    if (rel == "PROVENANCE.md" || rel == ".gitattributes") continue;
    vorhanden[rel] = e.file_size();
  }
  EXPECT_EQ(vorhanden, gelistet);
}

}  // namespace
}  // namespace kelvo
