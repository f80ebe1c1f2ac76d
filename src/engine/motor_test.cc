/*
 * Runs the engine against a temporary learned database and sources that are plain fixture members.
 * The source callbacks read those members at call time, so a test changes what a running engine
 * sees by assigning one between two calls, while the library and the memories reach the engine
 * only through a Stand handed in with the request. Where kept state could go stale, a long-lived
 * engine is compared with one built afresh on the same data. The tests of time windows, search,
 * the learning log and the key listing call free functions and need no engine.
 */
#include "engine/motor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/lernlog.h"
#include "keys/gedaechtnis.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::engine {
namespace {

// The fixed clock in microseconds, 1 700 000 000 s after the epoch. Start times are written as
// offsets from it, so a title's age is the same on each run.
constexpr Mikros JETZT = 1'700'000'000'000'000;
constexpr Mikros S = 1'000'000;

// The callbacks made by quellen() hold `this`, so an engine must not outlive the fixture; the
// tests keep theirs as locals. gtest builds a new fixture for each test, so the members start out
// empty.
class Jetzt : public ::testing::Test {
 protected:
  // The folder carries the process id, so test processes running side by side do not share a
  // database. The tables are created before a test makes an engine, because tests insert rows
  // directly and the engine reads them.
  void SetUp() override {
    ordner = std::filesystem::temp_directory_path() / ("motor_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(ordner);
    db = (ordner / "k.db").string();
    auto d = store::Db::schreiben(db, 1000);
    for (auto t : store::alle_tabellen()) store::lege_an(d, t);
  }
  // Tests in one process use the same folder name, so it has to go before the next SetUp, or rows
  // of this test would show up there.
  void TearDown() override { std::filesystem::remove_all(ordner); }

  // Adds to the fixture's own list only. A Stand made earlier keeps its copy, so a test has to
  // call stand() again before the engine sees the title. Key index 1 is the one shown as 8A.
  void titel(std::string a, std::string t, double bpm, std::optional<int> tonart_index,
             std::optional<std::string> fam, std::optional<std::string> genre = {}) {
    BibEintrag e;
    e.artist = std::move(a);
    e.title = std::move(t);
    e.bpm = bpm;
    e.keyidx = tonart_index;
    e.familie = std::move(fam);
    e.genre = std::move(genre);
    bib.push_back(std::move(e));
  }
  // Prepares the member list before copying it, because the published copy is const. Each call
  // makes new objects, which to the engine counts as a replaced library and replaced memories even
  // when the contents are equal; a test of what is kept between calls therefore has to hold on to
  // one Stand.
  Stand stand() {
    vorbereite(bib);
    Stand s;
    s.bib = std::make_shared<const Bibliothek>(bib);
    s.speicher = std::make_shared<const Gedaechtnisbild>();
    s.gemeinsam = std::make_shared<const Gemeinsam>();
    s.gespielt = std::make_shared<const GespieltNk>();
    return s;
  }
  // The source's recent titles begin with the title itself, followed by one fixed earlier title.
  // File path and current set stay unset until a test assigns them.
  static Livestand quelle(std::string q, std::string a, std::string t,
                          std::optional<Mikros> start) {
    Livestand l;
    l.quelle = std::move(q);
    l.artist = std::move(a);
    l.title = std::move(t);
    l.start = start;
    l.letzte = {{l.artist, l.title, start}, {"Before", "Earlier", start}};
    return l;
  }
  // Leaves fakten_stand unset, so an engine with these sources keeps no lists between polls unless
  // a test adds the number.
  Aussenwelt quellen() {
    Aussenwelt q;
    // The order is the precedence: djay stands first and wins on equal start times.
    q.live = {{"djay", [this] { return djay; }}, {"Serato", [this] { return serato; }}};
    q.uhr = [] { return JETZT; };
    q.datei_tags = [this](const std::string& p) -> std::optional<DateiMerkmale> {
      // Counts every attempt, also for an unknown path, so a test can tell whether the engine went
      // back to the file.
      ++datei_gelesen;
      auto it = dateien.find(p);
      if (it == dateien.end()) return std::nullopt;
      return it->second;
    };
    q.pfad_index = [this] { return pfadindex; };
    q.nkey_pfad = [this] { return nkeypfad; };
    return q;
  }

  std::filesystem::path ordner;
  std::string db;
  Bibliothek bib;
  std::optional<Livestand> djay, serato;
  std::map<std::string, DateiMerkmale> dateien;
  PfadIndex pfadindex;
  NkeyPfad nkeypfad;
  int datei_gelesen = 0;
};

TEST(Zeitfenster, FreshAndPlaying) {
  struct Fall {
    double alter;
    bool frisch, spielt;
  };
  // The windows include their lower limit and exclude the upper one, hence the pairs 359/360 and
  // 899/900.
  for (const Fall& f : std::vector<Fall>{{-61, false, false},
                                         {-60, true, false},
                                         {-30, true, false},
                                         {0, true, true},
                                         {359, true, true},
                                         {360, true, false},
                                         {899, true, false},
                                         {900, false, false}}) {
    // A positive age lies in the past. An age of -60 puts the start 60 s ahead of the clock, which
    // is still fresh but not playing.
    const Mikros start = JETZT - static_cast<Mikros>(f.alter * S);
    EXPECT_EQ(kuerzlich(start, JETZT), f.frisch) << f.alter;
    EXPECT_EQ(spielt_gerade(start, JETZT), f.spielt) << f.alter;
  }
  EXPECT_FALSE(kuerzlich(std::nullopt, JETZT));
  EXPECT_EQ(epoch(std::nullopt), -1.0);
}

TEST_F(Jetzt, WaitingAnswers) {
  Motor m(db, quellen());
  Json w = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(w.dump(), "{\"ok\":true,\"titel\":null,\"warten\":true,\"quelle\":null,\"familien\":" +
                          familien_json().dump() + ",\"letzte\":[]}");
  // 16 minutes are 960 s, past the 900 s window. The answer still waits, but now names the source
  // and lists its recent titles.
  djay = quelle("djay", "A", "B", JETZT - 16 * 60 * S);
  w = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(w["warten"], true);
  EXPECT_EQ(w["quelle"], "djay");
  EXPECT_EQ(w["letzte"].dump(),
            R"([{"artist":"A","title":"B"},{"artist":"Before","title":"Earlier"}])");
}

TEST_F(Jetzt, FailingSourcesCountAsAbsent) {
  titel("A", "B", 100, 1, "pop");
  serato = quelle("serato", "A", "B", JETZT - 10 * S);
  Aussenwelt q = quellen();
  // djay's database locked past the busy time-out; the hand marks and the
  // file locations unreadable.
  q.live[0].lies = []() -> std::optional<Livestand> {
    throw store::DbFehler("database is locked");
  };
  // These parts only add to an answer, so their failure must not cost the title that Serato still
  // delivers.
  q.hand_energie = []() -> EnergieMap { throw store::DbFehler("database is locked"); };
  q.nkey_pfad = []() -> NkeyPfad { throw store::DbFehler("database is locked"); };
  q.session_gespielt = []() -> Schluesselmenge { throw store::DbFehler("database is locked"); };
  Motor m(db, q);
  Json j = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["quelle"], "serato");
  EXPECT_EQ(j["titel"]["bpm"], 100);
  EXPECT_EQ(m.fuer_titel(stand(), "A", "B", std::nullopt)["hat_bpm"], true);
  // The first engine took its own copy of `q`, so this change reaches only an engine built
  // afterwards. With both programs failing, the answer is the waiting one with no source.
  q.live[1].lies = []() -> std::optional<Livestand> {
    throw std::runtime_error("Log verschwunden");
  };
  Motor m2(db, q);
  j = m2.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["warten"], true);
  EXPECT_EQ(j["quelle"], nullptr);
}

