// The katalog_neu program on a djay library at the standard place under a
// temporary home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "store/db.h"
#include "tests/support/djay_schreiber.h"

namespace {

namespace fs = std::filesystem;

TEST(KatalogNeuProgramm, RunsOnTheStandardLibrary) {
  std::random_device r;
  fs::path dir = fs::temp_directory_path() / ("kelvo_katalog_prog_" + std::to_string(r()));
  fs::path bib = dir / "Music" / "djay" / "djay Media Library.djayMediaLibrary";
  fs::create_directories(bib);
  fs::create_directories(dir / "res");
  {
    kelvo::djay::test::DjaySchreiber w((bib / "MediaLibrary.db").string());
    w.analyse("1", "Davido", "Fall", 105.0f, 9);
    w.analyse("2", "Tiwa Savage", "Koroba", 100.0f, 2);
  }
  std::string kelvo_db = (dir / "kelvo.db").string();
  // No Last.fm key anywhere, and no reachable service should one be found.
  std::string umgebung = "env -u LASTFM_KEY HOME=" + dir.string() + " KELVO_DB=" + kelvo_db +
                         " KELVO_RESSOURCEN=" + (dir / "res").string() +
                         " KELVO_LASTFM_URL=http://127.0.0.1:9 DJAY_DB=/nirgends ";
  std::string aus = (dir / "aus.txt").string();
  int rc = std::system((umgebung + KELVO_BIN_DIR "/katalog_neu --genre x > " + aus).c_str());
  EXPECT_EQ(rc, 0);
  std::ifstream f(aus);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(),
            "2 neue analysierte Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 2 Titel (0 online nach Genre gefragt)\n");
  kelvo::store::Db db = kelvo::store::Db::lesen(kelvo_db);
  auto st = db.prepare("SELECT COUNT(*) FROM dj_track_features WHERE grp IS NULL");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.ganz(0), 2);

  // Without djay's library the run fails and says why.
  fs::remove_all(dir / "Music");
  rc = std::system((umgebung + KELVO_BIN_DIR "/katalog_neu > " + aus + " 2>&1").c_str());
  EXPECT_NE(rc, 0);
  fs::remove_all(dir);
}

}  // namespace
