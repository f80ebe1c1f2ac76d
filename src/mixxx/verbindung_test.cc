/*
 * Checks how a library file is opened in each journal state. A rollback file is read through
 * normal locking, a write-ahead file without a writer as immutable, and one with a live writer
 * sees the newest commit. Each test writes a real file through MixxxSchreiber, closes or keeps
 * that writer to choose the state, then reads back through verbindung and neuester_titel. The
 * remaining tests cover files that must be refused and a file locked by another connection.
 */
#include "mixxx/verbindung.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "mixxx/katalog.h"
#include "mixxx/listen.h"
#include "mixxx/pfade.h"
#include "mixxx/verlauf.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::mixxx {
namespace {

namespace fs = std::filesystem;
using test::MixxxSchreiber;

// Bytes 18 and 19 of the file's header: the journal mode as SQLite keeps it.
std::string kopf_modus(const std::string& pfad) {
  // The zeroed buffer makes a missing or very short file read as "00", which matches neither
  // expected mode.
  char kopf[20] = {};
  std::ifstream(pfad, std::ios::binary).read(kopf, sizeof kopf);
  return std::to_string(int(kopf[18])) + std::to_string(int(kopf[19]));
}

// Each call makes its own set log and library row, so the title given with the latest time is the
// one neuester_titel must return.
void ein_titel(MixxxSchreiber& w, const std::string& title, const std::string& zeit) {
  w.eintrag(w.set_log(title), w.track({.artist = "A", .title = title}), zeit);
}

TEST(MixxxVerbindung, LiestNurUndLaesstKeineSpur) {
  testing::TempOrdner o;
  // The characters ?, # and % have a meaning of their own in a URI, so this name opens only when
  // the path is escaped.
  const std::string p = o / "mixxx ?#%.sqlite";
  {
    MixxxSchreiber w(p);
    ein_titel(w, "T", "2025-09-01 20:00:00");
  }
  EXPECT_EQ(kopf_modus(p), "11");
  EXPECT_EQ(mixxx_uri(p), store::datei_uri(p, "mode=ro"));
  // Taken after the writer's block has ended, so that a later change could only come from reading.
  const auto vorher = fs::last_write_time(p);
  {
    store::Db db = verbindung(p);
    EXPECT_EQ(sqlite3_db_readonly(db.roh(), "main"), 1);
    EXPECT_EQ(neuester_titel(db)->title, "T");
    EXPECT_THROW(db.exec("DELETE FROM library"), store::DbFehler);
  }
  EXPECT_EQ(fs::last_write_time(p), vorher);
  for (const char* rest : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(p + rest)) << rest;
}

TEST(MixxxVerbindung, WalOhneSchreiberUnveraenderlich) {
  testing::TempOrdner o;
  const std::string p = o / "mixxxdb.sqlite";
  {
    MixxxSchreiber w(p, {.wal = true});
    ein_titel(w, "T", "2025-09-01 20:00:00");
  }
  // The writer's end must have removed the "-wal"; if it were still there, mixxx_uri would choose
  // mode=ro and the test would miss its case.
  ASSERT_FALSE(fs::exists(p + "-wal"));
  EXPECT_EQ(kopf_modus(p), "22");
  EXPECT_EQ(mixxx_uri(p), store::datei_uri(p, "immutable=1"));
  {
    store::Db db = verbindung(p);
    EXPECT_EQ(neuester_titel(db)->title, "T");
  }
  // The journal mode stays the user's and nothing is left beside the file.
  EXPECT_EQ(kopf_modus(p), "22");
  for (const char* rest : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(p + rest)) << rest;
}

TEST(MixxxVerbindung, WalMitSchreiberSiehtJedenCommit) {
  testing::TempOrdner o;
  const std::string p = o / "mixxxdb.sqlite";
  // The writer lives to the end of the test, which keeps the "-wal" beside the file.
  MixxxSchreiber w(p, {.wal = true});
  ein_titel(w, "Erster", "2025-09-01 20:00:00");
  ASSERT_TRUE(fs::exists(p + "-wal"));
  EXPECT_EQ(mixxx_uri(p), store::datei_uri(p, "mode=ro"));
  {
    store::Db db = verbindung(p);
    EXPECT_EQ(neuester_titel(db)->title, "Erster");
  }
  ein_titel(w, "Zweiter", "2025-09-01 20:05:00");
  // A fresh connection after the second commit: an immutable open would ignore the "-wal" and
  // could miss the title.
  store::Db db = verbindung(p);
  EXPECT_EQ(neuester_titel(db)->title, "Zweiter");
}

// Files that are no readable Mixxx database: every reader raises DbFehler
// (the memory stays empty instead), nothing is created and the learned
// database is not touched.
TEST(MixxxVerbindung, SchlechteDateien) {
  struct Fall {
    const char* name;
    std::function<void(const std::string&)> lege_an;
  };
  const std::vector<Fall> faelle = {
      {"fehlt", [](const std::string&) {}},
      {"kein SQLite", [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); }},
      {"leer", [](const std::string& p) { std::ofstream{p}; }},
      {"ohne library",
       [](const std::string& p) { store::Db::schreiben(p, 1000).exec("CREATE TABLE t (x)"); }},
      {"Verzeichnis", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    testing::TempOrdner o;
    const std::string p = o / "mixxxdb.sqlite", kelvo = o / "kelvo.db";
    f.lege_an(p);
    // False only for the case "fehlt"; compared again at the end to show that no reader created or
    // removed the path.
    const bool da = fs::exists(p);
    EXPECT_THROW(verbindung(p, 20), store::DbFehler);
    EXPECT_TRUE(lade_gedaechtnis(p).gesamt.empty());
    EXPECT_THROW(pfad_map(p), store::DbFehler);
    EXPECT_THROW(pfad_zu_namen(p), store::DbFehler);
    std::ostringstream aus;
    EXPECT_THROW(katalog_schreiben(kelvo, p, aus), store::DbFehler);
    EXPECT_FALSE(fs::exists(kelvo));
    EXPECT_EQ(fs::exists(p), da);
  }
}

TEST(MixxxVerbindung, GesperrteDateiWartetUndGibtAuf) {
  testing::TempOrdner o;
  const std::string p = o / "mixxxdb.sqlite";
  {
    MixxxSchreiber w(p);
    ein_titel(w, "T", "2025-09-01 20:00:00");
  }
  // The exclusive lock shuts out readers of a rollback file, so the first query inside verbindung
  // gives up after 20 ms. Once it is rolled back, the same short time-out is enough.
  store::Db sperre = store::Db::schreiben(p, 1000);
  sperre.exec("BEGIN EXCLUSIVE");
  EXPECT_THROW(verbindung(p, 20), store::DbFehler);
  sperre.exec("ROLLBACK");
  store::Db db = verbindung(p, 20);
  EXPECT_EQ(neuester_titel(db)->title, "T");
}

}  // namespace
}  // namespace kelvo::mixxx