TEST_F(Jetzt, LaterSourceWinsDjayOnEqualTimes) {
  titel("A", "B", 100, 1, "pop");
  titel("C", "D", 100, 1, "pop");
  // 600 s is fresh but past the 360 s for playing; Serato's 120 s is within both.
  djay = quelle("djay", "A", "B", JETZT - 600 * S);
  serato = quelle("serato", "C", "D", JETZT - 120 * S);
  Motor m(db, quellen());
  Json j = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["quelle"], "serato");
  EXPECT_EQ(j["spielt"], true);
  EXPECT_EQ(j["titel"]["title"], "D");
  // Now both started 600 s ago. djay wins by its place in the list, and `spielt` turns false
  // because the winner's age is over 360 s.
  serato->start = djay->start;
  j = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["quelle"], "djay");
  EXPECT_EQ(j["spielt"], false);
}

TEST_F(Jetzt, FutureStartAndFullAnswer) {
  // The library gives this title no family, so the "afro" expected below has to be derived by the
  // engine.
  titel("Run", "Song", 99.5, 1, std::nullopt, "Afrobeat");
  titel("Next", "One", 100, 1, "afro");
  titel("Other", "Fam", 100, 0, "pop");
  {
    auto d = store::Db::schreiben(db, 1000);
    d.exec("INSERT INTO track_tags (nkey, regionen) VALUES ('run|song', '{\"afrofrench\": 1}')");
  }
  // A start 30 s ahead is within the 60 s allowed, so the full answer comes, but `spielt` stays
  // false.
  djay = quelle("djay", "Run", "Song", JETZT + 30 * S);
  Motor m(db, quellen());
  Json j = m.jetzt(stand(), std::vector<std::string>{"afro"});
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The order of the fields is part of the check, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "curveball", "quelle", "titel", "familien",
                                            "genre_wahl", "spielt", "letzte", "vorschlaege",
                                            "mein_stil", "anzahl"}));
  EXPECT_EQ(j["spielt"], false);
  EXPECT_EQ(
      j["titel"].dump(),
      R"({"artist":"Run","title":"Song","such":"Run Song","bpm":100,"key":"8A","genre":"Afrobeat","familie":"afro","energie":7})");
  EXPECT_EQ(j["genre_wahl"].dump(), R"(["afro"])");
  // The family choice leaves only the afro title among the suggestions; the pop title comes up as
  // the curveball instead.
  EXPECT_EQ(j["anzahl"], 1);
  EXPECT_EQ(j["vorschlaege"][0]["title"], "One");
  EXPECT_EQ(j["curveball"].size(), 1u);
  EXPECT_EQ(j["curveball"][0]["title"], "Fam");
}

