// The DJ programs end to end: djay, Serato (session files, log and Serato DJ
// 4's master.sqlite) and Mixxx in one home folder, read by the real service,
// the console live mode, the tag program and the upload's collection.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "quellen/programme.h"
#include "sync/upload.h"
#include "tests/engine_bibliothek.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::quellen_test {
namespace {

// The libraries of the built-in programs as given (each or none).
konfig::Bibliotheksorte orte(const std::optional<std::string>& serato,
                             const std::optional<std::string>& djay,
                             const std::optional<std::string>& mixxx = std::nullopt) {
  // The keys are the programs' ids. A program without a path gets no entry at all, not an empty
  // one.
  std::map<std::string, std::string> pfade;
  if (serato) pfade["serato"] = *serato;
  if (djay) pfade["djay"] = *djay;
  if (mixxx) pfade["mixxx"] = *mixxx;
  return quellen::orte_mit(pfade);
}

namespace fs = std::filesystem;
namespace th = kelvo::testhilfe;
using engine_test::Dienst;
using engine_test::SEK;
using mixxx::test::MixxxSchreiber;
using testing::Prozess;
using testing::TempOrdner;

// In seconds, 172800. Titles of this age serve as history that must lose against anything recent.
constexpr int ZWEI_TAGE = 2 * 24 * 3600;

// Polls `bedingung` for up to `sek` seconds.
template <class F>
bool warte_bis(F bedingung, double sek = 15) {
  // The steady clock keeps the limit right even if the system time is changed during the wait. The
  // limit is cut to whole milliseconds, so 0.2 seconds become 200.
  const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(sek * 1000));
  while (std::chrono::steady_clock::now() < ende) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline, for a condition that came true during the final pause. It
  // also means that the condition is checked at least once, even with a limit of 0.
  return bedingung();
}

// "YYYYMMDD hh:mm:ss" of an instant in local time, as Serato's log writes it.
std::string log_stempel(Mikros t) {
  // Mikros counts microseconds and time_t seconds, hence the division.
  const std::time_t s = static_cast<std::time_t>(t / SEK);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm);
  return buf;
}

// The libraries of one home folder and the service's environment for them,
// every online host pointed at a closed port.
struct Heim {
  // The paths below are all derived from this folder, so each Heim stands apart from the others.
  TempOrdner o;
  std::string djay() const { return engine_test::djay_pfad_in(o); }
  std::string serato() const { return o / "_Serato_"; }
  std::string master() const { return serato() + "/Library/master.sqlite"; }
  std::string mixxx() const { return o / "Mixxx/mixxxdb.sqlite"; }
  std::string kelvo_db() const { return o / "k.db"; }

  // Creates the folders of the programs but none of their databases, so each test decides which
  // library exists. Only Kelvo's own database is set up here, with all its tables.
  Heim() {
    fs::create_directories(fs::path(djay()).parent_path());
    fs::create_directories(serato());
    fs::create_directories(fs::path(mixxx()).parent_path());
    auto db = store::Db::schreiben(kelvo_db(), store::BUSY_STANDARD);
    for (auto t : store::alle_tabellen()) store::lege_an(db, t);
  }
  // Entries in `extra` replace defaults of the same name; that is how a test points DJAY_DB at a
  // file that does not exist. KELVO_DB is not among the defaults, so the tests that start a
  // program directly pass it themselves.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> e = {{"DJAY_DB", djay()},
                                            {"SERATO_DIR", serato()},
                                            {"MIXXX_DB", mixxx()},
                                            {"KELVO_LASTFM_URL", "http://127.0.0.1:9"},
                                            {"KELVO_MUSICBRAINZ_URL", "http://127.0.0.1:9"},
                                            {"KELVO_DEEZER_URL", "http://127.0.0.1:9"},
                                            {"KELVO_ITUNES_URL", "http://127.0.0.1:9"},
                                            {"KELVO_SPOTIFY_OEMBED_URL", "http://127.0.0.1:9"},
                                            {"KELVO_SPOTIFY_TRACK_URL", "http://127.0.0.1:9"}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
};

