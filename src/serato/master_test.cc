/*
 * Checks the reader of master.sqlite on databases the tests write themselves, and then the callers
 * that join its evenings with session files and logs. The fixture gives each test a folder of its
 * own, MasterSchreiber fills the database in it, and the readers get either that file or the whole
 * folder. A writer in an inner block is closed before the reads after that block; the lock and WAL
 * tests keep it open on purpose, as a running Serato would. Row ids count from 1 in the order of
 * the writing calls, so the order of session() and ort() decides which ids an entry may name.
 */
#include "serato/master.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "keys/schluessel.h"
#include "serato/live.h"
#include "serato/sessions.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

// In seconds and inside the window of counted starts: the cases below expect 1400000000 and
// 1900000000 to be refused, so offsets of some days around this value still count.
constexpr std::int64_t T0 = 1700000000;
constexpr std::int64_t STUNDE = 3600;

// The database holds seconds, the entries microseconds: T0 + 60 becomes 1700000060000000.
Mikros mikros(std::int64_t s) { return static_cast<Mikros>(s) * 1000000; }

// The schema with every NOT NULL constraint taken out (the test "IS NOT
// NULL" of a CHECK stays), so that a test can write the NULLs Serato keeps
// out.
std::string schema_ohne_not_null() {
  // The search text is nine characters long and starts with its blank, so in "IS NOT NULL" the two
  // characters before p are "IS". Such a hit is stepped over, or find would return it for ever.
  // After an erase p stays, because the rest of the text has moved up to it: "x TEXT NOT NULL, y"
  // becomes "x TEXT, y".
  std::string s = master_schema();
  for (auto p = s.find(" NOT NULL"); p != std::string::npos; p = s.find(" NOT NULL", p)) {
    if (p >= 2 && s.compare(p - 2, 2, "IS") == 0)
      ++p;
    else
      s.erase(p, 9);
  }
  return s;
}

// Owns one temporary folder that plays the Serato folder. Paths inside it come from the functions
// of ordner.h, so the tests write where alle_sessions and the live title look.
class MasterOrdner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    ordner_ = fs::temp_directory_path() /
              ("serato_master_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run with the same process id may have left its files here, and these tests depend
    // on which files exist.
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  void TearDown() override { fs::remove_all(ordner_); }
  std::string o() const { return ordner_.string(); }
  std::string db() const { return master_datei(o()); }
  // The name carries its ending, "5.session"; the part before it becomes the session's kennung.
  void datei(const std::string& name, const std::vector<SessionZeile>& z) {
    schreibe(sessions_ordner(o()) + "/" + name, session_datei(z));
  }
  std::vector<std::string> kennungen() {
    std::vector<std::string> out;
    // The comma expression makes the callback return true, which asks for the next session. A
    // MasterFehler from the walk passes through to the test.
    alle_sessions([&](Session&& s) { return out.push_back(s.kennung), true; }, o());
    return out;
  }
  fs::path ordner_;
};

TEST_F(MasterOrdner, SessionsInOrderWithTheirFields) {
  {
    MasterSchreiber w(db());
    const auto usb = w.ort("/Volumes/USB");
    // The later evening is written first and so gets id 1. Ordering by id alone would put m4-1 in
    // front; the expected m4-2, m4-1 shows that start_time decides.
    const auto spaet = w.session(T0 + 24 * STUNDE, T0 + 26 * STUNDE);
    const auto frueh = w.session(T0, T0 + 2 * STUNDE);
    w.eintrag({spaet, "C", "Drei", T0 + 25 * STUNDE});
    // Written out of order: the start orders, then the id.
    w.eintrag({frueh, "A", "Zwei", T0 + 600, true, 0.0, "", std::nullopt, "", std::nullopt});
    w.eintrag({frueh, "A", "Eins", T0 + 60, true, 124.5, "8A", usb, "Musik/a.mp3", "a.mp3"});
    w.eintrag({frueh, "B", "Zwei gleich", T0 + 600});
    w.eintrag({frueh, "A", "Nur geladen", T0 + 300, false});
  }
  auto s = master_sessions(db());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].session.kennung, "m4-2");
  EXPECT_EQ(s[1].session.kennung, "m4-1");
  EXPECT_EQ(s[0].von, mikros(T0));
  // The end written with the session, two hours after T0, is later than the last entry at T0 + 600
  // and therefore wins.
  EXPECT_EQ(s[0].bis, mikros(T0 + 2 * STUNDE));
  const auto& es = s[0].session.eintraege;
  // Four entries were written for this session; the one that was only loaded is missing.
  ASSERT_EQ(es.size(), 3u);
  EXPECT_EQ(es[0], (SessionEintrag{mikros(T0 + 60), "A", "Eins", 124.5,
                                   keys::tonart_index_aus_text("8A"), "/Volumes/USB/Musik/a.mp3"}));
  // The bpm written as 0.0 comes back as none, the value SessionEintrag has when only start,
  // artist and title are given.
  EXPECT_EQ(es[1], (SessionEintrag{mikros(T0 + 600), "A", "Zwei"}));
  // Both entries start at T0 + 600. "Zwei" was written first, has the lower id and comes first.
  EXPECT_EQ(es[2].title, "Zwei gleich");
  EXPECT_EQ(s[1].session.eintraege.size(), 1u);
}