TEST_F(Jetzt, UnknownTempoAndFileFallback) {
  titel("X", "Y", 100, 1, "pop");
  // Neither in the library nor with a file path, so there is no tempo to compare with. The lists
  // are then present but empty.
  serato = quelle("serato", "Lost", "Tune", JETZT - 10 * S);
  Motor m(db, quellen());
  Json j = m.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["titel"]["bpm"], nullptr);
  EXPECT_EQ(j["titel"]["key"], nullptr);
  EXPECT_TRUE(j["vorschlaege"].empty() && j["mein_stil"].empty() && j["curveball"].empty());
  EXPECT_EQ(j["anzahl"], 0);

  // Serato's file, which djay's library knows under other names.
  serato->pfad = "/Music/Lost.MP3";
  // The index is keyed by the lower-cased path, while the tags are looked up by the path as Serato
  // gives it, hence the two spellings.
  pfadindex["/music/lost.mp3"] = {"Found Artist", "Found Tune"};
  dateien["/Music/Lost.MP3"] = DateiMerkmale{101.0, "Am", "House"};
  // A new engine, because the path index is built once per engine and the first may already hold
  // the empty one.
  Motor m2(db, quellen());
  j = m2.jetzt(stand(), std::nullopt);
  EXPECT_EQ(j["titel"]["artist"], "Found Artist");
  EXPECT_EQ(j["letzte"][0]["title"], "Found Tune");
  EXPECT_EQ(j["titel"]["bpm"], 101);
  EXPECT_EQ(j["titel"]["familie"], "edm");
  EXPECT_EQ(datei_gelesen, 1);
  j = m2.jetzt(stand(), std::nullopt);
  EXPECT_EQ(datei_gelesen, 1);  // found in memory now
  // The tags were also written to the catalogue, under the names from djay's library folded to a
  // key: "Found Artist" and "Found Tune" give foundartist|foundtune.
  auto d = store::Db::lesen(db);
  auto st = d.prepare("SELECT nkey, bpm, artist, genre, familie FROM dj_track_features");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text_oder_leer(0), "foundartist|foundtune");
  EXPECT_EQ(st.real(1), 101.0);
  EXPECT_EQ(st.text_oder_leer(2), "Found Artist");
  EXPECT_EQ(st.text_oder_leer(4), "edm");
}