// Now, cut to whole seconds (every program stores seconds).
Mikros jetzt_sekunde() { return jetzt_mikros() / SEK * SEK; }

// ---- which program's title the live page shows ----

// Seconds before now of each program's newest title. None: a title two days
// old (the log: no log at all).
struct Fall {
  const char* name;
  // An empty value does not mean that the library is missing, except for the log.
  std::optional<int> djay, datei, log, master, mixxx;
  const char* quelle;
  const char* title;
};

// For each case a fresh home folder is filled with all the programs' histories and a service is
// started on it. The expected order for equal starts is djay, then Serato, then Mixxx.
TEST(QuellenDienst, TheNewestTitleWinsAndEqualStartsGoToTheEarlierProgram) {
  const std::vector<Fall> faelle = {
      {"djay zuletzt", 30, 90, {}, 120, 150, "djay", "Djay Tune"},
      {"Serato-Sessiondatei zuletzt", 90, 30, {}, {}, 60, "serato", "Datei Tune"},
      {"Serato-Log zuletzt", 90, 120, 20, {}, 60, "serato", "Log Tune"},
      {"Serato 4 zuletzt", 90, 120, {}, 40, 60, "serato", "Master Tune"},
      {"Mixxx zuletzt", 90, 60, 70, 45, 10, "mixxx", "Mixxx Tune"},
      {"gleich: djay vor Serato und Mixxx", 60, 60, {}, {}, 60, "djay", "Djay Tune"},
      {"gleich: Serato 4 vor Mixxx", 300, {}, {}, 60, 60, "serato", "Master Tune"},
      {"gleich: Serato-Log vor Mixxx", {}, {}, 60, {}, 60, "serato", "Log Tune"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Heim h;
    // Taken anew for each case, since starting the services takes time and the offsets are meant
    // from now. Whole seconds make equal offsets truly equal starts, also in programs that store
    // no fractions.
    const Mikros jetzt = jetzt_sekunde();
    // Turns an age into an instant: 30 gives now minus 30 seconds, no value gives now minus two
    // days.
    auto vor = [&](std::optional<int> s) { return jetzt - s.value_or(ZWEI_TAGE) * SEK; };
    {
      // The block ends the writer's life before the service starts reading; the writers for Serato
      // 4 and Mixxx below are handled the same way.
      djay::test::DjaySchreiber w(h.djay());
      w.verlauf({djay::test::uuid_aus(1), djay::test::uuid_aus(2), "Djay Artist", "Djay Tune",
                 vor(f.djay)});
    }
    th::schreibe(h.serato() + "/History/Sessions/1.session",
                 th::session_datei({{"Datei Artist", "Datei Tune",
                                     static_cast<std::uint64_t>(vor(f.datei) / SEK)}}));
    // The log carries no separate fields for artist and title; both come from the file name "Log
    // Artist - Log Tune.mp3". Its time stamp is local time, while Mixxx below gets UTC.
    if (f.log)
      th::schreibe(h.serato() + "/Logs/x.log",
                   th::log_lokal(log_stempel(vor(f.log)), h.o / "Musik/Log Artist - Log Tune.mp3"));
    {
      th::MasterSchreiber m(h.master());
      const std::int64_t s = vor(f.master) / SEK;
      m.eintrag(
          {.session = m.session(s), .artist = "Master Artist", .name = "Master Tune", .start = s});
    }
    {
      MixxxSchreiber w(h.mixxx());
      const auto t = w.track({.artist = "Mixxx Artist", .title = "Mixxx Tune", .bpm = 120.0});
      w.eintrag(w.set_log("Set"), t, utc_text(vor(f.mixxx)));
    }
    Dienst d(h.o, h.env());
    ASSERT_TRUE(d.bereit) << d.p->fehler();
    auto [s, j] = d.get("/jetzt");
    EXPECT_EQ(s, 200);
    EXPECT_EQ(j["quelle"], f.quelle) << j.dump();
    EXPECT_EQ(j["titel"]["title"], f.title) << j.dump();
    // In all eight cases the expected title began at most 60 seconds ago, so it has to count as
    // playing.
    EXPECT_EQ(j["spielt"], true);
  }
}

// ---- Mixxx's library and history in the catalogue and the memory ----

TEST(QuellenDienst, MixxxTitlesJoinTheCatalogueAndItsSetLogsTheMemory) {
  Heim h;
  const Mikros jetzt = jetzt_sekunde();
  { djay::test::DjaySchreiber w(h.djay()); }
  // Held by pointer because the writer has to stay open beside the running service and is closed
  // deliberately further down.
  auto mx = std::make_unique<MixxxSchreiber>(h.mixxx());
  // The tempo has to be rounded to 122 and key number 22 to become 8A. This is the only title with
  // a year, hence the "1 Jahre" in the output below.
  const auto erster = mx->track({.artist = "Mixxx Artist",
                                 .title = "Erster Titel",
                                 .bpm = 122.04,
                                 .key_id = 22,
                                 .genre = "House",
                                 .year = "2019-05-01"});
  const auto zweiter = mx->track({.artist = "Zweite Artist",
                                  .title = "Zweiter Titel",
                                  .bpm = 124.0,
                                  .key_id = 1,
                                  .genre = "House"});
  // No key number here, only the key as text; it has to be taken over as 10A.
  const auto dritter = mx->track({.artist = "Dritte Artist",
                                  .title = "Dritter Titel",
                                  .bpm = 121.0,
                                  .key = "10A",
                                  .genre = "House"});
  const auto alt = mx->set_log("Vorgestern");
  // Two titles four minutes apart in one set give the memory a single transition, from the first
  // title to the second.
  mx->eintrag(alt, erster, utc_text(jetzt - ZWEI_TAGE * SEK));
  mx->eintrag(alt, zweiter, utc_text(jetzt - ZWEI_TAGE * SEK + 240 * SEK));

  // Refreshing every 0.2 seconds lets the test see later changes well within its waiting time.
  Dienst d(h.o, h.env({{"KELVO_AUFFRISCHEN_S", "0.2"}}));
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  EXPECT_NE(d.p->ausgabe().find("3 neue Mixxx-Titel (noch nicht im Katalog)\n"
                                "Katalog jetzt 3 Titel (1 Jahre aus Mixxx)\n"),
            std::string::npos)
      << d.p->ausgabe();
  // The memory knows the two titles that were played, the library all three that Mixxx holds.
  EXPECT_EQ(d.get("/status").second.dump(), R"({"ok":true,"gedaechtnis":2,"bibliothek":3})");

  // Tempo rounded, Camelot key from Mixxx's key number or its key text.
  struct Suche {
    const char* q;
    const char* treffer;
  };
  for (const Suche& s :
       std::vector<Suche>{{"erster", R"({"artist":"Mixxx Artist","title":"Erster Titel",
               "such":"Mixxx Artist Erster Titel","bpm":122,"key":"8A","genre":"House"})"},
                          {"zweite", R"({"artist":"Zweite Artist","title":"Zweiter Titel",
               "such":"Zweite Artist Zweiter Titel","bpm":124,"key":"8B","genre":"House"})"},
                          {"dritter", R"({"artist":"Dritte Artist","title":"Dritter Titel",
               "such":"Dritte Artist Dritter Titel","bpm":121,"key":"10A","genre":"House"})"}}) {
    EXPECT_EQ(d.get(std::string("/suche?q=") + s.q).second["treffer"],
              Json::array({Json::parse(s.treffer)}))
        << s.q;
  }

  // The follower the DJ played in Mixxx is marked as the DJ's own; the other
  // library title is not.
  auto folger = [&](const std::string& artist, const std::string& title) {
    // Maps each suggested title to whether it is marked as proven and how often it was played. The
    // order of the suggestions is lost on purpose, so the comparison does not depend on it. Artist
    // and title go into the address unchanged, so callers write a plus for each space.
    std::map<std::string, std::pair<bool, int>> m;
    const Json f = d.get("/fuer?artist=" + artist + "&title=" + title).second;
    for (const auto& v : f["vorschlaege"])
      m[v["title"].get<std::string>()] = {v["bewaehrt"].get<bool>(), v["gespielt"].get<int>()};
    return m;
  };
  using Folger = std::map<std::string, std::pair<bool, int>>;
  // The second title followed the first once, so it is proven. The third has not been played yet
  // and is suggested from the library alone.
  EXPECT_EQ(folger("Mixxx+Artist", "Erster+Titel"),
            (Folger{{"Zweiter Titel", {true, 1}}, {"Dritter Titel", {false, 0}}}));

  // Mixxx logs a new set while the service runs: the live page shows it and
  // the memory takes the new transition at the next refresh.
  const auto heute = mx->set_log("Heute");
  // A new set with the second and then the third title: the latter, 20 seconds old, is the live
  // one, and the pair adds the transition from the second to the third.
  mx->eintrag(heute, zweiter, utc_text(jetzt - 200 * SEK));
  mx->eintrag(heute, dritter, utc_text(jetzt - 20 * SEK));
  auto [s, j] = d.get("/jetzt");
  // Checked without waiting: the live title has to be there on the first request after the entry,
  // unlike the memory further down.
  EXPECT_EQ(j["quelle"], "mixxx");
  EXPECT_EQ(j["titel"], Json::parse(R"({"artist":"Dritte Artist","title":"Dritter Titel",
      "such":"Dritte Artist Dritter Titel","bpm":121,"key":"10A","genre":"House","familie":"edm","energie":9})"))
      << j.dump();
  // Newest first and across both sets. The second title appears twice because it was played in
  // each of them.
  EXPECT_EQ(j["letzte"], Json::parse(R"([{"artist":"Dritte Artist","title":"Dritter Titel"},
      {"artist":"Zweite Artist","title":"Zweiter Titel"},{"artist":"Zweite Artist","title":"Zweiter Titel"},
      {"artist":"Mixxx Artist","title":"Erster Titel"}])"));
  // The memory follows only with the next refresh, so the test has to poll. The first title then
  // has a play count of 1 but is not proven, because it was played before the second title and
  // never after it.
  EXPECT_TRUE(warte_bis([&] {
    return folger("Zweite+Artist", "Zweiter+Titel") ==
           Folger{{"Dritter Titel", {true, 1}}, {"Erster Titel", {false, 1}}};
  })) << d.get("/fuer?artist=Zweite+Artist&title=Zweiter+Titel").second.dump();

  // djay's history grows while Mixxx's stays: djay's memory joins Mixxx's,
  // which is kept.
  EXPECT_EQ(d.get("/status").second["gedaechtnis"], 3);
  {
    djay::test::DjaySchreiber w(h.djay());
    w.verlauf({djay::test::uuid_aus(1), djay::test::uuid_aus(900), "Djay Artist", "Eins",
               jetzt - 4000 * SEK});
    w.verlauf({djay::test::uuid_aus(2), djay::test::uuid_aus(900), "Djay Artist", "Zwei",
               jetzt - 3800 * SEK});
  }
  // Three titles from Mixxx and two from djay. A rebuild from djay alone would stop at 2.
  EXPECT_TRUE(warte_bis([&] { return d.get("/status").second["gedaechtnis"] == 5; }))
      << d.get("/status").second.dump();
  EXPECT_EQ(folger("Zweite+Artist", "Zweiter+Titel"),
            (Folger{{"Dritter Titel", {true, 1}}, {"Erster Titel", {false, 1}}}));

  // A title Mixxx analysed since the start joins on request.
  mx->track({.artist = "Vierte Artist", .title = "Vierter Titel", .bpm = 118.0, .key_id = 13});
  // Closes the writer, so the new title is completely written before the service is asked to read
  // it.
  mx.reset();
  // No polling needed: the request itself brings the catalogue up to date, and its answer already
  // counts 3 + 1 titles.
  EXPECT_EQ(d.get("/katalog_neu").second.dump(), R"({"ok":true,"neu":1,"bibliothek":4})");
  EXPECT_EQ(d.get("/suche?q=vierter").second["treffer"][0]["key"], "5A");
}