// One entry per case in a fresh database: what comes out of it.
TEST_F(MasterOrdner, BadValuesOfAnEntry) {
  struct Fall {
    const char* was;
    MasterZeile zeile;
    // None means that the entry does not count. It is the only one in its database, so its session
    // is left out as well and the reader's list is empty.
    std::optional<SessionEintrag> erwartet;
  };
  const std::int64_t t = T0 + 60;
  const std::optional<std::string> null;
  // The values of a row are, in order: session id, artist, title, start, played, bpm, key,
  // location id, portable_id, file name. Session 7 and location 99 have no row. The path cases pin
  // the joining: "/Volumes/USB/" and "/Musik/b.mp3" share one separator, "C:\" gets no slash
  // added, and a file name without a portable_id makes no path.
  const Fall faelle[] = {
      {"alles da",
       {1, "A", "T", t, true, 128.0, "Am"},
       SessionEintrag{mikros(t), "A", "T", 128.0, keys::tonart_index_aus_text("Am")}},
      {"Artist NULL", {1, null, "T", t}, SessionEintrag{mikros(t), "", "T"}},
      {"Artist leer", {1, "", "T", t}, SessionEintrag{mikros(t), "", "T"}},
      {"Titel NULL", {1, "A", null, t}, std::nullopt},
      {"Titel leer", {1, "A", "", t}, std::nullopt},
      {"nicht gespielt", {1, "A", "T", t, false}, std::nullopt},
      {"ohne Session", {-1, "A", "T", t}, std::nullopt},
      {"fremde Session", {7, "A", "T", t}, std::nullopt},
      {"Start 1400000000", {1, "A", "T", 1400000000}, std::nullopt},
      {"Start 1900000000", {1, "A", "T", 1900000000}, std::nullopt},
      {"bpm 0", {1, "A", "T", t, true, 0.0}, SessionEintrag{mikros(t), "A", "T"}},
      {"bpm negativ", {1, "A", "T", t, true, -120.0}, SessionEintrag{mikros(t), "A", "T"}},
      {"Tonart unbekannt",
       {1, "A", "T", t, true, std::nullopt, "H-Dur?"},
       SessionEintrag{mikros(t), "A", "T"}},
      {"Tonart Notation",
       {1, "A", "T", t, true, std::nullopt, "F#m"},
       SessionEintrag{mikros(t), "A", "T", std::nullopt, keys::tonart_index_aus_text("F#m")}},
      {"Wurzel /",
       {1, "A", "T", t, true, std::nullopt, "", 1, "Users/dj/a.mp3"},
       SessionEintrag{mikros(t), "A", "T", std::nullopt, std::nullopt, "/Users/dj/a.mp3"}},
      {"Trenner doppelt",
       {1, "A", "T", t, true, std::nullopt, "", 2, "/Musik/b.mp3"},
       SessionEintrag{mikros(t), "A", "T", std::nullopt, std::nullopt, "/Volumes/USB/Musik/b.mp3"}},
      {"Laufwerk",
       {1, "A", "T", t, true, std::nullopt, "", 3, "Musik/c.mp3"},
       SessionEintrag{mikros(t), "A", "T", std::nullopt, std::nullopt, "C:\\Musik/c.mp3"}},
      {"Ort fehlt",
       {1, "A", "T", t, true, std::nullopt, "", 99, "Musik/d.mp3", "d.mp3"},
       SessionEintrag{mikros(t), "A", "T"}},
      {"Ort NULL",
       {1, "A", "T", t, true, std::nullopt, "", std::nullopt, "Musik/d.mp3", "d.mp3"},
       SessionEintrag{mikros(t), "A", "T"}},
      {"nur Dateiname",
       {1, "A", "T", t, true, std::nullopt, "", 1, "", "d.mp3"},
       SessionEintrag{mikros(t), "A", "T"}},
  };
  for (const auto& f : faelle) {
    // A new file for each case starts the ids at 1 again, which the fixed session and location ids
    // of the table rely on.
    fs::remove(db());
    {
      // The loosened schema is needed for the cases with a NULL artist or title, which the real
      // one would refuse on writing.
      MasterSchreiber w(db(), false, schema_ohne_not_null());
      w.session(T0);
      // The order of these calls gives the roots the ids 1, 2 and 3 that the path cases name.
      w.ort("/");
      w.ort("/Volumes/USB/");
      w.ort("C:\\");
      w.eintrag(f.zeile);
    }
    auto s = master_sessions(db());
    if (!f.erwartet) {
      EXPECT_TRUE(s.empty()) << f.was;
      continue;
    }
    // An ASSERT, because the next lines index into the list. It ends the whole test, so the cases
    // after a failing one do not run.
    ASSERT_EQ(s.size(), 1u) << f.was;
    ASSERT_EQ(s[0].session.eintraege.size(), 1u) << f.was;
    EXPECT_EQ(s[0].session.eintraege[0], *f.erwartet) << f.was;
  }
}

