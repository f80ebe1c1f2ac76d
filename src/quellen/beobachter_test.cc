/*
 * Tests the watcher that keeps the last answer for a path and calls the reader again only when a
 * signature of the files has changed. Each table case runs the same course: write the files, ask
 * twice, change something, ask twice more. The answers are compared with a direct read, and a
 * counter inside the reader lambda shows how often the watcher really read. SQLite databases come
 * first, then Serato's folder with its own signature function, and last a streamed title whose
 * lookup fails.
 */
#include "base/beobachter.h"
#include "serato/signatur.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "serato/live.h"
#include "store/db.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::quellen {
namespace {

namespace fs = std::filesystem;

// A database another program keeps writing, and a reader that counts its
// reads: every answer of the watcher must equal a fresh read.
struct Fall {
  // Also compared with "nothing changed" below to choose the expected number of reads, so that
  // name must stay the same in both places.
  const char* name;
  bool wal;
  // Receives the writer's open connection and the path, so a case can change the database through
  // SQL or the file behind its back.
  std::function<void(store::Db& schreiber, const std::string& pfad)> aendern;
};

// Opens a new connection on each call, so the result comes from what the path holds now. Row count
// and sum share one number: rows 1 and 2 give 2003, and inserting 5 makes it 3008. Without
// coalesce an empty table would give NULL instead of 0, and the dereference below would have no
// value.
std::int64_t summe(const std::string& pfad) {
  store::Db db =
      store::Db::oeffne_uri(store::datei_uri(pfad, "mode=ro"), SQLITE_OPEN_READONLY, 2000);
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
         // Moves the log's pages into the database file and cuts the -wal to zero length. The
         // update then starts the log afresh, so its size may shrink or return to an earlier value
         // instead of growing.
         s.exec("PRAGMA wal_checkpoint(TRUNCATE)");
         s.exec("UPDATE t SET x = 9 WHERE rowid = 1");
       }},
      {"rollback journal: rewritten in place, the clock set back", false,
       [](store::Db& s, const std::string& pfad) {
         struct stat vorher {};
         ::stat(pfad.c_str(), &vorher);
         s.exec("UPDATE t SET x = 7 WHERE rowid = 1");
         // Puts the old modification time back after the commit. The update also leaves the file
         // size as it was, so neither can reveal the change; SQLite's change counter in the file
         // header can.
         const struct timespec zeiten[2] = {vorher.st_atim, vorher.st_mtim};
         ::utimensat(AT_FDCWD, pfad.c_str(), zeiten, 0);
       }},
      {"the file replaced by another (new inode)", false,
       [](store::Db&, const std::string& pfad) {
         const std::string neu = pfad + ".neu";
         {
           // The inner block closes this connection before the rename, so the file that moves into
           // place is complete.
           store::Db d = store::Db::oeffne_uri(store::datei_uri(neu, ""),
                                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
           d.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (1)");
         }
         // The writer still holds the old file, but a reader opening by path gets the new one: two
         // rows of 1, hence 2002 instead of 2003.
         fs::rename(neu, pfad);
       }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    testing::TempOrdner o;
    const std::string pfad = o / "db.sqlite";
    // Stays open through all reads of the case. In WAL mode, closing the last connection would
    // checkpoint and remove the -wal, and the changes would no longer sit in the log.
    store::Db schreiber = store::Db::oeffne_uri(store::datei_uri(pfad, ""),
                                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    if (f.wal) schreiber.exec("PRAGMA journal_mode=WAL");
    schreiber.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");

    Beobachter<std::int64_t> b;
    int gelesen = 0;
    auto lesen = [&] {
      ++gelesen;
      return summe(pfad);
    };
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    // The direct summe() calls do not raise the counter, but they open the database between the
    // two questions. The traces a reader leaves, such as its marks in the -shm, must therefore not
    // pass for a change.
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(gelesen, 1) << "an unchanged database is not read again";
    f.aendern(schreiber, pfad);
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    EXPECT_EQ(b.lies(pfad, lesen), summe(pfad));
    // One read before the change and one after it; the fourth question must be answered from the
    // kept result.
    EXPECT_EQ(gelesen, std::string(f.name) == "nothing changed" ? 1 : 2);
  }
}

// A deleted file raises at the read, and nothing of the last read answers.
TEST(Beobachter, ADeletedDatabaseIsAnErrorNotTheOldAnswer) {
  testing::TempOrdner o;
  const std::string pfad = o / "db.sqlite";
  {
    store::Db d = store::Db::oeffne_uri(store::datei_uri(pfad, ""),
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    d.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (3)");
  }
  Beobachter<std::int64_t> b;
  auto lesen = [&] { return summe(pfad); };
  EXPECT_EQ(b.lies(pfad, lesen), 1003);
  fs::remove(pfad);
  // The read-only open in summe() matters here: it fails on a missing file, where an open that may
  // create would leave a new, empty database behind.
  EXPECT_THROW(b.lies(pfad, lesen), store::DbFehler);
  EXPECT_THROW(b.lies(pfad, lesen), store::DbFehler);
  // Another path is another database.
  const std::string zweiter = o / "zwei.sqlite";
  {
    store::Db d = store::Db::oeffne_uri(store::datei_uri(zweiter, ""),
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    d.exec("CREATE TABLE t (x INTEGER)");
  }
  // The same watcher is asked, so the 1003 kept for the first path must not answer for this one.
  EXPECT_EQ(b.lies(zweiter, [&] { return summe(zweiter); }), 0);
}

// Serato's folder as Serato writes it while a DJ plays: every answer of the
// watcher equals a fresh read, and an unchanged folder is not read again.
TEST(Beobachter, SeratoAnswersAlwaysEqualAFreshRead) {
  using namespace kelvo::testhilfe;
  struct SeratoFall {
    const char* name;
    std::function<void(const std::string& o)> aendern;
  };
  auto log_pfad = [](const std::string& o) { return o + "/Logs/serato.log"; };
  const std::string erste_zeile = log_lokal("20250901 21:05:09", "/M/A - Eins.mp3") + "\n";
  // One entry for `bis` = 1, two for anything larger; the first entry is the same in both, so the
  // file only gains one.
  auto sitzung = [](std::uint64_t bis) {
    std::vector<SessionZeile> z = {{"S", "Eins", 1756753200}};
    if (bis > 1) z.push_back({"S", "Zwei", 1756753500});
    return session_datei(z);
  };
  const std::vector<SeratoFall> faelle = {
      {"nothing changed", [](const std::string&) {}},
      {"a load appended to the log",
       [&](const std::string& o) {
         schreibe(log_pfad(o), erste_zeile + log_lokal("20250901 21:09:00", "/M/B - Zwei.mp3"));
       }},
      {"the clock set back while the log grew",
       [&](const std::string& o) {
         struct stat vorher {};
         ::stat(log_pfad(o).c_str(), &vorher);
         schreibe(log_pfad(o), erste_zeile + log_lokal("20250901 21:09:00", "/M/B - Zwei.mp3"));
         struct timespec zeiten[2] = {vorher.st_atim, vorher.st_mtim};
         // The log grows, yet its time now lies an hour before the old one. A watcher that looked
         // only for newer times would miss this; any difference has to count.
         zeiten[1].tv_sec -= 3600;
         ::utimensat(AT_FDCWD, log_pfad(o).c_str(), zeiten, 0);
       }},
      {"an entry added to the session file",
       [&](const std::string& o) { schreibe(o + "/History/Sessions/5.session", sitzung(2)); }},
      {"a newer session file",
       [&](const std::string& o) {
         // Later than the first, also where the clock's steps are coarse.
         struct stat erste {};
         ::stat((o + "/History/Sessions/5.session").c_str(), &erste);
         // The first session file stays untouched, so the change shows only when the signature
         // notices that another file has become the current one.
         schreibe(o + "/History/Sessions/6.session", sitzung(2));
         struct timespec zeiten[2] = {erste.st_atim, erste.st_mtim};
         zeiten[1].tv_sec += 10;
         ::utimensat(AT_FDCWD, (o + "/History/Sessions/6.session").c_str(), zeiten, 0);
       }},
      {"the log replaced by another file (new inode)",
       [&](const std::string& o) {
         // Both track paths have the same length, so this case does not rest on a changed file
         // size.
         schreibe(o + "/Logs/neu.tmp", log_lokal("20250901 21:05:09", "/M/C - Drei.mp3") + "\n");
         fs::rename(o + "/Logs/neu.tmp", log_pfad(o));
       }},
      {"the folder deleted", [](const std::string& o) { fs::remove_all(o); }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    testing::TempOrdner t;
    const std::string o = t / "Serato";
    schreibe(log_pfad(o), erste_zeile);
    schreibe(o + "/History/Sessions/5.session", sitzung(1));
    Beobachter<serato::LiveBild, serato::SeratoSignatur> b(&serato::serato_signatur);
    int gelesen = 0;
    auto lesen = [&] {
      ++gelesen;
      return serato::live_bild(o);
    };
    EXPECT_EQ(b.lies(o, lesen), serato::live_bild(o));
    EXPECT_EQ(b.lies(o, lesen), serato::live_bild(o));
    EXPECT_EQ(gelesen, 1) << "an unchanged folder is not read again";
    f.aendern(o);
    EXPECT_EQ(b.lies(o, lesen), serato::live_bild(o));
    EXPECT_EQ(b.lies(o, lesen), serato::live_bild(o));
    // This holds for the deleted folder too: its absence is read once and then kept like any other
    // state.
    EXPECT_EQ(gelesen, std::string(f.name) == "nothing changed" ? 1 : 2);
  }
}

// A streamed title whose lookup found nothing is asked again at the next
// poll, as without the watcher; a found one is kept.
TEST(Beobachter, SeratoStreamWithoutTitleIsReadAgain) {
  testing::TempOrdner t;
  const std::string o = t / "Serato";
  testhilfe::schreibe(o + "/Logs/serato.log",
                      testhilfe::log_stream("20250901 21:06:00", "apple_music", "4711") + "\n");
  konfig::Hosts hosts;
  // The connection is refused locally, so the lookup fails without depending on the network.
  hosts.itunes = "http://127.0.0.1:9";  // nobody answers
  Beobachter<serato::LiveBild, serato::SeratoSignatur> b(&serato::serato_signatur);
  int gelesen = 0;
  auto lesen = [&] {
    ++gelesen;
    return serato::live_bild(o, 8, 4.0, hosts);
  };
  EXPECT_EQ(b.lies(o, lesen).neuester, std::nullopt);
  EXPECT_EQ(b.lies(o, lesen).neuester, std::nullopt);
  // The log does not change between the two polls. The second read comes from the count of streams
  // without a title in the signature, which the failed lookup moves.
  EXPECT_EQ(gelesen, 2);
}

}  // namespace
}  // namespace kelvo::quellen
