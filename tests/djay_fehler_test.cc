// djay's database under load and in bad shape: djay writing while the
// readers poll, a locked database, a damaged file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "djay/bridge.h"
#include "djay/katalog_neu.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "store/db.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;
using test::DjaySchreiber;
using test::Verlauf;

// Microseconds since the Unix epoch; the LL suffix keeps the product, about 1.76e15, in 64 bits.
constexpr Mikros ABEND = 1756756800LL * 1000000;

class DjayFehler : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    dir_ = fs::temp_directory_path() /
           ("kelvo_djayfehler_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(dir_);
    djay_ = (dir_ / "MediaLibrary.db").string();
    // Only the path is set here; two tests check that a failed catalogue run leaves no file at it.
    kelvo_ = (dir_ / "kelvo.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string djay_, kelvo_;
};

// Start times grow by one second per i, all in session "S", so the highest i is also the newest
// title: titel(300) starts five minutes after titel(0).
Verlauf titel(int i) {
  return Verlauf{test::uuid_aus(i), "S", "Artist " + std::to_string(i),
                 "Titel " + std::to_string(i), ABEND + Mikros(i) * 1000000};
}

TEST_F(DjayFehler, ReadersPollWhileDjayWrites) {
  DjaySchreiber w(djay_, /*wal=*/true);
  // One row is committed before the threads start, so a reader's first poll already has a title to
  // find.
  std::atomic<std::int64_t> bestaetigt{w.verlauf(titel(0))};
  std::atomic<bool> fertig{false};
  constexpr int ZEILEN = 300;

  std::thread schreiber([&] {
    for (int i = 1; i <= ZEILEN; ++i) {
      // Published only after the commit returned.
      bestaetigt.store(w.verlauf(titel(i)));
      if (i % 50 == 0) std::this_thread::yield();
    }
    fertig = true;
  });

  std::atomic<int> fehler{0}, verpasst{0}, gelesen{0};
  std::string erster_fehler;
  std::mutex m;
  auto leser = [&] {
    while (!fertig.load()) {
      // Read before the database is opened, so the row with this rowid is committed and must be
      // visible. With 120 read here and 121 committed meanwhile, both results pass. Read after the
      // query, the bound could be newer than the result and count a false miss.
      std::int64_t mindestens = bestaetigt.load();
      try {
        store::Db db = djay_verbindung(djay_, BUSY_BRIDGE);
        auto neu = neuester_titel(db);
        if (!neu || neu->rowid < mindestens) ++verpasst;
        auto letzte = letzte_titel(db);
        auto abend = session_titel(db);
        if (letzte.empty() || abend.empty()) ++verpasst;
        ++gelesen;
      } catch (const std::exception& e) {
        // An exception leaving a thread function would end the whole program, so it is counted
        // here. The lock covers erster_fehler, which both readers may write.
        std::lock_guard<std::mutex> l(m);
        if (fehler++ == 0) erster_fehler = e.what();
      }
    }
  };
  std::thread a(leser), b(leser);
  schreiber.join();
  a.join();
  b.join();
  EXPECT_EQ(fehler.load(), 0) << erster_fehler;
  EXPECT_EQ(verpasst.load(), 0);
  // Without one completed poll the two zero counts above would prove nothing.
  EXPECT_GT(gelesen.load(), 0);

  store::Db db = djay_verbindung(djay_, BUSY_BRIDGE);
  EXPECT_EQ(neuester_titel(db)->title, "Titel " + std::to_string(ZEILEN));
  // One more than ZEILEN, because titel(0) went in before the writer's loop.
  EXPECT_EQ(lade_gedaechtnis_djay(djay_).gesamt.size(), std::size_t(ZEILEN + 1));
}

TEST_F(DjayFehler, LockedDatabase) {
  DjaySchreiber w(djay_, /*wal=*/true);
  w.verlauf(titel(1));
  w.analyse("a", "Artist", "Titel", 120.0f, 5);
  w.medium(test::id32_aus(1), "Artist", "Titel", "E8");
  // djay holding its file exclusively: no reader gets in until it lets go.
  w.db().exec("PRAGMA locking_mode=EXCLUSIVE");
  // In WAL mode this statement alone still lets readers in; the locking mode set before it shuts
  // them out. The transaction stays open until the COMMIT at the end.
  w.db().exec("BEGIN EXCLUSIVE");
  w.verlauf(titel(2));
  ASSERT_GT(fs::file_size(djay_ + "-wal"), 0u);

  EXPECT_THROW(
      {
        store::Db db = djay_verbindung(djay_, BUSY_BRIDGE);
        neuester_titel(db);
      },
      store::DbFehler);
  // The memory loader answers a locked file with empty tables instead of throwing. Rows were
  // committed above, so empty cannot mean an empty library.
  auto g = lade_gedaechtnis_djay(djay_);
  EXPECT_TRUE(g.gesamt.empty());
  EXPECT_TRUE(g.folgt.empty());
  std::ostringstream aus;
  EXPECT_THROW(katalog_neu_main(0, nullptr, aus, djay_, kelvo_), store::DbFehler);
  EXPECT_FALSE(fs::exists(kelvo_));
  EXPECT_THROW(pfad_map(djay_), store::DbFehler);
  w.db().exec("COMMIT");
}

TEST_F(DjayFehler, DamagedDatabase) {
  {
    DjaySchreiber w(djay_);
    for (int i = 0; i < 50; ++i) w.verlauf(titel(i));
    w.analyse("a", "Artist", "Titel", 120.0f, 5);
  }
  // Keep SQLite's header, spoil the pages behind it.
  {
    // Opening with in and out together keeps the contents; out alone would truncate the file.
    std::fstream f(djay_, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite's file header is 100 bytes long. The filler runs from there to the old end, so the
    // file size stays the same.
    f.seekp(100);
    std::string muell(static_cast<std::size_t>(fs::file_size(djay_)) - 100, '\xA5');
    f.write(muell.data(), static_cast<std::streamsize>(muell.size()));
  }
  EXPECT_THROW(
      {
        store::Db db = djay_verbindung(djay_, BUSY_BRIDGE);
        neuester_titel(db);
      },
      store::DbFehler);
  EXPECT_TRUE(lade_gedaechtnis_djay(djay_).gesamt.empty());
  std::ostringstream aus;
  EXPECT_THROW(katalog_neu_main(0, nullptr, aus, djay_, kelvo_), store::DbFehler);
  EXPECT_FALSE(fs::exists(kelvo_));
  EXPECT_EQ(aus.str(), "");
}

}  // namespace
}  // namespace kelvo::djay
