/*
 * Checks how session bytes become entries, how the session files of a folder are walked, and how
 * the transition memory, the file-name split and the choice of the newest log behave. Helpers from
 * the test support build the bytes: some cases hand them straight to session_eintraege, others
 * write them below a temporary Serato folder and go through lies_session, alle_sessions or
 * lade_gedaechtnis_serato. The folder cases share a fixture that starts each test with an empty
 * folder. No case puts a master.sqlite there, so the walks meet session files only.
 */
#include "serato/sessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "serato/chunks.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

// Lies inside the accepted window of 1400000000 to 1900000000 and fits in 4 bytes, so T0 plus a
// few seconds is a valid start at either width.
constexpr std::uint64_t T0 = 1700000000;

class TempOrdner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    ordner_ = fs::temp_directory_path() /
              ("serato_sessions_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder under the same name.
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/zero
  // made below is harmless here.
  void TearDown() override { fs::remove_all(ordner_); }
  // Only builds the path; SetUp creates neither History nor Sessions.
  std::string session(const std::string& name) const {
    return (ordner_ / "History" / "Sessions" / name).string();
  }
  std::string ordner() const { return ordner_.string(); }
  fs::path ordner_;
};

TEST(SessionEintraege, StartWidthsAndWindow) {
  struct Fall {
    std::uint64_t start;
    int breite;
    bool bleibt;
  };
  // Both limits are exclusive: 1400000000 and 1900000000 drop out, while 1400000001 and 1899999999
  // stay. 5000000000 exceeds 32 bits, so it is given 8 bytes, a valid width, and falls to the
  // window.
  const Fall faelle[] = {
      {T0, 4, true},          {T0, 8, true},
      {T0, 0, false},         {T0, 2, false},
      {T0, 6, false},         {1400000000, 4, false},
      {1900000000, 4, false}, {1400000001, 4, true},
      {1899999999, 8, true},  {5000000000ULL, 8, false},
  };
  for (const auto& f : faelle) {
    auto es = session_eintraege(session_datei({{"A", "Song", f.start, f.breite}}));
    EXPECT_EQ(es.size(), f.bleibt ? 1u : 0u) << f.start << " / " << f.breite;
    // EXPECT_EQ does not end the test, so es[0] needs its own guard against an empty result.
    if (f.bleibt && !es.empty()) {
      // Seconds become microseconds: 1700000000 turns into 1700000000000000.
      EXPECT_EQ(es[0].start, static_cast<Mikros>(f.start) * 1000000);
    }
  }
}

TEST(SessionEintraege, OddTitleIsSkippedAndArtistMayBeMissing) {
  // "Song" takes 8 bytes in UTF-16; the extra "x" makes 9, which is no whole number of 2-byte
  // units. The start is valid, so the title alone decides that the entry goes.
  std::string adat = feld(6, utf16be("Song") + "x") + feld(28, u32be(T0));
  auto ungerade = chunk("oent", chunk("adat", adat));
  EXPECT_TRUE(session_eintraege(ungerade).empty());
  auto es = session_eintraege(session_datei({{"", "Nur Titel", T0}}));
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].artist, "");
  EXPECT_EQ(es[0].title, "Nur Titel");
}

TEST(SessionEintraege, StableSortAndDirectRepeatsDropped) {
  // By start the order is A, A, Y's A, B, B2, C. Dropping the second A leaves five, since a repeat
  // needs both artist and title to match the entry before it.
  auto es = session_eintraege(session_datei({
      {"X", "C", T0 + 20},
      {"X", "A", T0},
      {"X", "A", T0 + 5},  // repeat of A: dropped
      {"Y", "A", T0 + 6},  // other artist: stays
      {"X", "B", T0 + 10},
      {"X", "B2", T0 + 10},  // same second as B: file order
  }));
  ASSERT_EQ(es.size(), 5u);
  EXPECT_EQ(es[0].title, "A");
  EXPECT_EQ(es[1].artist, "Y");
  EXPECT_EQ(es[2].title, "B");
  EXPECT_EQ(es[3].title, "B2");
  EXPECT_EQ(es[4].title, "C");
}

