// The tags program as the DJ starts it: fixed source locations under the
// home folder, the learned database from KELVO_DB, the summary on standard
// output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "store/db.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::tags {
namespace {

namespace fs = std::filesystem;
namespace th = kelvo::testhilfe;
using djay::test::DjaySchreiber;

// KELVO_BIN_DIR is a string literal put in by the build, so it is wrapped in std::string before
// the + can join the two parts.
const std::string PROGRAMM = std::string(KELVO_BIN_DIR) + "/tags";

// Starts the built program as a child process with a fresh temporary folder as HOME, then judges
// it by exit code, both streams and the rows left in the database.
class TagsProgramm : public ::testing::Test {
 protected:
  // Makes just the database's folder. The djay and Serato folders stay away, so a test decides for
  // itself which programs can be found.
  void SetUp() override { fs::create_directories(tmp_ / "daten"); }

  std::string djay_db() const {
    return tmp_ / "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  }
  std::string kelvo_db() const { return tmp_ / "daten/kelvo_spielhistorie.db"; }

  // Runs the program to its end and copies both streams after the wait, so they are complete.
  // SERATO_DIR and DJAY_DB name places that do not exist, yet the tests expect the data below HOME
  // to be read.
  int starte(std::string* aus, std::string* fehler) {
    testing::Prozess p(PROGRAMM, {},
                       {{"HOME", tmp_.pfad()},
                        {"KELVO_DB", kelvo_db()},
                        {"SERATO_DIR", tmp_ / "woanders"},
                        {"DJAY_DB", tmp_ / "woanders.db"}});
    int rc = p.warte(60);
    *aus = p.ausgabe();
    *fehler = p.fehler();
    return rc;
  }

  // Needs a run that has created track_tags. count(*) without grouping yields exactly one row, so
  // the step needs no check.
  long zeilen() {
    store::Db db = store::Db::lesen(kelvo_db());
    auto st = db.prepare("SELECT count(*) FROM track_tags");
    st.step();
    return static_cast<long>(*st.ganz(0));
  }

  testing::TempOrdner tmp_;
};

TEST_F(TagsProgramm, SummaryLines) {
  fs::create_directories(fs::path(djay_db()).parent_path());
  {
    // The block closes the writer before the program opens the same file.
    DjaySchreiber w(djay_db());
    w.medium("M-1", "Fally Ipupa", "Eloko Oyo");
    w.medium("M-2", "DJ Arafat", "Moto Moto");
    w.playlist("P-1", "Afro Party");
    w.playlist("P-2", "Rock");
    w.playlist("P-3", "Cocktail Naija");
    w.playlist_eintrag("E-1", "P-1", "M-1");
    w.playlist_eintrag("E-2", "P-1", "M-2");
    w.playlist_eintrag("E-3", "P-3", "M-1");
    w.playlist_eintrag("E-4", "P-2", "M-2");
  }
  th::schreibe(tmp_ / "Music/_Serato_/Subcrates/Coup\u00e9.crate", th::crate({"Music/X - Y.mp3"}));
  th::schreibe(tmp_ / "Music/_Serato_/Subcrates/Sonst.crate", th::crate({"Music/Z - W.mp3"}));
  {
    store::Db db = store::Db::schreiben(kelvo_db(), 1000);
    db.exec(
        "CREATE TABLE vorlagen (playlist_uuid TEXT PRIMARY KEY, name TEXT, regionen TEXT, phasen "
        "TEXT, stimmungen TEXT, anlaesse TEXT, stand TEXT)");
    // The template belongs to P-3, whose single entry is M-1, hence one confirmed title. M-1
    // already has afro from "Afro Party", so the count of afro titles stays at 2.
    db.exec(
        "INSERT INTO vorlagen VALUES ('P-3', 'Cocktail Naija', '[\"afro\"]', '[]', '[]', "
        "'[]', '2026-09-02 21:15:00')");
  }

  std::string aus, fehler;
  ASSERT_EQ(starte(&aus, &fehler), 0) << fehler;
  std::smatch m;
  // The running time varies, so it is matched by pattern. [^]* also takes line ends, which a dot
  // would not. The matches point into aus, so aus must stay unchanged while m is read.
  ASSERT_TRUE(std::regex_match(
      aus, m,
      std::regex("DJ-Programme: djay, Serato gefunden \u00b7 nicht gefunden: Mixxx\n"
                 "Tag-Fabrik fertig in [0-9]+\\.[0-9]s -> (.*)\n"
                 "([^]*)")))
      << aus;
  EXPECT_EQ(m[1].str(), kelvo_db());
  EXPECT_EQ(m[2].str(),
            "  djay:   3 Playlists, 3 Zuordnungen\n"
            "  Serato: 2 Crates, 1 Zuordnungen\n"
            "  Vorlagen: 1 Titel bestaetigt (+5 gewichtet)\n"
            "  getaggte Titel gesamt: 3\n"
            "  Regionen (Titel je Tag): {'afro': 2, 'naija': 1, 'ivoir': 1}\n"
            "  Phasen   (Titel je Tag): {'party': 2, 'empfang': 1}\n");
  EXPECT_EQ(fehler, "");
  EXPECT_EQ(zeilen(), 3);
}

TEST_F(TagsProgramm, NoSources) {
  std::string aus, fehler;
  ASSERT_EQ(starte(&aus, &fehler), 0) << fehler;
  // djay and Serato are set to places where nothing is: not found, but read
  // (and reported empty); Mixxx is neither found nor set, so it has no line.
  EXPECT_THAT(aus, ::testing::StartsWith("DJ-Programme: keines gefunden (djay, Serato, Mixxx)\n"));
  // Compared from behind the varying number of seconds.
  EXPECT_THAT(aus, ::testing::EndsWith("s -> " + kelvo_db() +
                                       "\n"
                                       "  djay:   0 Playlists, 0 Zuordnungen\n"
                                       "  Serato: 0 Crates, 0 Zuordnungen\n"
                                       "  Vorlagen: 0 Titel bestaetigt (+5 gewichtet)\n"
                                       "  getaggte Titel gesamt: 0\n"
                                       "  Regionen (Titel je Tag): {}\n"
                                       "  Phasen   (Titel je Tag): {}\n"));
  // A run without sources still creates the table, or this query would fail.
  EXPECT_EQ(zeilen(), 0);
}

TEST_F(TagsProgramm, DamagedDjayEndsTheRunBeforeWriting) {
  th::schreibe(tmp_ / "Music/_Serato_/Subcrates/Afro.crate", th::crate({"Music/X - Y.mp3"}));
  std::string aus, fehler;
  ASSERT_EQ(starte(&aus, &fehler), 0);
  // The first run leaves one row from Serato, which the failing run below must not touch.
  ASSERT_EQ(zeilen(), 1);
  th::schreibe(djay_db(), "kein SQLite, nur Text, lang genug fuer einen Kopf ............");
  EXPECT_EQ(starte(&aus, &fehler), 1);
  // A file at djay's place counts as found whatever it contains. Reading it fails afterwards, so
  // no summary follows.
  EXPECT_EQ(aus, "DJ-Programme: djay, Serato gefunden \u00b7 nicht gefunden: Mixxx\n");
  EXPECT_THAT(fehler, ::testing::StartsWith("Fehler: "));
  EXPECT_EQ(zeilen(), 1);
}

}  // namespace
}  // namespace kelvo::tags