// ---- a library that is no database ----

// Regular expression of one whole error line.
std::string zeile(const std::string& praefix, const std::string& grund) {
  // Neither gap can cross a line break, so prefix and reason have to stand in the same line. Both
  // are inserted unescaped, which means that characters special to regular expressions would act
  // as such.
  return "(^|\n)" + praefix + ": [^\n]*" + grund + "[^\n]*\n";
}

TEST(QuellenDienst, ALibraryThatIsNoDatabaseLeavesLinesAndTheOthersServe) {
  // SQLite does not notice wrong content when it opens a file, only when it first reads from it,
  // and then reports that the file is not a database. So the error arises within the reading of
  // the library.
  const std::string kein_sqlite = "kein SQLite, nur Text, lang genug fuer einen Kopf ............";
  struct Fall {
    const char* name;
    // Which of the two libraries is replaced by plain text; the other one stays usable.
    bool mixxx_kaputt, master_kaputt;
    std::vector<std::string> praefixe;  // the lines that name the source
    int gedaechtnis;                    // titles in the memory of the others
  };
  for (const Fall& f :
       std::vector<Fall>{{"Mixxx",
                          true,
                          false,
                          {"Mixxx-Gedaechtnis uebersprungen", "Mixxx-Katalog uebersprungen",
                           "Mixxx live uebersprungen"},
                          2},
                         // Serato's session file keeps its place in the memory.
                         {"Serato 4", false, true, {"Serato-Verlauf uebersprungen"}, 3}}) {
    SCOPED_TRACE(f.name);
    Heim h;
    const Mikros jetzt = jetzt_sekunde();
    {
      djay::test::DjaySchreiber w(h.djay());
      w.verlauf({djay::test::uuid_aus(1), djay::test::uuid_aus(2), "Djay Artist", "Djay Tune",
                 jetzt - 30 * SEK});
    }
    // The Serato legacy session file stays readable in both cases.
    th::schreibe(h.serato() + "/History/Sessions/1.session",
                 th::session_datei({{"Datei Artist", "Datei Tune",
                                     static_cast<std::uint64_t>(jetzt / SEK - ZWEI_TAGE)}}));
    if (f.master_kaputt) th::schreibe(h.master(), kein_sqlite);
    if (f.mixxx_kaputt) {
      th::schreibe(h.mixxx(), kein_sqlite);
    } else {
      MixxxSchreiber w(h.mixxx());
      w.eintrag(w.set_log("Set"), w.track({.artist = "Mixxx Artist", .title = "Mixxx Tune"}),
                utc_text(jetzt - ZWEI_TAGE * SEK));
    }
    Dienst d(h.o, h.env());
    ASSERT_TRUE(d.bereit) << d.p->fehler();
    auto [s, j] = d.get("/jetzt");
    EXPECT_EQ(s, 200);
    // djay's title is 30 seconds old, everything else two days. The broken library must not cost
    // the live page its answer.
    EXPECT_EQ(j["quelle"], "djay");
    EXPECT_EQ(j["titel"]["title"], "Djay Tune");
    // Mixxx broken leaves one title each from djay and the session file, so 2. With a broken
    // master.sqlite Mixxx's title is added, so 3.
    EXPECT_EQ(d.get("/status").second["gedaechtnis"], f.gedaechtnis);
    // Fetched after the requests, so that lines written while they were being answered are
    // included.
    const std::string fehler = d.p->fehler();
    for (const auto& p : f.praefixe)
      EXPECT_TRUE(std::regex_search(fehler, std::regex(zeile(p, "not a database")))) << p << "\n"
                                                                                     << fehler;
  }
}