TEST_F(MasterOrdner, RepeatsDroppedAndTheSpan) {
  {
    MasterSchreiber w(db());
    // Still running (no end), its start written after the first entry.
    w.session(T0 + 100);
    // The second "Eins" by A directly follows the first and is dropped. The one at T0 + 30 stays,
    // since B's title lies between them.
    w.eintrag({1, "A", "Eins", T0});
    w.eintrag({1, "A", "Eins", T0 + 10});
    w.eintrag({1, "B", "Eins", T0 + 20});
    w.eintrag({1, "A", "Eins", T0 + 30});
    // An end outside the window of starts is passed over.
    w.session(T0 + STUNDE, 5);
    w.eintrag({2, "C", "X", T0 + 2 * STUNDE});
  }
  auto s = master_sessions(db());
  ASSERT_EQ(s.size(), 2u);
  std::vector<std::string> artists;
  for (const auto& e : s[0].session.eintraege) artists.push_back(e.artist);
  EXPECT_EQ(artists, (std::vector<std::string>{"A", "B", "A"}));
  // The session's own start, T0 + 100, is later than its first entry, so the entry sets the
  // beginning. Without an end the last entry closes the span at T0 + 30, even though that is
  // before start_time.
  EXPECT_EQ(s[0].von, mikros(T0));
  EXPECT_EQ(s[0].bis, mikros(T0 + 30));
  EXPECT_EQ(s[1].von, mikros(T0 + STUNDE));
  // The written end, second 5, is ignored and the entry at T0 + 2 hours ends the span.
  EXPECT_EQ(s[1].bis, mikros(T0 + 2 * STUNDE));
}

TEST_F(MasterOrdner, AktuellIsTheSessionOfTheNewestCountedEntry) {
  {
    MasterSchreiber w(db());
    // The tables exist but hold no rows: that is no current session, not an error.
    EXPECT_EQ(master_aktuell(db()), std::nullopt);
    // Session 1 starts an hour after session 2, yet session 2 gets the newest counted entry.
    // Choosing by the start of the session would return m4-1.
    w.session(T0 + STUNDE);
    w.session(T0);
    w.eintrag({1, "A", "Eins", T0 + STUNDE});
    w.eintrag({2, "B", "Zwei", T0 + 60});
    w.eintrag({2, "B", "Neuer", T0 + 2 * STUNDE});
    // Newer still, but loaded only or without a title.
    w.eintrag({1, "A", "Geladen", T0 + 3 * STUNDE, false});
    w.eintrag({1, "A", "", T0 + 3 * STUNDE});
  }
  auto a = master_aktuell(db());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->session.kennung, "m4-2");
  ASSERT_EQ(a->session.eintraege.size(), 2u);
  EXPECT_EQ(a->session.eintraege.back().title, "Neuer");
}