TEST(SessionEintraege, OtherTagsAtBothLevelsArePassedOver) {
  std::string adat = feld(6, utf16be("T")) + feld(28, u32be(T0));
  std::string d = chunk("vrsn", "x") + chunk("oren", chunk("adat", adat)) +
                  chunk("oent", chunk("bdat", adat) + chunk("adat", adat));
  EXPECT_EQ(session_eintraege(d).size(), 1u);
}

TEST_F(TempOrdner, LiesSessionGivesKennungAndRaisesWhenUnreadable) {
  schreibe(session("8325.session"), session_datei({{"A", "B", T0}}));
  auto s = lies_session(session("8325.session"));
  EXPECT_EQ(s.kennung, "8325");
  EXPECT_EQ(s.eintraege.size(), 1u);
  EXPECT_THROW(lies_session(session("fehlt.session")), SeratoLesefehler);
  fs::create_directories(session("ordner.session"));
  EXPECT_THROW(lies_session(session("ordner.session")), SeratoLesefehler);
  // A pipe or a device named like a session: an error at once, never a wait.
  ASSERT_EQ(::mkfifo(session("9999.session").c_str(), 0600), 0);
  // A plain open of a pipe for reading blocks until a writer comes, and none does here, so a
  // regression would show as a hanging test.
  EXPECT_THROW(lies_session(session("9999.session")), SeratoLesefehler);
  // /dev/zero has no end, so reading it whole would never finish; the link also hides the device
  // behind an ordinary directory entry.
  fs::create_symlink("/dev/zero", session("null.session"));
  EXPECT_THROW(lies_session(session("null.session")), SeratoLesefehler);
}

TEST_F(TempOrdner, AlleSessionsOrderEmptyHiddenAndLaziness) {
  schreibe(session("9.session"), session_datei({{"A", "Neun", T0}}));
  schreibe(session("10.session"), session_datei({{"A", "Zehn", T0}}));
  // A start of width 0 drops the only entry, and a session without entries is not handed out.
  schreibe(session("2.session"), session_datei({{"A", "Leer", T0, 0}}));
  schreibe(session(".versteckt.session"), session_datei({{"A", "Nein", T0}}));
  schreibe(session("x.txt"), session_datei({{"A", "Nein", T0}}));
  std::vector<std::string> kennungen;
  alle_sessions(
      [&](Session&& s) {
        kennungen.push_back(s.kennung);
        return true;
      },
      ordner());
  // Paths compare as text, so "10" precedes "9" because '1' sorts before '9'.
  EXPECT_EQ(kennungen, (std::vector<std::string>{"10", "9"}));

  // A consumer that stops after the first session reads no further file: the
  // unreadable "99.session" (a folder) would otherwise raise.
  fs::create_directories(session("99.session"));
  int n = 0;
  EXPECT_NO_THROW(alle_sessions(
      [&](Session&&) {
        ++n;
        return false;
      },
      ordner()));
  EXPECT_EQ(n, 1);
  // Read on: the sessions before the unreadable file reach the consumer,
  // then the walk ends with the error.
  n = 0;
  EXPECT_THROW(alle_sessions(
                   [&](Session&&) {
                     ++n;
                     return true;
                   },
                   ordner()),
               SeratoLesefehler);
  // The walk goes 10, 2, 9, 99: '.' sorts before '9', which puts 9.session ahead of the folder
  // 99.session. 2.session has no entries, leaving two calls.
  EXPECT_EQ(n, 2);
}