// ---- the upload's collection ----

TEST(QuellenSammeln, MixxxSetsAndSerato4SessionsBecomeUploadSessions) {
  Heim h;
  // Serato: a session file of one evening and, in master.sqlite, a later one.
  const std::int64_t abend = 1756756800;  // 2025-09-01 20:00:00 UTC
  // The file name without its extension becomes part of the session's id, "serato-abend1".
  th::schreibe(h.serato() + "/History/Sessions/abend1.session",
               th::session_datei({{"S Artist", "Datei Eins", std::uint64_t(abend)}}));
  {
    th::MasterSchreiber m(h.master());
    // One day after the session file's evening and one hour long. The two titles below begin at
    // its start and 300 seconds later.
    const auto s = m.session(abend + 86400, abend + 86400 + 3600);
    m.eintrag({.session = s, .artist = "S Artist", .name = "Master Eins", .start = abend + 86400});
    m.eintrag({.session = s, .artist = "S Artist", .name = "Master Zwei", .start = abend + 86700});
  }
  // Declared outside the block because the id is needed for the expected session name after the
  // writer is gone.
  std::int64_t set = 0;
  {
    MixxxSchreiber w(h.mixxx());
    const auto a =
        w.track({.artist = "M Artist", .title = "Mixxx Eins", .bpm = 120.0, .key_id = 22});
    const auto b = w.track({.artist = "M Artist", .title = "Mixxx Zwei"});
    set = w.set_log("Set");
    w.eintrag(set, a, "2025-09-03 20:00:00");
    w.eintrag(set, b, "2025-09-03 20:04:00");
  }
  {
    auto db = store::Db::schreiben(h.kelvo_db(), store::BUSY_STANDARD);
    // The key has to be written in the normalised form, "M Artist" and "Mixxx Eins" as
    // "martist|mixxxeins", or the row would not be found for the title. Key index 1 here and key
    // number 22 in Mixxx both stand for 8A.
    db.exec(
        "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title) VALUES "
        "('martist|mixxxeins', 120, 1, 'M Artist', 'Mixxx Eins')");
  }
  // djay gets no path, so it contributes nothing.
  Json s = sync::sammle(orte(h.serato(), std::nullopt, h.mixxx()), h.kelvo_db());
  ASSERT_EQ(s.size(), 3u) << s.dump(1);
  std::vector<std::string> kopf;
  for (const auto& x : s)
    kopf.push_back(x["source"].get<std::string>() + " " + x["source_uuid"].get<std::string>() +
                   " " + std::to_string(x["tracks"].size()));
  // The order counts as well: Serato's session file, then Serato 4, then Mixxx, with the number of
  // titles at the end of each entry.
  EXPECT_EQ(kopf, (std::vector<std::string>{"serato serato-abend1 1", "serato serato-m4-1 2",
                                            "mixxx mixxx-" + std::to_string(set) + " 2"}));
  EXPECT_EQ(s[1]["started_at"], "2025-09-02 20:00:00");
  EXPECT_EQ(s[2]["started_at"], "2025-09-03 20:00:00");
  // No end was given for the set; the start of its last title serves as one.
  EXPECT_EQ(s[2]["ended_at"], "2025-09-03 20:04:00");
  EXPECT_EQ(s[2]["tracks"][0], Json::parse(R"({"position":1,"played_at":"2025-09-03 20:00:00",
      "artist":"M Artist","title":"Mixxx Eins","bpm":120.0,"tonart":"8A"})"));
  EXPECT_EQ(s[2]["tracks"][1]["title"], "Mixxx Zwei");
}

