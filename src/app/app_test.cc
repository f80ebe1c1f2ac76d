/*
 * Checks the start-up helpers against real files and a real port. Each database test builds
 * separate data and resource folders, points the settings at them, calls vorbereiten and then
 * looks at the disk. The port test needs no folders, only a port nobody listens on.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kelvo::app {
namespace {

struct Ordner {
  Ordner() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable copy of the
    // path.
    std::string v = (fs::temp_directory_path() / "kelvo-app-XXXXXX").string();
    pfad = ::mkdtemp(v.data());
  }
  ~Ordner() { fs::remove_all(pfad); }
  fs::path pfad;
};

std::string lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Vorbereiten, CopiesTemplateOnceAndNeverOverAnExistingDatabase) {
  Ordner daten, res;
  konfig::Einstellungen e;
  e.db = (daten.pfad / "kelvo_spielhistorie.db").string();
  e.ressourcen = res.pfad.string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // copy.
  std::ofstream(res.pfad / "kelvo_spielhistorie_leer.db") << "vorlage-1";
  ::chmod((res.pfad / "kelvo_spielhistorie_leer.db").c_str(), 0640);

  EXPECT_EQ(vorbereiten(e), e.db);
  EXPECT_EQ(lies(e.db), "vorlage-1");
  EXPECT_EQ(fs::status(e.db).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A second start keeps the database even when the template changed.
  std::ofstream(res.pfad / "kelvo_spielhistorie_leer.db") << "vorlage-2";
  vorbereiten(e);
  EXPECT_EQ(lies(e.db), "vorlage-1");
}

TEST(Vorbereiten, WithoutTemplateNothingIsCreated) {
  Ordner daten, res;
  konfig::Einstellungen e;
  e.db = (daten.pfad / "kelvo_spielhistorie.db").string();
  e.ressourcen = res.pfad.string();
  // The path comes back even though no file was made.
  EXPECT_EQ(vorbereiten(e), e.db);
  EXPECT_FALSE(fs::exists(e.db));
}

TEST(WartePort, GivesUpAfterTheDeadline) {
  // Port 1 on loopback is closed on any sane test machine.
  EXPECT_FALSE(warte_port(1, 0.7));
}

}  // namespace
}  // namespace kelvo::app
