/*
 * Runs the readers of djay's history and media items against small databases that a test writer
 * creates in a temporary folder. A typical test writes rows in a chosen order, opens the database
 * through djay_verbindung or hands over its path, and compares whole results, since row order
 * decides sessions, gaps and ties. The fixture gives each test its own folder, so no database is
 * shared. The grouping tests need no database and call the text functions directly.
 */
#include "djay/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/umgebung.h"
#include "djay/fastcoder.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;
using test::DjaySchreiber;
using test::Verlauf;

// The LL suffix makes the product 64 bits wide; 3,600,000,000 does not fit into a 32-bit int.
constexpr Mikros STUNDE = 3600LL * 1000000;
// 2025-09-01 20:00:00 UTC
constexpr Mikros ABEND = 1756756800LL * 1000000;

// Each test gets a folder with a random name, created before it and removed with all its contents
// afterwards, so runs side by side do not meet.
class Ordner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    dir_ = fs::temp_directory_path() / ("kelvo_djay_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string pfad(const std::string& name = "MediaLibrary.db") { return (dir_ / name).string(); }
  fs::path dir_;
};

using Bridge = Ordner;

// The static counter runs on across all tests, so each item gets its own number for its id.
// Without a start argument the item has no time.
Verlauf v(std::string session, std::string artist, std::string title,
          std::optional<Mikros> start = std::nullopt) {
  static int n = 0;
  return Verlauf{test::uuid_aus(++n), std::move(session), std::move(artist), std::move(title),
                 start};
}

TEST_F(Bridge, ConnectionRule) {
  std::string p = pfad();
  // A missing database is an opening error and stays missing.
  EXPECT_THROW(djay_verbindung(p, BUSY_BRIDGE), store::DbFehler);
  EXPECT_FALSE(fs::exists(p));
  {
    DjaySchreiber w(p);
    w.verlauf(v("S", "A", "T"));
  }
  // Taken after the writer's scope has ended, so that a changed time further down can only come
  // from the reading side.
  auto vorher = fs::last_write_time(p);
  EXPECT_EQ(djay_uri(p), "file:" + p + "?immutable=1");
  {
    store::Db db = djay_verbindung(p, BUSY_BRIDGE);
    EXPECT_EQ(sqlite3_db_readonly(db.roh(), "main"), 1);
    EXPECT_EQ(neuester_titel(db)->title, "T");
  }
  // Reading leaves no trace beside the file.
  EXPECT_EQ(fs::last_write_time(p), vorher);
  for (const char* rest : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(p + rest)) << rest;
  // An empty log counts as none.
  { std::ofstream(p + "-wal"); }
  EXPECT_EQ(djay_uri(p), "file:" + p + "?immutable=1");
  fs::remove(p + "-wal");
}

// The file name holds characters with a meaning in a URI: an unescaped "?" would start the
// parameters and "#" the fragment. The writer stays open throughout, because SQLite normally folds
// the log into the database and deletes it when the last connection closes.
TEST_F(Bridge, RunningDjayIsReadThroughItsLog) {
  std::string p = pfad("djay ?#%.db");
  DjaySchreiber w(p, /*wal=*/true);
  w.verlauf(v("S", "A", "Erster"));
  w.verlauf(v("S", "B", "Zweiter"));
  ASSERT_GT(fs::file_size(p + "-wal"), 0u);
  EXPECT_EQ(djay_uri(p), store::datei_uri(p, "mode=ro"));
  store::Db db = djay_verbindung(p, BUSY_BRIDGE);
  auto neu = neuester_titel(db);
  ASSERT_TRUE(neu);
  EXPECT_EQ(neu->title, "Zweiter");
}