// Files that are no readable history: the reader's answer and, through the
// Serato folder, what the walk over all sessions and the live title make of
// it (beside one session file).
TEST_F(MasterOrdner, DatabasesThatCannotBeRead) {
  struct Fall {
    const char* was;
    std::function<void(const std::string&)> anlegen;
    bool fehler;  // MasterFehler, else no sessions
    // A piece of the error text that must appear, so that a case cannot pass by failing for some
    // other reason.
    std::string im_text;
  };
  // SQLite takes a file of zero bytes for an empty database, so that case has no tables and means
  // no history. Missing history tables are no error either, whereas a missing column or a missing
  // location table is.
  const Fall faelle[] = {
      {"kein SQLite",
       [](const std::string& p) { schreibe(p, "Serato Library v4\n" + std::string(200, 'x')); },
       true, "not a database"},
      {"leere Datei", [](const std::string& p) { schreibe(p, ""); }, false, ""},
      {"Ordner", [](const std::string& p) { fs::create_directories(p); }, true, "Keine Datei"},
      {"ohne Verlaufstabellen",
       [](const std::string& p) { MasterSchreiber(p, false, "CREATE TABLE location (id, path)"); },
       false, ""},
      {"Spalte fehlt",
       [](const std::string& p) {
         MasterSchreiber w(p);
         w.session(T0);
         w.eintrag({1, "A", "T", T0 + 1});
         w.sql("ALTER TABLE history_entry DROP COLUMN bpm");
       },
       true, "bpm"},
      {"ohne location",
       [](const std::string& p) {
         MasterSchreiber w(p);
         w.sql("DROP TABLE location");
       },
       true, "location"},
  };
  for (const auto& f : faelle) {
    fs::remove_all(ordner_);
    // One readable session file beside the database shows what the walk still delivers when the
    // database fails.
    datei("5.session", {{"D", "Datei", T0}});
    f.anlegen(db());
    if (f.fehler) {
      try {
        master_sessions(db());
        ADD_FAILURE() << f.was << ": kein Fehler";
      } catch (const MasterFehler& e) {
        EXPECT_NE(std::string(e.what()).find(f.im_text), std::string::npos)
            << f.was << ": " << e.what();
      }
      int n = 0;
      EXPECT_THROW(alle_sessions([&](Session&&) { return ++n, true; }, o()), MasterFehler) << f.was;
      // The session file reached the callback before the error was raised, because master.sqlite
      // is read after the files.
      EXPECT_EQ(n, 1) << f.was;
      // The live title goes on with the session file and says why.
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(aktuelle_titel(o()).size(), 1u) << f.was;
      EXPECT_NE(::testing::internal::GetCapturedStderr().find("Serato-Verlauf uebersprungen: "),
                std::string::npos)
          << f.was;
    } else {
      EXPECT_TRUE(master_sessions(db()).empty()) << f.was;
      EXPECT_EQ(kennungen(), (std::vector<std::string>{"5"})) << f.was;
    }
    // Neither a successful nor a failed read may leave SQLite's side files in Serato's folder.
    EXPECT_FALSE(fs::exists(db() + "-wal") || fs::exists(db() + "-shm")) << f.was;
  }
  fs::remove_all(ordner_);
  // Asked directly, the reader treats a missing file as an error. The walk over the folder checks
  // for the file first and just finds no sessions, as expected two lines on.
  EXPECT_THROW(master_sessions(db()), MasterFehler);
  EXPECT_FALSE(fs::exists(db()));  // never created
  EXPECT_TRUE(kennungen().empty());
}

TEST_F(MasterOrdner, LockedDatabaseIsAnErrorAfterTheBusyTimeOut) {
  MasterSchreiber w(db());
  w.session(T0);
  w.eintrag({1, "A", "T", T0 + 1});
  // Outside WAL mode an exclusive transaction keeps other connections from reading until it ends.
  // The entry written next stays inside this transaction.
  w.sql("BEGIN EXCLUSIVE");
  w.eintrag({1, "A", "U", T0 + 2});
  try {
    // 20 ms instead of the default 1000 keep the wait of this test short.
    master_sessions(db(), 20);
    ADD_FAILURE() << "kein Fehler";
  } catch (const MasterFehler& e) {
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  }
  EXPECT_THROW(master_aktuell(db(), 20), MasterFehler);
  w.sql("COMMIT");
  // After the commit the same short time-out is enough, and the entry from the transaction is
  // there too.
  EXPECT_EQ(master_sessions(db(), 20).at(0).session.eintraege.size(), 2u);
}