// ---- the console live mode with Mixxx alone ----

// Waits until the program's output holds `text`; false when it ended first.
bool warte_auf(Prozess& p, const std::string& text) {
  // Also stops when the program has ended, so that a crash does not use up the full 20 seconds.
  // That is why the text is looked for once more afterwards: the first part may be true merely
  // because the program is gone.
  return warte_bis([&] { return p.ausgabe().find(text) != std::string::npos || !p.laeuft(); },
                   20) &&
         p.ausgabe().find(text) != std::string::npos;
}

TEST(QuellenKonsole, BridgeWatchesMixxxAlone) {
  Heim h;
  {
    // A linked gig in the learned database: Erster, then Zweiter.
    auto db = store::Db::schreiben(h.kelvo_db(), store::BUSY_STANDARD);
    // Two neighbouring positions in one session give one known transition, from "Erster" to
    // "Zweiter". The start line below counts it as 2 titles, 1 with a known follower.
    db.exec(
        "INSERT INTO play (session_uuid, position, artist, title) VALUES "
        "('g', 1, 'Mixxx Artist', 'Erster Titel'), ('g', 2, 'Mixxx Artist', 'Zweiter Titel')");
    db.exec(
        "INSERT INTO event_link (session_uuid, event_nr, occasion, kunde, track_count) "
        "VALUES ('g', 1, 'Club', 'Bar', 2)");
  }
  // Stays open for the rest of the test, as Mixxx would while it is running.
  MixxxSchreiber w(h.mixxx());
  const auto erster = w.track({.artist = "Mixxx Artist", .title = "Erster Titel"});
  const auto zweiter = w.track({.artist = "Mixxx Artist", .title = "Zweiter Titel"});
  const auto set = w.set_log("Set");
  w.eintrag(set, zweiter, "2025-09-03 20:00:00");
  // DJAY_DB points at a missing file and HOME at the temporary folder, so no djay library is
  // found. The interval of 0.05 seconds keeps the test quick and is the reason why the head line
  // says "alle 0s".
  Prozess p(std::string(KELVO_BIN_DIR) + "/bridge", {},
            h.env({{"DJAY_DB", h.o / "fehlt.db"},
                   {"KELVO_DB", h.kelvo_db()},
                   {"HOME", h.o.pfad()},
                   {"KELVO_BRIDGE_POLL", "0.05"}}));
  // The second entry may be written only after this line has appeared. Otherwise the program could
  // find both titles at its start and would have no change to report.
  ASSERT_TRUE(warte_auf(p, "Mixxx, zuletzt:")) << p.ausgabe() << p.fehler();
  // Its date is just as old as that of the first entry; it counts as live because it appeared
  // while the program was watching.
  w.eintrag(set, erster, "2025-09-03 20:04:00");
  ASSERT_TRUE(warte_auf(p, "Mixxx LIVE:")) << p.ausgabe() << p.fehler();
  // Ctrl+C is the normal way to end the program, so it has to finish with 0 and its closing line.
  EXPECT_EQ(p.beende(SIGINT), 0);
  // Compared as a whole, including escape sequences. Serato is listed as found because its folder
  // exists, though it is empty. "Zweiter Titel" has no known follower, while "Erster Titel" has
  // been followed by it once.
  EXPECT_EQ(p.ausgabe(),
            "DJ-Programme: Serato, Mixxx gefunden · nicht gefunden: djay\n"
            "Kelvo Bridge bereit · Gedaechtnis: 2 Titel, 1 mit bekanntem Anschluss\n"
            "\nBeobachte Mixxx …  (alle 0s, Strg+C beendet)\n"
            "\n\x1b[1m▶ JETZT · Mixxx, zuletzt:\x1b[0m Mixxx Artist — Zweiter Titel\n"
            "   (noch kein bewaehrter Anschluss in deinem Gedaechtnis)\n"
            "\n\x1b[1m▶ JETZT · Mixxx LIVE:\x1b[0m Mixxx Artist — Erster Titel\n"
            "   \x1b[2mKelvo Music schlaegt vor:\x1b[0m\n"
            "     1. Mixxx Artist — Zweiter Titel   (1× danach)\n"
            "\nKelvo Bridge beendet.\n");
  EXPECT_EQ(p.fehler(), "");
}

