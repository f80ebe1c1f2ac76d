/*
 * Runs every history reader against a small library written afresh for each test and compares the
 * results with values worked out by hand. The fixture's schreibe fills the file, optionally with a
 * reduced schema, and verbindung opens it for reading. Beyond the plain case the tests take away
 * entry times, bury a title under entries without a library row, and alter tables or values
 * through SQL. They pin down which readers filter empty texts, which need times and which only
 * need the entries' order.
 */
#include "mixxx/verlauf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "keys/schluessel.h"
#include "mixxx/katalog.h"
#include "mixxx/listen.h"
#include "mixxx/pfade.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::mixxx {
namespace {

using test::Aufbau;
using test::MixxxSchreiber;
using test::Track;

constexpr Mikros MINUTE = 60LL * 1000000;
// 2025-09-01 20:00:00 UTC
constexpr Mikros ABEND = 1756756800LL * 1000000;

// Minutes after 20:00, as the text the database holds: um(65) is "2025-09-01 21:05:00". The
// function zeit gives the same moment as the readers return it.
std::string um(int minuten) { return utc_text(ABEND + minuten * MINUTE); }
std::optional<Mikros> zeit(int minuten) { return ABEND + minuten * MINUTE; }

// The history every golden case reads:
//   set log 1: T1 20:00, T2 20:04, T3 20:08
//   Auto DJ 2: T3 23:59                      (no history)
//   set log 3: T2 21:00, T1 21:05, a title no longer in the library 21:06,
//              a title without texts 21:07, T5 (no artist) 21:07
//   set log 4: empty
//   playlist 5: T1 23:00                      (no history)
struct MixxxVerlauf : ::testing::Test {
  // Must stay the first member: pfad and ort1 are built from it, and members are initialised in
  // the order they are declared.
  testing::TempOrdner ordner;
  std::string pfad = ordner / "mixxxdb.sqlite";
  std::string ort1 = ordner / "Musik/a1.mp3";