TEST_F(Bridge, LiveReaders) {
  std::string p = pfad();
  DjaySchreiber w(p);
  {
    store::Db db = djay_verbindung(p, BUSY_BRIDGE);
    EXPECT_FALSE(neuester_titel(db));
    EXPECT_TRUE(letzte_titel(db).empty());
    EXPECT_TRUE(session_titel(db).empty());
  }
  w.verlauf(v("S1", "Alt", "Gestern", ABEND - 30 * STUNDE));
  w.verlauf(v("S2", "A1", "T1", ABEND));
  w.verlauf(v("S2", "A2", "T2", ABEND + 4 * STUNDE));  // exactly 4 h: same evening
  w.verlauf(v("S2", "", ""));                          // nothing to show, no time
  w.verlauf(v("S2", "A3", "T3"));                      // no time: neither stops nor moves
  w.medium("m", "Nicht", "Verlauf");                   // other collections do not count
  std::int64_t letzte = w.verlauf(v("S2", "", "T4", ABEND + 8 * STUNDE));
  store::Db db = djay_verbindung(p, BUSY_BRIDGE);
  auto neu = neuester_titel(db);
  ASSERT_TRUE(neu);
  EXPECT_EQ(*neu, (NeuesterTitel{letzte, "", "T4", ABEND + 8 * STUNDE}));

  // The limit counts rows read, not titles returned: the newest three are T4, T3 and the empty
  // item, which is dropped after the query, so two remain.
  EXPECT_EQ(letzte_titel(db, 3), (std::vector<LetzterTitel>{{"", "T4", ABEND + 8 * STUNDE},
                                                            {"A3", "T3", std::nullopt}}));
  EXPECT_EQ(letzte_titel(db).size(), 5u);
  EXPECT_TRUE(letzte_titel(db, 0).empty());

  // T4 sets the previous instant to +8 h. T3 and the empty item have no time and leave it there,
  // so T2 at +4 h and T1 at 0 h are each exactly 4 h away and stay. The next gap is 30 h and ends
  // the walk before "Gestern".
  EXPECT_EQ(session_titel(db),
            (std::vector<TitelPaar>{{"", "T4"}, {"A3", "T3"}, {"A2", "T2"}, {"A1", "T1"}}));
  EXPECT_EQ(session_titel(db, 4.0, 2), (std::vector<TitelPaar>{{"", "T4"}, {"A3", "T3"}}));
  // One second more than the gap splits the evening.
  w.verlauf(v("S2", "A5", "T5", ABEND + 12 * STUNDE + 1000000));
  // A fresh connection is needed for the new row: without a log the file is opened as immutable,
  // and SQLite then does not look for changes.
  store::Db db2 = djay_verbindung(p, BUSY_BRIDGE);
  // From T5 back to T4 it is 4 h and 1 s, so the walk stops with T5 alone.
  EXPECT_EQ(session_titel(db2), (std::vector<TitelPaar>{{"A5", "T5"}}));
}

TEST_F(Bridge, EveningWalkIgnoresOutOfOrderTimes) {
  std::string p = pfad();
  DjaySchreiber w(p);
  w.verlauf(v("S", "A", "1", ABEND + 10 * STUNDE));  // later than the next row
  w.verlauf(v("S", "A", "2", ABEND));
  store::Db db = djay_verbindung(p, BUSY_BRIDGE);
  // The walk meets "2" first and then "1", a difference of -10 h, which is never above the limit,
  // so both stay in the evening.
  EXPECT_EQ(session_titel(db).size(), 2u);
}

TEST_F(Bridge, LiveReadersRaiseOnRejectedBlob) {
  std::string p = pfad();
  DjaySchreiber w(p);
  // The length is passed explicitly because the blob contains zero bytes, at the first of which a
  // plain C string would end.
  w.einfuegen("historySessionItems", std::string("TSAF\0\0\0\0\0\0\0\0\x08kaputt", 19));
  store::Db db = djay_verbindung(p, BUSY_BRIDGE);
  EXPECT_THROW(neuester_titel(db), FastCoderFehler);
  EXPECT_THROW(letzte_titel(db), FastCoderFehler);
  EXPECT_THROW(session_titel(db), FastCoderFehler);
  EXPECT_THROW(djay_sessions(db), FastCoderFehler);
}

TEST_F(Bridge, TransitionMemory) {
  std::string p = pfad();
  {
    DjaySchreiber w(p);
    // Two evenings whose items alternate in rowid order.
    w.verlauf(v("A", "X", "a1"));
    w.verlauf(v("B", "Y", "b1"));
    w.verlauf(v("A", "X", "a1"));  // same title twice: a play, no transition
    w.verlauf(v("B", "Y", "b2"));
    w.verlauf(v("A", "X", "a2"));
    w.verlauf(v("", "X", "ohne Session"));  // left out; its neighbours pair
    w.verlauf(v("A", "Z", ""));             // left out
    w.einfuegen("historySessionItems", std::string("TSAF\0\0\0\0\0\0\0\0\x13", 13));  // rejected
    w.verlauf(v("A", "", "Titel"));
    w.verlauf(v("A", "Q", "Titel"));  // same title, other artist: no transition
  }
  keys::Gedaechtnis g = lade_gedaechtnis_djay(p);
  const std::string a1 = "X — a1", a2 = "X — a2", b1 = "Y — b1", b2 = "Y — b2", leer = " — Titel",
                    q = "Q — Titel";
  std::vector<std::pair<std::string, long>> gesamt(g.gesamt.begin(), g.gesamt.end());
  // Counting runs session by session, so all titles of A come before b1, although b1 was logged
  // second. a1 counts 2 because each play counts, repeats included.
  EXPECT_EQ(gesamt, (std::vector<std::pair<std::string, long>>{
                        {a1, 2}, {a2, 1}, {leer, 1}, {q, 1}, {b1, 1}, {b2, 1}}));
  std::vector<std::pair<std::string, std::vector<keys::Folger>>> folgt(g.folgt.begin(),
                                                                       g.folgt.end());
  // Session A reads a1, a1, a2, then "Titel" by no artist and by Q. Only a1 to a2 and a2 to the
  // first "Titel" are transitions, as the other two steps keep the same title.
  EXPECT_EQ(folgt, (std::vector<std::pair<std::string, std::vector<keys::Folger>>>{
                       {a1, {{a2, 1}}}, {a2, {{leer, 1}}}, {b1, {{b2, 1}}}}));
}