TEST_F(MasterOrdner, WalWhileSeratoRunsAndImmutableAfter) {
  {
    MasterSchreiber w(db(), true);
    w.session(T0);
    w.eintrag({1, "A", "T", T0 + 1});
    // The open writer keeps the log in place; without it the next line would test the wrong kind
    // of URI.
    ASSERT_TRUE(fs::exists(db() + "-wal"));
    EXPECT_EQ(master_uri(db()), "file:" + db() + "?mode=ro");
    // The newest committed entry is seen while Serato keeps writing.
    EXPECT_EQ(master_aktuell(db())->session.eintraege.back().title, "T");
    // Committed after the previous read and perhaps still only in the log. The next call has to
    // find it, which a connection opened as immutable would not promise.
    w.eintrag({1, "A", "U", T0 + 2});
    EXPECT_EQ(master_aktuell(db())->session.eintraege.back().title, "U");
  }
  // Serato closed: WAL in the header, no log beside it.
  ASSERT_FALSE(fs::exists(db() + "-wal"));
  EXPECT_EQ(master_uri(db()), "file:" + db() + "?immutable=1");
  EXPECT_EQ(master_sessions(db()).at(0).session.eintraege.size(), 2u);
  EXPECT_FALSE(fs::exists(db() + "-wal") || fs::exists(db() + "-shm"));
  // Not in WAL mode: read through the normal locking.
  fs::remove(db());
  // The temporary writer is destroyed at the end of this statement, so the file is closed before
  // its URI is asked for.
  MasterSchreiber(db()).session(T0);
  EXPECT_EQ(master_uri(db()), "file:" + db() + "?mode=ro");
}

// Session files only, master.sqlite only, both: which sessions the walk
// hands out (files first, in path order; then master.sqlite's).
TEST_F(MasterOrdner, LegacyMasterAndBothWithoutCountingTwice) {
  struct Fall {
    const char* was;
    // Which of the two sources the folder gets; the expected list is the same walk in each case.
    bool dateien, master;
    std::vector<std::string> erwartet;
  };
  const Fall faelle[] = {
      {"nur Dateien", true, false, {"1", "2", "3"}},
      {"nur master.sqlite", false, true, {"m4-1", "m4-2", "m4-3"}},
      // m4-1 holds the evening of 2.session (taken over), m4-2 only
      // master.sqlite holds, m4-3 starts on the second 3.session ends (ends
      // count); 1.session is older than all.
      {"beides", true, true, {"1", "2", "3", "m4-2"}},
  };
  for (const auto& f : faelle) {
    fs::remove_all(ordner_);
    if (f.dateien) {
      datei("1.session", {{"A", "Alt", T0 - 48 * STUNDE}});
      datei("2.session", {{"A", "Eins", T0}, {"A", "Zwei", T0 + 600}});
      datei("3.session", {{"C", "Davor", T0 + 46 * STUNDE}, {"C", "Ende", T0 + 48 * STUNDE}});
    }
    if (f.master) {
      MasterSchreiber w(db());
      // Spans T0 to T0 + 1200 and so overlaps 2.session, which runs from T0 to T0 + 600.
      w.session(T0, T0 + 1200);
      w.eintrag({1, "A", "Eins", T0});
      w.eintrag({1, "A", "Zwei", T0 + 600});
      // Has no end, so it spans T0 + 24 hours to its entry 120 seconds later. That falls between
      // 2.session and 3.session, which begins at T0 + 46 hours.
      w.session(T0 + 24 * STUNDE);
      w.eintrag({2, "B", "Neu", T0 + 24 * STUNDE + 120});
      w.session(T0 + 48 * STUNDE);
      w.eintrag({3, "D", "Danach", T0 + 48 * STUNDE + 120});
    }
    EXPECT_EQ(kennungen(), f.erwartet) << f.was;
  }
  // 3.session one second shorter no longer touches m4-3.
  datei("3.session", {{"C", "Davor", T0 + 46 * STUNDE}, {"C", "Ende", T0 + 48 * STUNDE - 1}});
  EXPECT_EQ(kennungen(), (std::vector<std::string>{"1", "2", "3", "m4-2", "m4-3"}));
  // A consumer that stops within the files leaves master.sqlite unread: an
  // unreadable one raises only for a walk that reaches it, after the files.
  schreibe(db(), "kein SQLite" + std::string(200, '.'));
  int n = 0;
  // The callback returns false at the third file, and the walk ends before it looks at the
  // database.
  EXPECT_NO_THROW(alle_sessions([&](Session&&) { return ++n, n < 3; }, o()));
  EXPECT_EQ(n, 3);
  n = 0;
  EXPECT_THROW(alle_sessions([&](Session&&) { return ++n, true; }, o()), MasterFehler);
  // The count is again three: all files were handed out before the error.
  EXPECT_EQ(n, 3);
}