  // The order of the calls matters, since tests refer to rows by it: the first entry written is
  // the one changed with "id = 1", and T4 precedes T5 at the same minute to test the tie.
  void schreibe(Aufbau aufbau = {}) {
    MixxxSchreiber w(pfad, aufbau);
    auto t1 = w.track({"A1", "T1", 124.0, 22, {}, {}, {}, ort1});
    auto t2 = w.track({.artist = "A2", .title = "T2", .bpm = 126.0});
    auto t3 = w.track({.artist = "A3", .title = "T3"});
    auto t4 = w.track({});
    auto t5 = w.track({.artist = "", .title = "T5"});
    auto s1 = w.set_log("2025-09-01");
    w.eintrag(s1, t1, um(0));
    w.eintrag(s1, t2, um(4));
    w.eintrag(s1, t3, um(8));
    w.eintrag(w.playlist("Auto DJ", 1), t3, um(239));
    auto s3 = w.set_log("2025-09-01 (2)");
    w.eintrag(s3, t2, um(60));
    w.eintrag(s3, t1, um(65));
    // No track has this id, so the entry stands for a title removed from the library.
    w.eintrag(s3, 999, um(66));
    w.eintrag(s3, t4, um(67));
    w.eintrag(s3, t5, um(67));
    w.set_log("2025-09-02");
    w.eintrag(w.playlist("Warm-up"), t1, um(180));
  }
};

TEST_F(MixxxVerlauf, NeuesterUndLetzteTitel) {
  schreibe();
  store::Db db = verbindung(pfad);
  // Equal times: the later entry is the newer one.
  EXPECT_EQ(neuester_titel(db), (Titel{"", "T5", zeit(67), std::nullopt}));
  // The title without texts and the one no longer in the library are passed
  // over; Auto DJ and playlists are no history.
  EXPECT_EQ(letzte_titel(db, 3), (std::vector<Titel>{{"", "T5", zeit(67), std::nullopt},
                                                     {"A1", "T1", zeit(65), ort1},
                                                     {"A2", "T2", zeit(60), std::nullopt}}));
  // Eight set-log entries, less the one without a library row and the one without texts, leave
  // six. The entries of Auto DJ and Warm-up do not count.
  EXPECT_EQ(letzte_titel(db, 100).size(), 6u);
  EXPECT_TRUE(letzte_titel(db, 0).empty());
  EXPECT_EQ(session_titel(db), (std::vector<std::pair<std::string, std::string>>{
                                   {"", "T5"}, {"A1", "T1"}, {"A2", "T2"}}));
}

TEST_F(MixxxVerlauf, SessionsUploadUndGedaechtnis) {
  schreibe();
  store::Db db = verbindung(pfad);
  const auto s = sessions(db);
  // Four logs or playlists with entries and one empty log give two sets: only logs 1 and 3 are set
  // logs with titled entries.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (Session{"mixxx-1",
                           {{"A1", "T1", zeit(0), ort1},
                            {"A2", "T2", zeit(4), std::nullopt},
                            {"A3", "T3", zeit(8), std::nullopt}}}));
  EXPECT_EQ(s[1].kennung, "mixxx-3");
  // Five entries were written; the missing title and the one without texts are gone.
  EXPECT_EQ(s[1].eintraege.size(), 3u);

  EXPECT_EQ(als_json(s[1]).dump(),
            R"({"source":"mixxx","source_uuid":"mixxx-3","started_at":"2025-09-01 21:00:00",)"
            R"("ended_at":"2025-09-01 21:07:00","tracks":[)"
            R"({"position":1,"played_at":"2025-09-01 21:00:00","artist":"A2","title":"T2"},)"
            R"({"position":2,"played_at":"2025-09-01 21:05:00","artist":"A1","title":"T1"},)"
            R"({"position":3,"played_at":"2025-09-01 21:07:00","artist":"","title":"T5"}]})");

  const keys::Gedaechtnis g = lade_gedaechtnis(pfad);
  // T1 is in both sets and counts twice. T3 counts once, because its second entry belongs to Auto
  // DJ.
  EXPECT_EQ(*g.gesamt.finde(keys::anzeige_key("A1", "T1")), 2);
  EXPECT_EQ(*g.gesamt.finde(keys::anzeige_key("A3", "T3")), 1);
  // T2 is followed by T3 in the first set and by T1 in the second, each once.
  EXPECT_EQ(*g.folgt.finde(keys::anzeige_key("A2", "T2")),
            (std::vector<keys::Folger>{{keys::anzeige_key("A3", "T3"), 1},
                                       {keys::anzeige_key("A1", "T1"), 1}}));
  // The same two sets written out by hand; equal sizes together with equal values for each key
  // show that gesamt holds nothing more.
  const auto djay_gleich = keys::gedaechtnis_aus_sitzungen(
      {{{"A1", "T1"}, {"A2", "T2"}, {"A3", "T3"}}, {{"A2", "T2"}, {"A1", "T1"}, {"", "T5"}}});
  EXPECT_EQ(g.gesamt.size(), djay_gleich.gesamt.size());
  for (const auto& [key, n] : djay_gleich.gesamt) EXPECT_EQ(*g.gesamt.finde(key), n) << key;
  for (const auto& [key, f] : djay_gleich.folgt) EXPECT_EQ(*g.folgt.finde(key), f) << key;
}

TEST_F(MixxxVerlauf, OhneEintragszeitenKeinLaufenderTitel) {
  schreibe({.pl_datetime_added = false});
  store::Db db = verbindung(pfad);
  // Entries exist, but without times the reader gives no running title, whereas letzte_titel and
  // session_titel still answer by entry id.
  EXPECT_FALSE(neuester_titel(db));
  // The order is the entries' order; the sets stay whole, without times.
  EXPECT_EQ(letzte_titel(db, 1), (std::vector<Titel>{{"", "T5", std::nullopt, std::nullopt}}));
  const auto s = sessions(db);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].eintraege[2], (Titel{"A3", "T3", std::nullopt, std::nullopt}));
  const Json j = als_json(s[0]);
  EXPECT_TRUE(j["started_at"].is_null());
  EXPECT_TRUE(j["tracks"][0]["played_at"].is_null());
  EXPECT_EQ(session_titel(db).size(), 3u);
}