TEST_F(Bridge, FollowersByCountThenFirstCounted) {
  std::string p = pfad();
  {
    DjaySchreiber w(p);
    w.beginne();
    int s = 0;
    // Every pair gets a session of its own, so no transition arises between pairs. D follows four
    // times, B and C three times each; B stands before C because it was counted first.
    for (const char* nach : {"B", "C", "C", "B", "D", "B", "C", "D", "D", "D"}) {
      std::string sid = "S" + std::to_string(++s);
      w.verlauf(v(sid, "a", "A"));
      w.verlauf(v(sid, "a", nach));
    }
    w.beende();
  }
  keys::Gedaechtnis g = lade_gedaechtnis_djay(p);
  auto* liste = g.folgt.finde("a — A");
  ASSERT_TRUE(liste);
  EXPECT_EQ(*liste, (std::vector<keys::Folger>{{"a — D", 4}, {"a — B", 3}, {"a — C", 3}}));
}

TEST_F(Bridge, MemoryOfMissingOrBrokenDatabaseIsEmpty) {
  EXPECT_TRUE(lade_gedaechtnis_djay(pfad("fehlt.db")).gesamt.empty());
  // The failed attempt must not leave a new, empty database behind.
  EXPECT_FALSE(fs::exists(pfad("fehlt.db")));
  { std::ofstream(pfad("kaputt.db")) << std::string(8192, 'x'); }
  // The file is all "x" and has no SQLite header, so reading raises DbFehler, which the loader
  // catches and answers with an empty memory.
  auto g = lade_gedaechtnis_djay(pfad("kaputt.db"));
  EXPECT_TRUE(g.gesamt.empty());
  EXPECT_TRUE(g.folgt.empty());
  EXPECT_TRUE(hand_energie_map(pfad("kaputt.db")).empty());
}

TEST_F(Bridge, UploadSessions) {
  std::string p = pfad();
  {
    DjaySchreiber w(p);
    w.verlauf(v("S1", "A", "spaet", ABEND + STUNDE + 999999));  // fraction cut, not rounded
    w.verlauf(v("S2", "B", "ohne Zeit"));
    w.verlauf(v("S1", "A", "ohne Zeit 1"));
    w.verlauf(v("S1", "A", "frueh", ABEND));
    w.verlauf(v("S1", "A", "ohne Zeit 2"));
    w.verlauf(v("S1", "A", "", ABEND - STUNDE));  // no title: left out
    w.verlauf(v("", "A", "ohne Session"));
  }
  store::Db db = djay_verbindung(p, BUSY_BRIDGE);
  auto s = djay_sessions(db);
  ASSERT_EQ(s.size(), 2u);
  // S1 comes first because its first item was logged first. The untimed items sort as time 0 and
  // keep their row order, which the stable sort guarantees. The start is 20:00 and not 19:00,
  // since the item without a title is dropped before the earliest time is formed.
  EXPECT_EQ(s[0], (UploadSession{"djay",
                                 "S1",
                                 "2025-09-01 20:00:00",
                                 "2025-09-01 21:00:00",
                                 {{1, std::nullopt, "A", "ohne Zeit 1"},
                                  {2, std::nullopt, "A", "ohne Zeit 2"},
                                  {3, "2025-09-01 20:00:00", "A", "frueh"},
                                  {4, "2025-09-01 21:00:00", "A", "spaet"}}}));
  EXPECT_EQ(s[1],
            (UploadSession{
                "djay", "S2", std::nullopt, std::nullopt, {{1, std::nullopt, "B", "ohne Zeit"}}}));
  // Comparing the finished text also fixes the order of the keys and that missing times are
  // written as null, not left out.
  EXPECT_EQ(als_json(s[1]).dump(),
            R"({"source":"djay","source_uuid":"S2","started_at":null,"ended_at":null,)"
            R"("tracks":[{"position":1,"played_at":null,"artist":"B","title":"ohne Zeit"}]})");
}