TEST_F(Jetzt, FileWithoutTempoGivesNothing) {
  Motor m(db, quellen());
  nkeypfad["a|b"] = "/x.mp3";
  dateien["/x.mp3"] = DateiMerkmale{std::nullopt, "Am", "Pop"};
  Motor m2(db, quellen());
  // No path is passed, so the file is found through the title key a|b. It is read once, but key
  // and genre without a tempo make no feature, and no row is written.
  EXPECT_FALSE(m2.robustes_feature(stand().bib, "A", "B"));
  EXPECT_EQ(datei_gelesen, 1);
  auto d = store::Db::lesen(db);
  auto st = d.prepare("SELECT COUNT(*) FROM dj_track_features");
  st.step();
  EXPECT_EQ(st.ganz(0), 0);
}

TEST_F(Jetzt, FuerTitel) {
  titel("A", "B", 120, 1, "edm");
  titel("C", "D", 121, 1, "edm");
  Motor m(db, quellen());
  Json j = m.fuer_titel(stand(), "A", "B", std::nullopt);
  EXPECT_EQ(j["hat_bpm"], true);
  // The library holds two titles, yet the count is 1: the chosen title is not suggested to itself.
  EXPECT_EQ(j["anzahl"], 1);
  // An unknown title is no error: the answer is ok, with the artist cleaned for display, nulls,
  // empty lists and `hat_bpm` false.
  j = m.fuer_titel(stand(), "www.x.com Missing", "Title", std::nullopt);
  EXPECT_EQ(
      j.dump(),
      "{\"ok\":true,\"titel\":{\"artist\":\"" + keys::saeubere_anzeige("www.x.com Missing") +
          "\",\"title\":\"Title\",\"bpm\":null,\"key\":null,\"genre\":null,"
          "\"familie\":null,\"energie\":null},\"vorschlaege\":[],\"mein_stil\":[],\"anzahl\":0,"
          "\"hat_bpm\":false}");
}