// ---- the tag harvest ----

TEST(QuellenTags, MixxxCratesAndPlaylistsWithATagInTheirNameTagTheirTitles) {
  Heim h;
  {
    MixxxSchreiber w(h.mixxx());
    const auto a = w.track({.artist = "Fally Ipupa", .title = "Eloko Oyo"});
    const auto b = w.track({.artist = "Burna Boy", .title = "Ye"});
    // The name carries two tags, the region "afro" and the occasion "hochzeit", and both titles of
    // the crate get them.
    const auto k = w.kiste("Afro Hochzeit");
    w.kiste_track(k, a);
    w.kiste_track(k, b);
    // A crate whose name holds no tag is counted but assigns nothing.
    w.kiste("Sonstiges");
    // Region "afro" again, together with the phase "party".
    const auto pl = w.playlist("Afro Party");
    w.eintrag(pl, a);
    // A set log is history, not a list the DJ named.
    w.eintrag(w.set_log("Hochzeit 2025"), b, "2025-09-03 20:00:00");
  }
  // Serato's folder and djay's file do not exist, so the tags can only come from Mixxx.
  Prozess p(std::string(KELVO_BIN_DIR) + "/tags", {},
            h.env({{"DJAY_DB", h.o / "fehlt.db"},
                   {"SERATO_DIR", h.o / "woanders"},
                   {"KELVO_DB", h.kelvo_db()},
                   {"HOME", h.o.pfad()}}));
  ASSERT_EQ(p.warte(60), 0) << p.fehler();
  const std::string aus = p.ausgabe();
  // Three lists: two crates and one playlist. Three assignments: two from "Afro Hochzeit" and one
  // from "Afro Party". The set log adds to neither figure.
  EXPECT_NE(aus.find("  Serato: 0 Crates, 0 Zuordnungen\n"
                     "  Mixxx:  3 Crates und Playlists, 3 Zuordnungen\n"
                     "  Vorlagen: 0 Titel bestaetigt (+5 gewichtet)\n"
                     "  getaggte Titel gesamt: 2\n"
                     "  Regionen (Titel je Tag): {'afro': 2}\n"
                     "  Phasen   (Titel je Tag): {'party': 1}\n"),
            std::string::npos)
      << aus;
  auto db = store::Db::lesen(h.kelvo_db());
  auto st = db.prepare(
      "SELECT nkey, artist, title, regionen, phasen, anlaesse, playlists, quellen FROM track_tags "
      "ORDER BY nkey");
  std::vector<std::string> zeilen;
  while (st.step()) {
    std::string z;
    // Joins the eight columns into one text, so that a whole row can be compared and printed at
    // once.
    for (int i = 0; i < 8; ++i) z += (i ? " | " : "") + st.text_oder_leer(i);
    zeilen.push_back(z);
  }
  // "Eloko Oyo" is in both lists, so "afro" and the source count 2. "Ye" has "hochzeit" once, from
  // the crate; the set log of that name would otherwise have made it 2.
  EXPECT_EQ(
      zeilen,
      (std::vector<std::string>{
          R"(burnaboy|ye | Burna Boy | Ye | {"afro": 1} | {} | {"hochzeit": 1} | 1 | {"mixxx": 1})",
          R"(fallyipupa|elokooyo | Fally Ipupa | Eloko Oyo | {"afro": 2} | {"party": 1} | {"hochzeit": 1} | 2 | {"mixxx": 2})"}));
}

