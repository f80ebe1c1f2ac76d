// The console live mode: the memory from linked gigs, the suggestions and
// their display, and the `bridge` program watching a djay-shaped database
// that gains history rows while it polls, and replaying a linked gig.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "djay/konsole.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::djay {
namespace {

using kelvo::testing::Prozess;
using kelvo::testing::TempOrdner;
using keys::Folger;
using test::DjaySchreiber;
using test::Verlauf;

// The tests start the built program as a process of its own, so exit codes, stderr and Ctrl+C are
// checked as a user meets them.
const std::string BRIDGE = std::string(KELVO_BIN_DIR) + "/bridge";

// One played title. An artist or title may be missing, which is a different case from an empty
// string and is stored as such.
struct Spiel {
  std::string session;
  int position;
  std::optional<std::string> artist, title;
};
// The link from a session to a gig. `track_count` is written as given and not counted from the
// `play` rows, so a test has to keep the two in step itself.
struct Auftrag {
  std::string session;
  int event_nr;
  std::string occasion, kunde;
  int track_count;
};

// A learned database with `play` and `event_link` rows.
void lerne(const std::string& pfad, const std::vector<Spiel>& spiele,
           const std::vector<Auftrag>& auftraege) {
  auto db = store::Db::schreiben(pfad, 1000);
  store::lege_an(db, store::Tabelle::play);
  store::lege_an(db, store::Tabelle::event_link);
  // A missing artist or title is bound as a default `Wert`, not as "", so the reader meets a row
  // without that value.
  auto text = [](const std::optional<std::string>& t) -> store::Wert {
    return t ? store::Wert(*t) : store::Wert();
  };
  for (const Spiel& s : spiele)
    db.ausfuehren("INSERT INTO play (session_uuid, position, artist, title) VALUES (?, ?, ?, ?)",
                  {s.session, std::int64_t{s.position}, text(s.artist), text(s.title)});
  for (const Auftrag& a : auftraege)
    db.ausfuehren(
        "INSERT INTO event_link (session_uuid, event_nr, occasion, kunde, track_count) "
        "VALUES (?, ?, ?, ?, ?)",
        {a.session, std::int64_t{a.event_nr}, a.occasion, a.kunde, std::int64_t{a.track_count}});
}

// A vector of pairs makes the comparison depend on order too: the titles are expected as they
// first appear. Sorted by key, " — C" would stand before "X — A".
std::vector<std::pair<std::string, long>> als_liste(const GeordneteMap<long>& m) {
  return {m.begin(), m.end()};
}

TEST(Gedaechtnis, FromLinkedSessionsInPositionOrder) {
  TempOrdner o;
  // s1 written out of order; s3 is not linked to a gig.
  lerne(o / "k.db",
        {{"s1", 3, "X", "A"},
         {"s1", 1, "X", "A"},
         {"s1", 2, "Y", "B"},
         {"s1", 4, "X", "A"},
         {"s1", 5, std::nullopt, "C"},
         {"s1", 6, "Z", std::nullopt},
         {"s2", 1, "X", "A"},
         {"s2", 2, "Y", "B"},
         {"s3", 1, "Y", "B"},
         {"s3", 2, "Q", "D"}},
        {{"s1", 1, "Club", "K", 6}, {"s2", 2, "Club", "K", 2}});
  // Sessions s1 and s2 count, s3 does not: with it, "Y — B" would have 3 plays and "Q — D" would
  // appear.
  auto g = lade_gedaechtnis(o / "k.db");
  // s1: A B A A C "" ; s2: A B. The title-less row counts as a play.
  EXPECT_EQ(als_liste(g.gesamt), (std::vector<std::pair<std::string, long>>{
                                     {"X — A", 4}, {"Y — B", 2}, {" — C", 1}, {"Z — ", 1}}));
  std::vector<std::pair<std::string, std::vector<Folger>>> folgt(g.folgt.begin(), g.folgt.end());
  // "X — A" is followed by "Y — B" once in s1 and once in s2, hence 2. Its repeat at positions 3
  // and 4 makes no pair with itself. "Z — " ends s1 and has no entry, so the first title of s2 is
  // not taken as its follower. The more frequent follower stands first.
  EXPECT_EQ(folgt, (decltype(folgt){{"X — A", {{"Y — B", 2}, {" — C", 1}}},
                                    {"Y — B", {{"X — A", 1}}},
                                    {" — C", {{"Z — ", 1}}}}));
}

TEST(Gedaechtnis, UnreadableLearnedDatabaseRaises) {
  TempOrdner o;
  // A missing file has to raise; an empty memory in its place would look like a DJ without any
  // linked gigs.
  EXPECT_THROW(lade_gedaechtnis(o / "fehlt.db"), store::DbFehler);
  { auto db = store::Db::schreiben(o / "leer.db", 1000); }
  EXPECT_THROW(lade_gedaechtnis(o / "leer.db"), store::DbFehler);  // no `play`
}

TEST(Vorschlaege, ExactKeyThenMemoryNormalisation) {
  GeordneteMap<std::vector<Folger>> folgt;
  // Left empty on purpose of the cases below: the lookup has to work from the followers alone,
  // without any play totals.
  GeordneteMap<long> gesamt;
  folgt["Daft Punk — One More Time"] = {{"a", 3}, {"b", 2}, {"c", 1}};
  // This key differs from the first in case and in the "!", so both come out the same once
  // normalised. That makes it possible to tell an exact hit (x) from a normalised one (a, b, c).
  folgt["daft punk — one more time!"] = {{"x", 9}};
  folgt["Other — Song (Remix)"] = {{"y", 1}};
  struct Fall {
    std::string artist, title;
    std::size_t n;
    std::vector<std::string> keys;
  };
  // `n` caps the list: with 2, the third follower c drops out. Normalising removes the bracket
  // characters but keeps the word inside, so "Song Remix" finds "Song (Remix)" while plain "Song"
  // finds nothing.
  for (const Fall& f : std::vector<Fall>{
           {"Daft Punk", "One More Time", 5, {"a", "b", "c"}},
           {"Daft Punk", "One More Time", 2, {"a", "b"}},
           {"DAFT PUNK", "One-More-Time", 5, {"a", "b", "c"}},  // first key in map order
           {"daft punk", "one more time!", 5, {"x"}},           // exact key first
           {"Other", "Song Remix", 5, {"y"}},                   // brackets dropped by norm
           {"Other", "Song", 5, {}},
       }) {
    std::vector<std::string> keys;
    for (const auto& v : vorschlaege(folgt, gesamt, f.artist, f.title, f.n)) keys.push_back(v.key);
    EXPECT_EQ(keys, f.keys) << f.artist << " / " << f.title;
  }
}

TEST(Zeige, BlocksWithAndWithoutSuggestions) {
  GeordneteMap<std::vector<Folger>> folgt;
  GeordneteMap<long> gesamt;
  folgt["A — T"] = {{"B — U", 2}, {"C — V", 1}};
  std::ostringstream aus;
  zeige(aus, "A", "T", folgt, gesamt, "djay LIVE");
  zeige(aus, "", "Neu", folgt, gesamt);
  // Two plays earn the "bewaehrt" mark, one does not. Without the last argument the heading has no
  // source name, and an empty artist still leaves the separator in " — Neu".
  EXPECT_EQ(aus.str(),
            "\n\x1b[1m▶ JETZT · djay LIVE:\x1b[0m A — T\n"
            "   \x1b[2mKelvo Music schlaegt vor:\x1b[0m\n"
            "     1. B — U   (2× danach)  ✓ bewaehrt\n"
            "     2. C — V   (1× danach)\n"
            "\n\x1b[1m▶ JETZT:\x1b[0m  — Neu\n"
            "   (noch kein bewaehrter Anschluss in deinem Gedaechtnis)\n");
}

// Waits until the program's output holds `text` `mal` times; false when the
// program ended or `sek` passed first.
bool warte_auf(Prozess& p, const std::string& text, int mal = 1, double sek = 20) {
  const auto ende = std::chrono::steady_clock::now() + std::chrono::duration<double>(sek);
  for (;;) {
    // The whole output is read and counted afresh in every round, so `mal` is the total since the
    // program started, not since the previous call. Waiting for the second block therefore means
    // passing 2.
    const std::string aus = p.ausgabe();
    int n = 0;
    for (std::size_t i = aus.find(text); i != std::string::npos; i = aus.find(text, i + 1)) ++n;
    if (n >= mal) return true;
    // Tested after the count, so text that is already there is found even when the program has
    // ended. A program that ends early fails the wait at once instead of using up the time limit.
    if (!p.laeuft() || std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int zaehle(const std::string& s, const std::string& teil) {
  int n = 0;
  for (std::size_t i = s.find(teil); i != std::string::npos; i = s.find(teil, i + 1)) ++n;
  return n;
}

// Runs `bridge` against a small learned database and a djay database that each test arranges
// itself.
class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order Eins, Zwei, Eins, Zwei, Drei gives Eins one follower (Zwei, 2×) and Zwei two (Eins
    // and Drei, 1× each). Drei comes last and has none. The counts and suggestions expected below
    // rest on this.
    lerne(o_ / "kelvo_spielhistorie.db",
          {{"s1", 1, "DJ", "Eins"},
           {"s1", 2, "DJ", "Zwei"},
           {"s1", 3, "DJ", "Eins"},
           {"s1", 4, "DJ", "Zwei"},
           {"s1", 5, "DJ", "Drei"}},
          {{"s1", 7, "Club", "Bar", 5}});
  }
  // The short poll interval keeps the waits brief. HOME is the temporary folder, so the program
  // does not look into the home of whoever runs the tests.
  std::map<std::string, std::string> env(const std::string& djay) const {
    return {{"DJAY_DB", djay},
            {"KELVO_DB", o_ / "kelvo_spielhistorie.db"},
            {"KELVO_BRIDGE_POLL", "0.05"},
            {"HOME", o_.pfad()}};
  }
  // The number goes into the row's uuid, so two items with the same title but different numbers
  // are two separate plays.
  Verlauf item(int n, const std::string& artist, const std::string& title) const {
    return Verlauf{test::uuid_aus(n), "sess", artist, title, std::nullopt};
  }
  TempOrdner o_;
};

TEST_F(Live, ShowsEveryNewHistoryRowWhileDjayWrites) {
  const std::string djay = o_ / "MediaLibrary.db";
  // The writer stays open during the whole test, so the program reads while another connection
  // holds the database in WAL mode.
  DjaySchreiber w(djay, /*wal=*/true);
  w.verlauf(item(1, "DJ", "Drei"));
  Prozess p(BRIDGE, {}, env(djay));
  ASSERT_TRUE(warte_auf(p, "Strg+C beendet)\n")) << p.ausgabe() << p.fehler();
  // The row from before the start is shown as "zuletzt", not as live. Waiting for it first makes
  // sure the next row is written after the starting point is fixed; otherwise it could be taken
  // for the last title itself.
  ASSERT_TRUE(warte_auf(p, "JETZT · djay, zuletzt:")) << p.ausgabe();

  // Another spelling of a memory title finds its followers; the same title
  // logged twice is shown twice.
  w.verlauf(item(2, "dj", "EINS!"));
  ASSERT_TRUE(warte_auf(p, "JETZT · djay LIVE:", 1)) << p.ausgabe();
  w.verlauf(item(3, "dj", "EINS!"));
  ASSERT_TRUE(warte_auf(p, "JETZT · djay LIVE:", 2)) << p.ausgabe();
  // Ctrl+C is the normal way to end, so it gives exit code 0.
  EXPECT_EQ(p.beende(SIGINT), 0);

  // Read after the end: the waits above return as soon as a heading appears, when the suggestions
  // below it may still be unwritten.
  const std::string aus = p.ausgabe();
  // `rfind(text, 0) == 0` means "starts with". The 0.05 second interval is printed as "0s", and
  // two of the three titles have a follower.
  EXPECT_EQ(aus.rfind("DJ-Programme: djay gefunden · nicht gefunden: Serato, Mixxx\n"
                      "Kelvo Bridge bereit · Gedaechtnis: 3 Titel, 2 mit bekanntem Anschluss\n"
                      "\nBeobachte djay Pro …  (alle 0s, Strg+C beendet)\n"
                      "\n\x1b[1m▶ JETZT · djay, zuletzt:\x1b[0m DJ — Drei\n"
                      "   (noch kein bewaehrter Anschluss in deinem Gedaechtnis)\n",
                      0),
            0u)
      << aus;
  // The heading keeps the spelling djay logged, while the suggestion uses the one from the memory.
  const std::string block =
      "\n\x1b[1m▶ JETZT · djay LIVE:\x1b[0m dj — EINS!\n"
      "   \x1b[2mKelvo Music schlaegt vor:\x1b[0m\n"
      "     1. DJ — Zwei   (2× danach)  ✓ bewaehrt\n";
  EXPECT_EQ(zaehle(aus, block), 2) << aus;
  EXPECT_EQ(zaehle(aus, "JETZT · djay LIVE:"), 2) << aus;  // no row shown twice
  EXPECT_TRUE(aus.ends_with("\nKelvo Bridge beendet.\n")) << aus;
}

TEST_F(Live, AnUnreadablePollIsReportedAndWatchingGoesOn) {
  const std::string djay = o_ / "MediaLibrary.db";
  { DjaySchreiber w(djay); }
  Prozess p(BRIDGE, {}, env(djay));
  ASSERT_TRUE(warte_auf(p, "Strg+C beendet)\n")) << p.ausgabe() << p.fehler();
  // Moving the file away makes the following polls fail while the program is already watching.
  std::filesystem::rename(djay, djay + ".weg");
  ASSERT_TRUE(warte_auf(p, "   (djay gerade nicht lesbar: ")) << p.ausgabe();
  std::filesystem::rename(djay + ".weg", djay);
  {
    // The database was empty at the start, so its very first row counts as new and is shown as
    // live.
    DjaySchreiber w(djay);
    w.verlauf(item(1, "DJ", "Zwei"));
  }
  ASSERT_TRUE(warte_auf(p, "JETZT · djay LIVE:\x1b[0m DJ — Zwei\n")) << p.ausgabe();
  EXPECT_EQ(p.beende(SIGINT), 0);
  // Both followers were seen once: neither gets the mark, and they stand in the order they first
  // occurred.
  EXPECT_NE(p.ausgabe().find("     1. DJ — Eins   (1× danach)\n     2. DJ — Drei   (1× danach)\n"),
            std::string::npos);
}

TEST_F(Live, EndsWithAnErrorWhenASourceCannotBeRead) {
  // djay's database missing at the start.
  Prozess ohne_djay(BRIDGE, {}, env(o_ / "fehlt.db"));
  EXPECT_EQ(ohne_djay.warte(20), 1);
  EXPECT_EQ(ohne_djay.fehler().rfind("Fehler: ", 0), 0u) << ohne_djay.fehler();
  // The learned database missing.
  TempOrdner leer;
  auto e = env(o_ / "fehlt.db");
  e["KELVO_DB"] = leer / "kelvo_spielhistorie.db";
  Prozess ohne_db(BRIDGE, {}, e);
  EXPECT_EQ(ohne_db.warte(20), 1);
  // The djay database is missing here as well, yet the output stops before the "bereit" line, so
  // the program fails while loading the memory.
  EXPECT_EQ(ohne_db.ausgabe(), "DJ-Programme: keines gefunden (djay, Serato, Mixxx)\n");
  EXPECT_EQ(ohne_db.fehler().rfind("Fehler: ", 0), 0u) << ohne_db.fehler();
}

TEST(Replay, PlaysTheLinkedGigWithTheMostTitles) {
  TempOrdner o;
  std::vector<Spiel> spiele;
  // `i % 4` cycles T1, T2, T3, T0. In 14 plays T1 comes at 1, 5, 9 and 13, each time followed by
  // T2, hence "4× danach".
  for (int i = 1; i <= 14; ++i) spiele.push_back({"gross", i, "A", "T" + std::to_string(i % 4)});
  for (int i = 1; i <= 3; ++i) spiele.push_back({"klein", i, "B", "U" + std::to_string(i)});
  lerne(o / "kelvo_spielhistorie.db", spiele,
        {{"klein", 3, "Club", "Bar", 3}, {"gross", 17, "Hochzeit", "Familie Berg", 14}});
  Prozess p(BRIDGE, {"--replay"},
            {{"KELVO_DB", o / "kelvo_spielhistorie.db"},
             {"HOME", o.pfad()},
             {"KELVO_BRIDGE_PAUSE", "0"},
             {"DJAY_DB", o / "x"}});
  ASSERT_EQ(p.warte(30), 0) << p.fehler();
  const std::string aus = p.ausgabe();
  // Seven titles are T0 to T3 and U1 to U3. U3 ends its session without a follower, which leaves
  // six.
  EXPECT_NE(
      aus.find("Kelvo Bridge bereit · Gedaechtnis: 7 Titel, 6 mit bekanntem Anschluss\n"
               "\n=== TESTLAUF (Replay) · Auftrag #17 · Hochzeit · Familie Berg · 14 Titel ===\n"
               "    (simuliert einen Live-Abend - beweist Erkennung -> Vorschlag ohne djay)\n"
               "\n\x1b[1m▶ JETZT · Replay:\x1b[0m A — T1\n"
               "   \x1b[2mKelvo Music schlaegt vor:\x1b[0m\n"
               "     1. A — T2   (4× danach)  ✓ bewaehrt\n"),
      std::string::npos)
      << aus;
  // The gig has 14 plays, but the replay stops after 12.
  EXPECT_EQ(zaehle(aus, "JETZT · Replay:"), 12);
  EXPECT_TRUE(aus.ends_with(
      "\n=== Replay fertig. Genau so laeuft es live, nur dass der Titel aus djay kommt. ===\n"))
      << aus;
}

TEST(Replay, WithoutALinkedGigEndsWithAMessage) {
  TempOrdner o;
  // The memory itself can be read, but its one session has no gig, so there is nothing to replay.
  lerne(o / "kelvo_spielhistorie.db", {{"s", 1, "A", "T"}}, {});
  Prozess p(BRIDGE, {"--replay"},
            {{"KELVO_DB", o / "kelvo_spielhistorie.db"},
             {"HOME", o.pfad()},
             {"KELVO_BRIDGE_PAUSE", "0"}});
  EXPECT_EQ(p.warte(30), 1);
  EXPECT_NE(p.fehler().find("keine verknuepfte Session"), std::string::npos) << p.fehler();
  EXPECT_EQ(zaehle(p.ausgabe(), "TESTLAUF"), 0);
}

}  // namespace
}  // namespace kelvo::djay
