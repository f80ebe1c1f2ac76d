#include "app/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/umgebung.h"

namespace fs = std::filesystem;

namespace kelvo::app {
namespace {

struct Ordner {
  Ordner() {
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

TEST(Vorbereiten, CopiesTemplateOnceAndSetsVariables) {
  Ordner daten, res, heim;
  // The locator and the configuration must not see the real home.
  setze_umgebung("HOME", heim.pfad.string());
  setze_umgebung("RIROVIZOVA_CONF", (heim.pfad / "r.conf").string());
  std::ofstream(res.pfad / "kelvo_spielhistorie_leer.db") << "vorlage-1";
  ::chmod((res.pfad / "kelvo_spielhistorie_leer.db").c_str(), 0640);
  std::ofstream(res.pfad / "lastfm.key") << "  schluessel\n";
  ::unsetenv("LASTFM_KEY");
  setze_umgebung("KELVO_DB", "/geerbt");

  std::string db = vorbereiten(daten.pfad.string(), res.pfad.string());
  EXPECT_EQ(db, (daten.pfad / "kelvo_spielhistorie.db").string());
  EXPECT_EQ(umgebung("KELVO_DB"), db);
  EXPECT_EQ(lies(db), "vorlage-1");
  EXPECT_EQ(fs::status(db).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(umgebung("LASTFM_KEY"), "schluessel");

  // A second start keeps the database even when the template changed, and
  // a key already set is not read again.
  std::ofstream(res.pfad / "kelvo_spielhistorie_leer.db") << "vorlage-2";
  std::ofstream(res.pfad / "lastfm.key") << "anderer";
  vorbereiten(daten.pfad.string(), res.pfad.string());
  EXPECT_EQ(lies(db), "vorlage-1");
  EXPECT_EQ(umgebung("LASTFM_KEY"), "schluessel");
}

TEST(Vorbereiten, WithoutTemplateNothingIsCreated) {
  Ordner daten, res, heim;
  setze_umgebung("HOME", heim.pfad.string());
  std::string db = vorbereiten(daten.pfad.string(), res.pfad.string());
  EXPECT_FALSE(fs::exists(db));
  EXPECT_EQ(umgebung("KELVO_DB"), db);
}

TEST(WartePort, GivesUpAfterTheDeadline) {
  // Port 1 on loopback is closed on any sane test machine.
  EXPECT_FALSE(warte_port(1, 0.7));
}

}  // namespace
}  // namespace kelvo::app