TEST_F(MixxxVerlauf, VieleVerwaisteEintraegeVerdeckenNichts) {
  {
    MixxxSchreiber w(pfad);
    auto s = w.set_log("S");
    w.eintrag(s, w.track({.artist = "A", .title = "T"}), um(0));
    // Thirty entries with later times than the real title and no library row; neueste must read
    // past them without counting them as results.
    for (int i = 0; i < 30; ++i) w.eintrag(s, 1000 + i, um(1 + i));
    // A time Mixxx never writes sorts like the others but reads as none.
    w.eintrag(w.set_log("S2"), 1, "gestern");
  }
  store::Db db = verbindung(pfad);
  // In a descending text sort "gestern" comes before any time that starts with a digit, so its
  // entry is the newest, yet its start is empty.
  EXPECT_EQ(neuester_titel(db), (Titel{"A", "T", std::nullopt, std::nullopt}));
  // Five are asked for and two exist. The 32 entries do not fill the first window, so the search
  // ends there instead of widening.
  EXPECT_EQ(letzte_titel(db, 5).size(), 2u);
  EXPECT_EQ(letzte_titel(db, 5)[1], (Titel{"A", "T", zeit(0), std::nullopt}));
}

// Older or damaged schemas: what is missing is left out, a database without
// Mixxx's library raises.
TEST_F(MixxxVerlauf, FehlendeTabellenUndSpalten) {
  // One change applied to a freshly written library, and what the readers must then return.
  struct Fall {
    const char* sql;
    std::function<void(store::Db&)> pruefe;
  };
  // For schemas that lack a table or column the history needs: all four readers answer with
  // nothing instead of raising.
  const auto kein_verlauf = [](store::Db& db) {
    EXPECT_FALSE(neuester_titel(db));
    EXPECT_TRUE(letzte_titel(db, 8).empty());
    EXPECT_TRUE(session_titel(db).empty());
    EXPECT_TRUE(sessions(db).empty());
  };
  const std::vector<Fall> faelle = {
      {"DROP TABLE PlaylistTracks", kein_verlauf},
      {"DROP TABLE Playlists", kein_verlauf},
      {"ALTER TABLE PlaylistTracks DROP COLUMN position", kein_verlauf},
      {"DROP TABLE track_locations",
       [](store::Db& db) { EXPECT_FALSE(letzte_titel(db, 2)[1].pfad); }},
      {"ALTER TABLE library RENAME COLUMN location TO ort",
       [](store::Db& db) { EXPECT_EQ(sessions(db)[0].eintraege[0].title, "T1"); }},
      {"UPDATE library SET artist = NULL, title = NULL",
       [](store::Db& db) {
         // neuester_titel does not filter by text and still returns the last entry, while
         // letzte_titel and sessions drop entries that have become empty.
         EXPECT_EQ(neuester_titel(db), (Titel{"", "", zeit(67), std::nullopt}));
         EXPECT_TRUE(letzte_titel(db, 8).empty());
         EXPECT_TRUE(sessions(db).empty());
       }},
      {"UPDATE PlaylistTracks SET pl_datetime_added = '2025-09-01 23:30:00' WHERE id = 1",
       [this](store::Db& db) {
         // The time decides, not the order of writing.
         EXPECT_EQ(neuester_titel(db), (Titel{"A1", "T1", zeit(210), ort1}));
         // The 23:30 entry makes log 1 the running set, but the set is listed by position, so T1
         // stays last although its time is the newest.
         EXPECT_EQ(session_titel(db), (std::vector<std::pair<std::string, std::string>>{
                                          {"A3", "T3"}, {"A2", "T2"}, {"A1", "T1"}}));
       }},
      {"UPDATE PlaylistTracks SET pl_datetime_added = NULL",
       [](store::Db& db) {
         // Without any time the newest entry is the last one written.
         EXPECT_EQ(neuester_titel(db), (Titel{"", "T5", std::nullopt, std::nullopt}));
       }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.sql);
    // The file is removed first so that no case sees the change made by the one before it.
    std::filesystem::remove(pfad);
    schreibe();
    // The writing connection is a temporary and is gone at the end of the statement, before the
    // reader opens the file.
    store::Db::schreiben(pfad, 1000).exec(f.sql);
    store::Db db = verbindung(pfad);
    f.pruefe(db);
    EXPECT_NO_THROW(lade_gedaechtnis(pfad));
    EXPECT_NO_THROW(listen(db));
    EXPECT_NO_THROW(pfad_map(pfad));
  }
  std::filesystem::remove(pfad);
  schreibe();
  store::Db::schreiben(pfad, 1000).exec("DROP TABLE library");
  EXPECT_THROW(verbindung(pfad), store::DbFehler);
  EXPECT_TRUE(lade_gedaechtnis(pfad).gesamt.empty());
}

}  // namespace
}  // namespace kelvo::mixxx