TEST(Grouping, EnergyFromText) {
  struct Fall {
    const char* text;
    std::optional<int> stufe;
  };
  // The patterns come before the words, so "Chill E8" gives 8, and chill is looked for before
  // megahit, so a text with both gives 2. In "Energy 11 E5" the 11 is no level, as the first 1 has
  // another digit behind it; the scan goes on and finds E5. In "E100" neither 10 nor 1 ends at a
  // word boundary.
  for (Fall f : std::initializer_list<Fall>{{"E8", 8},           {"Energy 10", 10},
                                            {"energie7", 7},     {"Energie\t 3", 3},
                                            {"E11", {}},         {"e8", {}},
                                            {"Energy: 8", {}},   {"🎵 Chill", 2},
                                            {"🔥 Mega-Hit", 9},   {"Chill E8", 8},
                                            {"GOLD", {}},        {"", {}},
                                            {"xE8", {}},         {"E8x", {}},
                                            {"_E8", {}},         {"E8_", {}},
                                            {"äE8", {}},         {"E8ä", {}},
                                            {"(E8)", 8},         {"E0", {}},
                                            {"E10", 10},         {"E100", {}},
                                            {"Energy 11 E5", 5}, {"Lounge", 2},
                                            {"mega hit", 9},     {"MEGAHIT", 9},
                                            {"E٣", {}},          {"Energy\u00a05", 5},
                                            {"E 8", {}},         {"💯 Megahit Chill", 2}}) {
    EXPECT_EQ(energie_aus_grouping(std::string_view(f.text)), f.stufe) << f.text;
  }
  EXPECT_EQ(energie_aus_grouping(std::nullopt), std::nullopt);
}

TEST(Grouping, TextBeforeFieldName) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the string. The literals are split after \x08 where a
  // letter from a to f follows, because a hexadecimal escape would take that letter in as a
  // further digit.
  EXPECT_EQ(feld_vor("\x08"
                     "  🔥 E8 \0\x08grouping\0"s),
            "🔥 E8");
  EXPECT_EQ(feld_vor("grouping\0"s), "");  // at offset 0
  EXPECT_EQ(feld_vor("\x08"
                     "abc\0\x08title\0"s),
            "");                                       // no grouping
  EXPECT_EQ(feld_vor("abc\x01\x02grouping"s), "abc");  // from the blob's start
  EXPECT_EQ(feld_vor("\x01\x08grouping"s), "");
  // The byte 0xff is compared as unsigned and so counts as part of the value; only the decoding
  // afterwards drops it, leaving "ab".
  EXPECT_EQ(feld_vor("\x08"
                     "a\xff"
                     "b\0\x08grouping\0"s),
            "ab");  // invalid bytes dropped
  // With two fields of that name the first occurrence decides, so E9 is never reached.
  EXPECT_EQ(feld_vor("\x08x\0\x08"
                     "E5\0\x08grouping\0\x08"
                     "E9\0\x08grouping\0"s),
            "E5");
}

TEST_F(Bridge, HandEnergyMap) {
  std::string p = pfad();
  {
    DjaySchreiber w(p);
    w.medium("1", "Burna Boy", "Ye", "🔥 E8");
    w.medium("2", "Wizkid", "Essence", "Chill");
    w.medium("3", "Tems", "Free Mind", "GOLD");
    w.medium("4", "Rema", "", "E5");  // no title
    w.medium("5", "Asake", "Lonely at the Top");
    w.medium("6", "Burna Boy", "Ye (Remix)", "E3");  // same key, later: replaces
  }
  auto karte = hand_energie_map(p);
  // The expected keys come from nkey itself, so the test does not depend on how a key is spelled.
  // "GOLD" and the item without a grouping yield no level, and E5 is lost because its title is
  // empty.
  EXPECT_EQ(karte, (std::unordered_map<std::string, int>{{keys::nkey("Burna Boy", "Ye"), 3},
                                                         {keys::nkey("Wizkid", "Essence"), 2}}));
}

}  // namespace
}  // namespace kelvo::djay