// A Mixxx database that cannot be read costs its own tags only: the harvest
// says why and writes what djay and Serato give.
TEST(QuellenTags, UnreadableMixxxIsLeftOutOfTheHarvest) {
  Heim h;
  fs::create_directories(fs::path(h.mixxx()).parent_path());
  th::schreibe(h.mixxx(), "kein SQLite, nur Text, lang genug fuer einen Kopf ..........");
  Prozess p(std::string(KELVO_BIN_DIR) + "/tags", {},
            h.env({{"DJAY_DB", h.o / "fehlt.db"},
                   {"SERATO_DIR", h.o / "woanders"},
                   {"KELVO_DB", h.kelvo_db()},
                   {"HOME", h.o.pfad()}}));
  // The unreadable library must not change the exit code; it shows only as zeros in the output and
  // as a line on the error stream.
  ASSERT_EQ(p.warte(60), 0) << p.fehler();
  EXPECT_NE(p.ausgabe().find("  Mixxx:  0 Crates und Playlists, 0 Zuordnungen\n"),
            std::string::npos)
      << p.ausgabe();
  EXPECT_NE(p.fehler().find("Mixxx-Listen uebersprungen: "), std::string::npos) << p.fehler();
}

}  // namespace
}  // namespace kelvo::quellen_test