// A poll answers from the lists it kept only while everything they came from
// is unchanged; after every kind of change it equals a fresh engine's answer.
TEST_F(Jetzt, KeptListsFollowEveryChange) {
  titel("Run", "Song", 120, 1, "edm");
  titel("Next", "One", 121, 1, "edm", "House");
  titel("Other", "Two", 119, 13, "edm");
  titel("Cross", "Over", 120, 1, "rap");
  // Reads like the fields the kept lists' texts take the place of.
  titel("\"vorschlaege\":null,\"mein_stil\":null", "\"curveball\":null", 121, 1, "edm");
  std::uint64_t fakten = 1;
  Mikros uhr = JETZT;
  Aussenwelt q = quellen();
  q.uhr = [&] { return uhr; };
  q.fakten_stand = [&] { return fakten; };
  Motor gemerkt(db, q);
  // Same database, sources and clock, but a new engine without a state number, so nothing can be
  // carried over from an earlier step.
  auto frisch = [&](const Stand& s, const std::optional<std::vector<std::string>>& wahl) {
    Aussenwelt f = quellen();
    f.uhr = [&] { return uhr; };
    return Motor(db, f).jetzt(s, wahl).dump();
  };
  // Does not raise the state number itself; the steps do that, which lets the end of the test
  // write without announcing it.
  auto schreibe = [&](const std::string& sql) { store::Db::schreiben(db, 1000).exec(sql); };
  djay = quelle("djay", "Run", "Song", JETZT - 10 * S);
  Stand s = stand();
  std::optional<std::vector<std::string>> wahl;

  struct Schritt {
    const char* was;
    std::function<void()> aendern;
  };
  // The changes add up, so the order matters: "library" makes a whole new Stand and would wipe the
  // memory set by the step after it. At "clock only" the start at JETZT - 10 s becomes 410 s old:
  // no longer playing, but still fresh, so `spielt` changes while the kept lists remain usable.
  const std::vector<Schritt> schritte = {
      {"nothing", [] {}},
      {"online fact",
       [&] {
         schreibe("INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('next|one', 1999, 5)");
         ++fakten;
       }},
      {"occasion profile",
       [&] {
         schreibe("INSERT INTO track_anlass (nkey, hochzeit) VALUES ('" +
                  keys::anlass_titelkey("Other", "Two") + "', 3)");
         ++fakten;
       }},
      {"library",
       [&] {
         titel("New", "Three", 120, 1, "edm");
         s = stand();
       }},
      {"memory",
       [&] {
         s.speicher = std::make_shared<const Gedaechtnisbild>(
             als_bild(keys::gedaechtnis_aus_sitzungen({{{"Run", "Song"}, {"Cross", "Over"}}})));
       }},
      {"current set", [&] { djay->gespielt = {"next|one"}; }},
      {"family choice",
       [&] {
         wahl = std::vector<std::string>{"rap", "edm"};
       }},
      {"clock only", [&] { uhr = JETZT + 400 * S; }},
      {"running title", [&] { djay = quelle("djay", "Other", "Two", uhr - 5 * S); }},
      {"title like a field",
       [&] {
         // Now the odd title is the running one and stands in `titel`, ahead of the suggestion
         // lists. In JSON its quotes are escaped, so only the backslashes tell it from the real
         // fields.
         djay = quelle("djay", "\"vorschlaege\":null,\"mein_stil\":null", "\"curveball\":null",
                       uhr - 5 * S);
       }},
  };
  for (const Schritt& x : schritte) {
    x.aendern();
    const std::string erwartet = frisch(s, wahl);
    EXPECT_EQ(gemerkt.jetzt(s, wahl).dump(), erwartet) << x.was;
    // The text with the kept lists put in, computed and kept.
    EXPECT_EQ(gemerkt.jetzt_text(s, wahl), erwartet) << x.was;
    EXPECT_EQ(gemerkt.jetzt_text(s, wahl), erwartet) << x.was;
  }

  // A write the state number does not show is not seen: the lists are kept.
  const std::string vorher = gemerkt.jetzt(s, wahl).dump();
  // Cross Over is rap, which the family choice made above lets in, so its new facts can show in
  // the answer.
  schreibe("INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('cross|over', 2001, 9)");
  EXPECT_EQ(gemerkt.jetzt(s, wahl).dump(), vorher);
  ++fakten;
  EXPECT_NE(gemerkt.jetzt(s, wahl).dump(), vorher);
}

// The caches built ahead at start (the derivation without played counts,
// completed by the first request) give the answers of caches built by the
// first request itself.
TEST_F(Jetzt, PreparedCachesGiveTheSameAnswers) {
  titel("Run", "Song", 120, 1, "edm");
  titel("Next", "One", 121, 1, "edm", "House");
  titel("Other", "Two", 119, 13, "edm");
  {
    auto d = store::Db::schreiben(db, 1000);
    d.exec("INSERT INTO track_tags (nkey, regionen) VALUES ('next|one', '{\"afrofrench\": 1}')");
  }
  djay = quelle("djay", "Run", "Song", JETZT - 10 * S);
  Stand s = stand();
  // Counts must not be empty here: the point is that a derivation prepared without them is
  // completed by the first request.
  s.gespielt = std::make_shared<const GespieltNk>(GespieltNk{{"next|one", 3}, {"other|two", 1}});
  auto antworten = [&](Motor& m) {
    return m.jetzt(s, std::nullopt).dump() + m.fuer_titel(s, "Next", "One", std::nullopt).dump();
  };
  Motor frisch(db, quellen());
  const std::string erwartet = antworten(frisch);
  // Makes sure the counts reach the answer at all; otherwise two engines that both left them out
  // would agree.
  EXPECT_NE(erwartet.find("\"gespielt\":3"), std::string::npos) << erwartet;

  Motor vorbereitet(db, quellen());
  vorbereitet.vorbereite(s.bib);
  vorbereitet.vorbereite_dateien();
  EXPECT_EQ(antworten(vorbereitet), erwartet);

  // Played counts published later are derived anew, not taken from before.
  s.gespielt = std::make_shared<const GespieltNk>(GespieltNk{{"other|two", 5}});
  Motor frisch2(db, quellen());
  EXPECT_EQ(antworten(vorbereitet), antworten(frisch2));
}