TEST_F(MasterOrdner, MemoryCountsEveryEveningOnce) {
  datei("1.session", {{"X", "A", T0}, {"X", "B", T0 + 300}});
  datei("2.session", {{"X", "B", T0 + 48 * STUNDE}, {"X", "C", T0 + 48 * STUNDE + 300}});
  {
    MasterSchreiber w(db());
    w.session(T0, T0 + 600);  // 1.session's evening, taken over
    w.eintrag({1, "X", "A", T0});
    w.eintrag({1, "X", "B", T0 + 300});
    w.session(T0 + 24 * STUNDE);
    w.eintrag({2, "X", "A", T0 + 24 * STUNDE});
    w.eintrag({2, "X", "C", T0 + 24 * STUNDE + 300});
  }
  // The evenings that count are A B and B C from the files and A C from session 2. Each title
  // therefore occurs twice; with session 1 counted as well, A and B would come to three.
  auto g = lade_gedaechtnis_serato(o());
  const std::string a = "X \u2014 A", b = "X \u2014 B", c = "X \u2014 C";
  EXPECT_EQ(*g.gesamt.finde(a), 2);
  EXPECT_EQ(*g.gesamt.finde(b), 2);
  EXPECT_EQ(*g.gesamt.finde(c), 2);
  // A is followed once by B, in 1.session, and once by C, in session 2. Counting the evening that
  // was taken over would make the first of them 2.
  EXPECT_EQ(*g.folgt.finde(a), (std::vector<keys::Folger>{{b, 1}, {c, 1}}));
  EXPECT_EQ(*g.folgt.finde(b), (std::vector<keys::Folger>{{c, 1}}));
}

TEST_F(MasterOrdner, LiveTitlesFromMasterAndTheLaterEvening) {
  // 21:00 on the computer's clock, as the log writes its stamps.
  const std::int64_t T0 = *lokal_zu_mikros(2025, 9, 1, 21, 0, 0) / 1000000;
  {
    MasterSchreiber w(db());
    const auto root = w.ort("/");
    w.session(T0 - 9 * STUNDE);
    w.eintrag({1, "S", "Alt", T0 - 9 * STUNDE});
    w.eintrag({1, "S", "Mitte", T0 - 4 * STUNDE});
    w.eintrag({1, "S", "Neu", T0, true, 126.0, "5A", root, "Musik/S - Neu.mp3"});
    w.eintrag({1, "S", "Geladen", T0 + 60, false});
  }
  auto n = neuester_titel(o());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, (SeratoTitel{"S", "Neu", mikros(T0), "/Musik/S - Neu.mp3"}));
  auto l = letzte_titel(o(), 2);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].title, "Neu");
  EXPECT_EQ(l[1].title, "Mitte");
  using P = std::pair<std::optional<std::string>, std::string>;
  // "Alt" lies nine hours before the newest title and is left out, although it belongs to the same
  // session; "Mitte", four hours before, is still in.
  EXPECT_EQ(session_titel(o()), (std::vector<P>{{"S", "Neu"}, {"S", "Mitte"}}));
  // A load in the log after it wins.
  schreibe(logs_ordner(o()) + "/serato.log", log_lokal("20250901 21:00:30", "/Musik/L - Log.mp3"));
  EXPECT_EQ(neuester_titel(o())->title, "Log");
  // Without the log the next checks compare just the session file with the database.
  fs::remove_all(logs_ordner(o()));
  // A session file: the later last entry decides the evening, equal seconds
  // go to master.sqlite.
  datei("9.session", {{"D", "Datei", std::uint64_t(T0)}});
  EXPECT_EQ(neuester_titel(o())->title, "Neu");
  datei("9.session", {{"D", "Datei", std::uint64_t(T0 + 1)}});
  EXPECT_EQ(neuester_titel(o())->title, "Datei");
  // The titles come from the evening that won, here the file with its single entry; those of
  // master.sqlite are not mixed in.
  EXPECT_EQ(letzte_titel(o()).size(), 1u);
}

}  // namespace
}  // namespace kelvo::serato