TEST_F(TempOrdner, MissingFolderGivesNothing) {
  int n = 0;
  // The comma expression counts the call and then returns true, so the walk would go on.
  alle_sessions([&](Session&&) { return ++n, true; }, ordner());
  EXPECT_EQ(n, 0);
  auto g = lade_gedaechtnis_serato(ordner());
  EXPECT_TRUE(g.gesamt.empty());
  EXPECT_TRUE(g.folgt.empty());
}

TEST_F(TempOrdner, GedaechtnisCountsRepeatsOnceAndNoSameTitleTransition) {
  schreibe(session("1.session"), session_datei({
                                     {"X", "A", T0},
                                     {"X", "A", T0 + 1},
                                     {"X", "B", T0 + 2},
                                     {"Y", "B", T0 + 3},
                                     {"X", "A", T0 + 4},
                                 }));
  // The starts repeat those of 1.session, yet both files count in full; overlapping spans matter
  // only for sessions from master.sqlite.
  schreibe(session("2.session"), session_datei({{"X", "A", T0}, {"X", "B", T0 + 1}}));
  auto g = lade_gedaechtnis_serato(ordner());
  const std::string a = "X \u2014 A", b = "X \u2014 B", yb = "Y \u2014 B";
  // 1.session shrinks to A, B, Y's B, A once the direct repeat is gone. That gives A two plays,
  // and 2.session adds the third.
  EXPECT_EQ(*g.gesamt.finde(a), 3);
  EXPECT_EQ(*g.gesamt.finde(b), 2);
  EXPECT_EQ(*g.gesamt.finde(yb), 1);
  // A→B twice (both evenings); B→(Y)B is no transition; (Y)B→A once.
  ASSERT_NE(g.folgt.finde(a), nullptr);
  EXPECT_EQ(*g.folgt.finde(a), (std::vector<keys::Folger>{{b, 2}}));
  // In 1.session X's B is followed only by the same title from Y, and in 2.session it comes last,
  // so it never gets a key.
  EXPECT_EQ(g.folgt.finde(b), nullptr);
  EXPECT_EQ(*g.folgt.finde(yb), (std::vector<keys::Folger>{{a, 1}}));
  // Keys of `folgt` in the order of their first transition.
  std::vector<std::string> keys;
  for (const auto& [k, v] : g.folgt) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{a, yb}));
}

TEST(TitelAusPfad, SplitsAtFirstSeparator) {
  EXPECT_EQ(titel_aus_pfad("/m/Artist - Song - Live.mp3"),
            (std::pair<std::string, std::string>{"Artist", "Song - Live"}));
  EXPECT_EQ(titel_aus_pfad("/m/Song.mp3"), (std::pair<std::string, std::string>{"", "Song"}));
  // The split leaves " A" and " B ", so both parts need trimming.
  EXPECT_EQ(titel_aus_pfad("/m/ A -  B .flac"), (std::pair<std::string, std::string>{"A", "B"}));
  EXPECT_EQ(titel_aus_pfad("/m/x.y.mp3"), (std::pair<std::string, std::string>{"", "x.y"}));
}

TEST_F(TempOrdner, NeuestesLogByTimeAndNoneWithoutLogs) {
  EXPECT_EQ(neuestes_log(ordner()), std::nullopt);
  std::string logs = (ordner_ / "Logs").string();
  schreibe(logs + "/alt.log", "a");
  schreibe(logs + "/neu.log", "b");
  schreibe(logs + "/anders.txt", "c");
  // Times are set by hand because files written in quick succession can share a modification time,
  // and a tie would go to listing order.
  auto jetzt = fs::file_time_type::clock::now();
  fs::last_write_time(logs + "/alt.log", jetzt - std::chrono::hours(1));
  fs::last_write_time(logs + "/neu.log", jetzt);
  // The newest file of all has the wrong ending, so the filter has to apply before the times are
  // compared.
  fs::last_write_time(logs + "/anders.txt", jetzt + std::chrono::hours(1));
  EXPECT_EQ(neuestes_log(ordner()), logs + "/neu.log");
}

}  // namespace
}  // namespace kelvo::serato