// The facts of suggestions are read once per state number of the learned
// database: a write shows as soon as the number changes.
TEST_F(Jetzt, FactsFollowTheStateNumber) {
  titel("Run", "Song", 120, 1, "edm");
  titel("Next", "One", 121, 1, "edm");
  std::uint64_t fakten = 1;
  Aussenwelt q = quellen();
  q.fakten_stand = [&] { return fakten; };
  Motor m(db, q);
  Stand s = stand();
  // Uses fuer_titel because the kept lists belong to the now-playing answer; what is tested here
  // is the store of facts beneath it.
  auto antwort = [&](Motor& x) { return x.fuer_titel(s, "Run", "Song", std::nullopt).dump(); };
  const std::string vorher = antwort(m);
  store::Db::schreiben(db, 1000).exec(
      "INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('next|one', 1999, 5)");
  EXPECT_EQ(antwort(m), vorher);  // the number does not show the write yet
  ++fakten;
  Motor frisch(db, quellen());
  EXPECT_EQ(antwort(m), antwort(frisch));
  // Being equal to a fresh engine is not enough: this shows that the write really alters the
  // answer.
  EXPECT_NE(antwort(m), vorher);
}

TEST(Suche, Words) {
  Bibliothek bib;
  auto add = [&](std::string a, std::string t, double bpm) {
    BibEintrag e;
    e.artist = std::move(a);
    e.title = std::move(t);
    e.bpm = bpm;
    bib.push_back(std::move(e));
  };
  add("Bass Hunter", "Drum Song", 0);
  add("Other", "Thing", 128.5);
  add("Other", "Thing", 128.5);
  // 45 copies exceed the default limit of 40.
  for (int i = 0; i < 45; ++i) add("Many", "Copy " + std::to_string(i), 100);
  vorbereite(bib);
  EXPECT_TRUE(suche_bibliothek(bib, "a").empty());
  EXPECT_TRUE(suche_bibliothek(bib, "   ").empty());
  // The length is taken after trimming: " o " has three characters but counts as one, although "o"
  // occurs in the library.
  EXPECT_TRUE(suche_bibliothek(bib, " o ").empty());
  // Case and word order do not matter, and the words may be spread: "drum" is in the title, "bass"
  // in the artist.
  Json t = suche_bibliothek(bib, "drum BASS");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(
      t[0].dump(),
      R"({"artist":"Bass Hunter","title":"Drum Song","such":"Bass Hunter Drum Song","bpm":null,"key":null,"genre":""})");
  t = suche_bibliothek(bib, "other thing");
  // Equal entries are not merged; each library entry is its own hit.
  ASSERT_EQ(t.size(), 2u);
  // Halves go to the even number: 128.5 shows as 128, as 99.5 shows as 100 in the now-playing
  // test.
  EXPECT_EQ(t[0]["bpm"], 128);
  t = suche_bibliothek(bib, "many copy");
  EXPECT_EQ(t.size(), 40u);
  // The hits keep library order and stop after the 40th, Copy 39.
  EXPECT_EQ(t[39]["title"], "Copy 39");
}

TEST(Lernstand, PathPerPlatform) {
  // The platform is an argument, so each rule can be checked on whatever system runs the test.
  EXPECT_EQ(lernstand_pfad(Plattform::mac, "/Users/dj", ""),
            "/Users/dj/Library/Logs/rirovizova-lernen.log");
  EXPECT_EQ(lernstand_pfad(Plattform::andere, "/home/dj", ""),
            "/home/dj/.config/rirovizova/rirovizova-lernen.log");
  EXPECT_EQ(lernstand_pfad(Plattform::windows, "C:\\Users\\dj", "C:\\Users\\dj\\AppData\\Roaming"),
            "C:\\Users\\dj\\AppData\\Roaming\\RirovIzova\\rirovizova-lernen.log");
}

