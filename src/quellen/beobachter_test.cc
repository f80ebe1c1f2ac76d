#include "quellen/beobachter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "store/db.h"
#include "tests/support/prozess.h"

namespace kelvo::quellen {
namespace {

namespace fs = std::filesystem;

// A database another program keeps writing, and a reader that counts its
// reads: every answer of the watcher must equal a fresh read.
struct Fall {
  const char* name;
  bool wal;
  std::function<void(store::Db& schreiber, const std::string& pfad)> aendern;
};

std::int64_t summe(const std::string& pfad) {
  store::Db db = store::Db::oeffne_uri(store::datei_uri(pfad, "mode=ro"), SQLITE_OPEN_READONLY, 2000);
  auto st = db.prepare("SELECT count(*) * 1000 + coalesce(sum(x), 0) FROM t");
  st.step();
  return *st.ganz(0);
}

TEST(Beobachter, AnswersAlwaysEqualAFreshRead) {
  const std::vector<Fall> faelle = {
      {"nothing changed", true, [](store::Db&, const std::string&) {}},
      {"a new history item (the -wal grows, the file stays)", true,
       [](store::Db& s, const std::string&) { s.exec("INSERT INTO t (x) VALUES (5)"); }},
      {"an item rewritten in place", true,
       [](store::Db& s, const std::string&) { s.exec("UPDATE t SET x = x + 1 WHERE rowid = 1"); }},
      {"a checkpoint restarts the log", true,
       [](store::Db& s, const std::string&) {
         s.exec("PRAGMA wal_checkpoint(TRUNCATE)");
         s.exec("UPDATE t SET x = 9 WHERE rowid = 1");
       }},
      {"rollback journal: rewritten in place, the clock set back", false,
       [](store::Db& s, const std::string& pfad) {
         struct stat vorher {};
         ::stat(pfad.c_str(), &vorher);
         s.exec("UPDATE t SET x = 7 WHERE rowid = 1");
         const struct timespec zeiten[2] = {vorher.st_atim, vorher.st_mtim};
         ::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0);
       }},
      {"the file replaced by another (new inode)", false,
       [](store::Db&, const std::string& pfad) {
         const std::string neu = pfad + ".neu";
         {
           store::Db d = store::Db::oeffne_uri(store::datei_uri(neu, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
           d.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (1)");
         }
         fs::rename(neu, pfad);
       }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    testing::TempOrdner o;
    const std::string pfad = o / "db.sqlite";
    store::Db schreiber =
        store::Db::oeffne_uri(store::datei_uri(pfad, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    if (f.wal) schreiber.exec("PRAGMA journal_mode=WAL");
    schreiber.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");

    Beobachter<std::int64_t> b;
    int gelesen = 0;
    auto lesen = [&] {
      ++gelesen;
      return summe(pfad);
    };
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(gelesen, 1) << "an unchanged database is not read again";
    f.aendern(schreiber, pfad);
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(gelesen, std::string(f.name) == "nothing changed" ? 1 : 2);
  }
}

// A deleted file raises at the read, and nothing of the last read answers.
TEST(Beobachter, ADeletedDatabaseIsAnErrorNotTheOldAnswer) {
  testing::TempOrdner o;
  const std::string pfad = o / "db.sqlite";
  {
    store::Db d = store::Db::oeffne_uri(store::datei_uri(pfad, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    d.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (3)");
  }
  Beobachter<std::int64_t> b;
  auto lesen = [&] { return summe(pfad); };
  EXPECT_EQ(b.lies(pfad, lesen), 1003);
  fs::remove(pfad);
  EXPECT_THROW(b.lies(pfad, lesen), store::DbFehler);
  EXPECT_THROW(b.lies(pfad, lesen), store::DbFehler);
  // Another path is another database.
  const std::string zweiter = o / "zwei.sqlite";
  {
    store::Db d = store::Db::oeffne_uri(store::datei_uri(zweiter, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    d.exec("CREATE TABLE t (x INTEGER)");
  }
  EXPECT_EQ(b.lies(zweiter, [&] { return summe(zweiter); }), 0);
}

}  // namespace
}  // namespace kelvo::quellen