TEST(Lernstand, Markers) {
  auto pfad =
      std::filesystem::temp_directory_path() / ("lernstand_" + std::to_string(::getpid()) + ".log");
  EXPECT_EQ(lernstand(pfad.string()).dump(), R"({"ok":true,"gelaufen":null})");
  {
    std::ofstream o(pfad, std::ios::binary);
    // Binary mode keeps the mixed line ends as written: CR LF, CR, LF, U+0085 and U+2028 each end
    // a line. The stray byte FF is not valid UTF-8 and must not spoil its line.
    o << "start\r\n  GELERNT (djay): 4 Titel  \rKatalog jetzt 10 Titel\n"
         "Traceback x\xC2\x85nachgetragen: 3 Sessions\xE2\x80\xA8Nichts Neues \xff\n"
         "ValueError FEHLER\n  nachgetragen: nope\n";
  }
  Json j = lernstand(pfad.string());
  // The later line replaces "GELERNT (djay)", and the invalid byte is gone from the text.
  EXPECT_EQ(j["djay"], "Nichts Neues");
  EXPECT_EQ(j["bibliothek"], "Katalog jetzt 10 Titel");
  EXPECT_EQ(j["serato"], "nachgetragen: 3 Sessions");
  // Lines are counted, not words: the Traceback line is one, and the line with both ValueError and
  // FEHLER is one more.
  EXPECT_EQ(j["fehler"], 2);
  EXPECT_EQ(j["gelaufen"].get<std::string>().size(), 12u);
  {
    // Opening truncates the old log. A log without markers gives null texts but an error count of
    // 0.
    std::ofstream o(pfad, std::ios::binary);
    o << "nothing here\n";
  }
  j = lernstand(pfad.string());
  EXPECT_EQ(j["djay"], nullptr);
  EXPECT_EQ(j["bibliothek"], nullptr);
  EXPECT_EQ(j["serato"], nullptr);
  EXPECT_EQ(j["fehler"], 0);
  std::filesystem::remove(pfad);
}

TEST(Tonarten, CountsAndTitlesOfAKey) {
  Bibliothek bib;
  auto add = [&](std::string a, std::string t, double bpm, std::optional<int> ki) {
    BibEintrag e;
    e.artist = std::move(a);
    e.title = std::move(t);
    e.bpm = bpm;
    e.keyidx = ki;
    bib.push_back(std::move(e));
  };
  const int acht_a = *keys::tonart_index_aus_text("Am");  // 8A
  // The fastest title is added first, so library order alone would not pass the check of slowest
  // first.
  add("Fast", "One", 128, acht_a);
  add("Slow", "One", 100, acht_a);
  add("Slow", "Two", 100, acht_a);
  add("Plain", "Tune", 120, std::nullopt);
  add("Major", "Tune", 124, *keys::tonart_index_aus_text("C"));  // 8B
  vorbereite(bib);
  Json j = tonarten_bibliothek(bib);
  // Without a key only counts come back, and keys that have no titles are left out.
  EXPECT_EQ(
      j.dump(),
      R"({"ok":true,"gruppen":[{"key":"8A","anzahl":3},{"key":"8B","anzahl":1}],"ohne_anzahl":1})");
  struct Fall {
    const char* key;
    std::size_t limit;
    std::vector<std::string> titel;
  };
  // The first "One" is Slow at 100, the last is Fast at 128. With limit 2 the cut comes after
  // sorting, so Fast drops out although it is first in the library. A key without titles gives an
  // empty list.
  const Fall faelle[] = {
      {"8A", 300, {"One", "Two", "One"}},  // slowest first, equal tempos in library order
      {"8A", 2, {"One", "Two"}},
      {"ohne", 300, {"Tune"}},
      {"3B", 300, {}},
  };
  for (const auto& f : faelle) {
    Json t = tonarten_bibliothek(bib, f.key, f.limit);
    EXPECT_EQ(t["key"], f.key);
    std::vector<std::string> namen;
    for (const auto& x : t["titel"]) namen.push_back(x["title"]);
    EXPECT_EQ(namen, f.titel) << f.key;
  }
  EXPECT_EQ(tonarten_bibliothek(bib, "8A")["titel"][0].dump(),
            R"({"artist":"Slow","title":"One","such":"Slow One","bpm":100,"key":"8A","genre":""})");
}

}  // namespace
}  // namespace kelvo::engine
