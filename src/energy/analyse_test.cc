/*
 * Tests the energy measurement from the decoder process up to the finished command-line program.
 * Tests that need real audio use the MitAudio fixture, which generates short sound files once and
 * skips when ffmpeg is not found; the others run shell scripts in the decoder's place or call the
 * pure functions directly. Expected levels follow from rank, so the database tests either insert
 * chosen raw values or read the measured ones back. Database files live in temporary directories
 * of the single tests; spiele fills in plays and zeilen reads the results.
 */
#include "energy/analyse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "base/umgebung.h"
#include "keys/schluessel.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::energy {
namespace {

using kelvo::testing::Prozess;
using kelvo::testing::TempOrdner;

std::optional<std::string> ffmpeg() {
  if (auto pfad = umgebung_gesetzt("PATH")) return im_suchpfad("ffmpeg", *pfad);
  return std::nullopt;
}

// Makes a mono WAV file at 22050 Hz from one of the decoder's generators.
void erzeuge(const std::string& ziel, const std::string& quelle) {
  auto aus = fuehre_aus(
      *ffmpeg(),
      {"-v", "error", "-y", "-f", "lavfi", "-i", quelle, "-ac", "1", "-ar", "22050", ziel},
      std::chrono::seconds(60), 1 << 16);
  ASSERT_TRUE(aus && aus->rechtzeitig) << quelle;
  struct stat st {};
  ASSERT_EQ(::stat(ziel.c_str(), &st), 0) << quelle;
}

std::string klick(int sek) {
  // A 10 ms burst every 0.5 s: 120 beats per minute.
  return "aevalsrc=exprs='0.9*lt(mod(t,0.5),0.01)*sin(2*PI*2000*t)':s=22050:d=" +
         std::to_string(sek);
}
// Steady pink noise has neither a regular beat nor a concentration at 55 Hz, so it is the
// reference that klick must beat in pulse and sinus in bass.
std::string rauschen(int sek) {
  return "anoisesrc=d=" + std::to_string(sek) + ":c=pink:a=0.3:r=22050";
}
// A 55 Hz sine under a little white noise: bass-heavy, without a beat.
std::string sinus(int sek) {
  return "aevalsrc=exprs='0.8*sin(2*PI*55*t)+0.1*(2*random(0)-1)':s=22050:d=" + std::to_string(sek);
}

// A decoder stand-in: a script that does what `rumpf` says.
std::string attrappe(const TempOrdner& ordner, const std::string& name, const std::string& rumpf) {
  std::string pfad = ordner / name;
  // The temporary stream ends with this statement, so the script is flushed and closed before
  // anything starts it.
  std::ofstream(pfad) << "#!/bin/sh\n" << rumpf << "\n";
  ::chmod(pfad.c_str(), 0755);
  return pfad;
}

// Builds the sound files once for all tests of the suite, as each one costs a decoder run. A null
// ordner_ stands for a missing ffmpeg: nothing is generated and SetUp skips the tests, so datei
// and dekoder may dereference without a check of their own.
class MitAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ffmpeg()) return;
    ordner_ = new TempOrdner;
    // 40 s leave 10 s after START = 30, above the 8 s that energie_roh wants, so these files are
    // measured in the first decoder run.
    erzeuge(*ordner_ / "klick.wav", klick(40));
    erzeuge(*ordner_ / "rauschen.wav", rauschen(40));
    erzeuge(*ordner_ / "sinus.wav", sinus(40));
    // 10 s end before second 30 and force the second run from the start; 4 s stay below the 5 s
    // minimum in either run.
    erzeuge(*ordner_ / "kurz10.wav", klick(10));
    erzeuge(*ordner_ / "kurz4.wav", klick(4));
    std::ofstream(*ordner_ / "text.mp3") << "kein Audio, nur Text\n";
  }
  static void TearDownTestSuite() {
    delete ordner_;
    ordner_ = nullptr;
  }
  void SetUp() override {
    if (!ordner_) GTEST_SKIP() << "ffmpeg is not on PATH";
  }
  static std::string datei(const std::string& name) { return *ordner_ / name; }
  static Dekoder dekoder() { return Dekoder{*ffmpeg(), ZEITLIMIT}; }
  static TempOrdner* ordner_;
};
TempOrdner* MitAudio::ordner_ = nullptr;

TEST_F(MitAudio, ClickTrackHasThePulseAndTheSineTheBass) {
  auto k = energie_roh(datei("klick.wav"), START, DAUER, dekoder());
  auto r = energie_roh(datei("rauschen.wav"), START, DAUER, dekoder());
  auto s = energie_roh(datei("sinus.wav"), START, DAUER, dekoder());
  ASSERT_TRUE(k && r && s);
  EXPECT_GT(k->pulse, r->pulse);
  EXPECT_GT(k->pulse, s->pulse);
  EXPECT_GT(s->bass, r->bass);
  EXPECT_GT(s->bass, k->bass);
  // The fields bass and dichte may together be off by 0.001 through rounding, and the tolerance is
  // that amount times the two other factors of roh.
  for (const auto* m : {&*k, &*r, &*s}) {
    EXPECT_GT(m->roh, 0);
    // roh is made of the unrounded bass share and density.
    EXPECT_NEAR(m->roh, (0.4 + m->pulse) * (0.5 + m->bass + m->dichte) * (0.5 + m->rms),
                (0.4 + m->pulse) * 0.001 * (0.5 + m->rms));
  }
}

TEST_F(MitAudio, ShortFilesAndFilesThatAreNoAudio) {
  // 10 s: nothing from second 30, so the file is decoded again from its start.
  auto zehn = energie_roh(datei("kurz10.wav"), START, DAUER, dekoder());
  ASSERT_TRUE(zehn);
  auto von_anfang = dekodiere(*ffmpeg(), datei("kurz10.wav"), std::nullopt, DAUER, ZEITLIMIT);
  ASSERT_TRUE(von_anfang);
  EXPECT_EQ(von_anfang->size(), 10u * SR);
  EXPECT_EQ(zehn->roh, messe(*von_anfang)->roh);

  EXPECT_FALSE(energie_roh(datei("kurz4.wav"), START, DAUER, dekoder()));
  EXPECT_FALSE(energie_roh(datei("text.mp3"), START, DAUER, dekoder()));
  EXPECT_FALSE(energie_roh(datei("fehlt.mp3"), START, DAUER, dekoder()));
  EXPECT_FALSE(energie_roh(datei("klick.wav"), START, DAUER, Dekoder{"/kein/ffmpeg", ZEITLIMIT}));
}

TEST(Dekoder, FailuresOfTheDecoderGiveNoSamples) {
  TempOrdner ordner;
  struct Fall {
    std::string rumpf;
    std::optional<std::size_t> samples;
  };
  // The sleeping scripts use exec so that the sleep takes over the shell's process id and the kill
  // ends it; as a child of the shell it would live on after the test.
  for (const Fall& f : std::vector<Fall>{
           {"printf 'abcdefgh'", 2},          // two samples
           {"printf 'abcde'", std::nullopt},  // a partial sample
           {"printf 'abcd'; exit 3", 1},      // the exit status is not read
           {"exec sleep 30", std::nullopt},   // killed at the time limit
           {"printf 'abcd'; exec sleep 30", std::nullopt},
       }) {
    std::string programm = attrappe(ordner, "ffmpeg", f.rumpf);
    auto s = dekodiere(programm, "x.mp3", 30, 90, std::chrono::milliseconds(300));
    EXPECT_EQ(s ? std::optional(s->size()) : std::nullopt, f.samples) << f.rumpf;
  }
}

TEST(Dekoder, ArgumentsReachTheDecoderUnchanged) {
  TempOrdner ordner;
  std::string programm =
      attrappe(ordner, "ffmpeg", "for a in \"$@\"; do printf '%s|' \"$a\"; done");
  // A shell would split this name at the blanks and run parts of it. It must arrive as one
  // argument, since the program is spawned directly.
  const std::string pfad = "/musik/it's \"a\" $(boom) ; rm -rf x.mp3";
  auto a = fuehre_aus(programm, dekoder_argumente(pfad, 30, 90), std::chrono::seconds(10), 4096);
  ASSERT_TRUE(a && a->rechtzeitig);
  EXPECT_EQ(a->daten, "-v|quiet|-ss|30|-t|90|-i|" + pfad + "|-ac|1|-ar|22050|-f|f32le|-|");
  EXPECT_EQ(dekoder_argumente("a.mp3", std::nullopt, 90),
            (std::vector<std::string>{"-v", "quiet", "-t", "90", "-i", "a.mp3", "-ac", "1", "-ar",
                                      "22050", "-f", "f32le", "-"}));
}

TEST(Dekoder, SearchPath) {
  TempOrdner a, b;
  attrappe(b, "ffmpeg", "true");
  std::ofstream(a / "ffmpeg") << "not executable";
  EXPECT_EQ(im_suchpfad("ffmpeg", a.pfad() + ":" + b.pfad()), b / "ffmpeg");
  EXPECT_EQ(im_suchpfad("ffmpeg", a.pfad()), std::nullopt);
  // An empty search path still has one empty entry, the current directory, so this holds as long
  // as the tests do not run beside an executable named ffmpeg.
  EXPECT_EQ(im_suchpfad("ffmpeg", ""), std::nullopt);

  EXPECT_EQ(ffmpeg_programm(b / "ffmpeg", std::nullopt), b / "ffmpeg");
  EXPECT_EQ(ffmpeg_programm("", a.pfad() + ":" + b.pfad()), b / "ffmpeg");
  EXPECT_EQ(ffmpeg_programm(std::nullopt, a.pfad()), "ffmpeg");
}

TEST(Stufen, RankLevels) {
  struct Fall {
    std::vector<double> roh;
    std::vector<int> stufe;
  };
  // For five values rank 1 gives 1/4 * 9 + 1 = 3.25, so 3, and rank 3 gives 7.75, so 8. A single
  // value has N - 1 = 0; the divisor max(1, 0) makes it level 1.
  for (const Fall& f : std::vector<Fall>{
           {{0.1, 0.2, 0.3, 0.4, 0.5}, {1, 3, 6, 8, 10}},
           {{0.5, 0.1, 0.3}, {10, 1, 6}},  // 5.5 rounds to the even 6
           {{0.7}, {1}},
           {{0.2, 0.1}, {10, 1}},
           {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
           {{}, {}},
       })
    EXPECT_EQ(stufen(f.roh), f.stufe);
}

TEST(Stufen, NormalisingWritesEveryMeasuredRow) {
  TempOrdner ordner;
  const std::string pfad = ordner / "k.db";
  {
    auto db = store::Db::schreiben(pfad, 1000);
    tabelle(db);
    int i = 0;
    for (double roh : {3.0, 1.0, 5.0, 2.0, 4.0})
      db.ausfuehren("INSERT INTO track_energie VALUES (?, ?, NULL, 'audio', 'x')",
                    {"t" + std::to_string(i++), roh});
    // A row without a raw value takes no rank: N stays 5 and its level stays NULL.
    db.ausfuehren("INSERT INTO track_energie VALUES ('ohne', NULL, NULL, 'audio', 'x')");
  }
  normalisieren(nullptr, pfad);
  auto db = store::Db::lesen(pfad);
  auto st = db.prepare("SELECT nkey, stufe FROM track_energie ORDER BY nkey");
  std::map<std::string, std::optional<std::int64_t>> stufe;
  while (st.step()) stufe[st.text_oder_leer(0)] = st.ganz(1);
  EXPECT_EQ(stufe,
            (std::map<std::string, std::optional<std::int64_t>>{
                {"ohne", std::nullopt}, {"t0", 6}, {"t1", 1}, {"t2", 10}, {"t3", 3}, {"t4", 8}}));
  // A database without the table gets it, with nothing to level.
  EXPECT_NO_THROW(normalisieren(nullptr, ordner / "neu.db"));
}

TEST(Limit, WholeNumbersOnly) {
  struct Fall {
    std::string text;
    std::optional<int> limit;
  };
  // -3 passes because only the form is judged here; the program refuses negative limits itself, as
  // the last test shows. 99999999999 does not fit an int.
  for (const Fall& f : std::vector<Fall>{{"200", 200},
                                         {" 5 ", 5},
                                         {"+7", 7},
                                         {"-3", -3},
                                         {"0", 0},
                                         {"5.0", std::nullopt},
                                         {"abc", std::nullopt},
                                         {"", std::nullopt},
                                         {"1e3", std::nullopt},
                                         {"99999999999", std::nullopt}})
    EXPECT_EQ(limit_aus(f.text), f.limit) << f.text;
}

// A learned database with plays: (artist, title) -> number of plays.
void spiele(const std::string& pfad, const std::vector<std::pair<std::string, int>>& titel) {
  auto db = store::Db::schreiben(pfad, 1000);
  store::lege_an(db, store::Tabelle::play);
  for (const auto& [t, n] : titel)
    for (int i = 0; i < n; ++i)
      db.ausfuehren(
          "INSERT INTO play (session_uuid, position, artist, title) VALUES ('s', ?, 'A', ?)",
          {std::int64_t{i + 1}, t});
}

struct Zeile {
  double roh;
  std::optional<std::int64_t> stufe;
  std::string quelle, stand;
};
// Dereferences roh without a check, so it suits only tables in which every row has a raw value, as
// after a measurement run.
std::map<std::string, Zeile> zeilen(const std::string& pfad) {
  auto db = store::Db::lesen(pfad);
  auto st = db.prepare("SELECT nkey, roh, stufe, quelle, stand FROM track_energie");
  std::map<std::string, Zeile> z;
  while (st.step())
    z[st.text_oder_leer(0)] = {*st.real(1), st.ganz(2), st.text_oder_leer(3), st.text_oder_leer(4)};
  return z;
}

TEST_F(MitAudio, RunMeasuresTheMostPlayedFirstAndLevelsAll) {
  TempOrdner ordner;
  const std::string db = ordner / "kelvo.db";
  const auto k = [](const char* t) { return keys::nkey("A", t); };
  // Kurz 5, Klick 3, Sinus 1 and Rauschen 0 plays: the reverse of the path map below, so the
  // expected order can come only from the counts.
  spiele(db, {{"Sinus", 1}, {"Klick", 3}, {"Kurz", 5}});
  const PfadListe pfade{{k("Rauschen"), datei("rauschen.wav")},
                        {k("Sinus"), datei("sinus.wav")},
                        {k("Klick"), datei("klick.wav")},
                        {k("Kurz"), datei("kurz4.wav")}};
  std::ostringstream fortschritt;
  Lauf lauf{db, [&] { return pfade; }, dekoder(), 2, &fortschritt, false};

  // Limit 3: the 4 s file (most played, no measurement), Klick, Sinus.
  Ergebnis e = analysiere(3, true, lauf);
  // Kurz uses up one of the three places without writing a row, while gesamt counts all four
  // entries of the path map.
  EXPECT_EQ(e.analysiert, 2);
  EXPECT_EQ(e.gesamt, 4);
  EXPECT_EQ(fortschritt.str(),
            "Energie 1/3: a|kurz (keine Messung)\nEnergie 2/3: a|klick\n"
            "Energie 3/3: a|sinus\n");
  auto z = zeilen(db);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[k("Klick")].quelle, "audio");
  EXPECT_TRUE(
      std::regex_match(z[k("Klick")].stand, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(z[k("Klick")].stand, z[k("Sinus")].stand);
  // Which raw value is greater is not fixed by the test; with two rows the greater one gets 10 and
  // the other 1.
  const bool klick_hoeher = z[k("Klick")].roh > z[k("Sinus")].roh;
  EXPECT_EQ(z[k("Klick")].stufe, klick_hoeher ? 10 : 1);
  EXPECT_EQ(z[k("Sinus")].stufe, klick_hoeher ? 1 : 10);

  // Only new titles: Rauschen is measured now, the short file is tried again.
  fortschritt.str("");
  // Klick and Sinus have rows and are skipped. Kurz left none, so it comes up again, still ahead
  // of Rauschen by its plays.
  e = analysiere(10, true, lauf);
  EXPECT_EQ(e.analysiert, 1);
  EXPECT_EQ(fortschritt.str(), "Energie 1/2: a|kurz (keine Messung)\nEnergie 2/2: a|rauschen\n");
  z = zeilen(db);
  ASSERT_EQ(z.size(), 3u);
  // Sorted because only the set is certain: three rows give 1, 5.5 rounded to 6, and 10, so a new
  // title may also move a level assigned before.
  std::vector<std::int64_t> stufen_jetzt;
  for (auto& [key, zeile] : z) stufen_jetzt.push_back(*zeile.stufe);
  std::sort(stufen_jetzt.begin(), stufen_jetzt.end());
  EXPECT_EQ(stufen_jetzt, (std::vector<std::int64_t>{1, 6, 10}));

  // Without `nur_neue` every title is measured again, on one thread as well.
  lauf.threads = 1;
  lauf.fortschritt = nullptr;
  e = analysiere(10, false, lauf);
  EXPECT_EQ(e.analysiert, 3);
  // z still holds the value from the two-thread run, so equality shows that the number of threads
  // does not change a measurement.
  EXPECT_EQ(zeilen(db)[k("Klick")].roh, z[k("Klick")].roh);
}

TEST(Lauf, AnErrorOfThePathMapLeavesNothing) {
  TempOrdner ordner;
  const std::string db = ordner / "kelvo.db";
  Lauf lauf{db,
            []() -> PfadListe { throw store::DbFehler("unable to open database file"); },
            Dekoder{"/kein/ffmpeg", ZEITLIMIT},
            1,
            nullptr,
            false};
  EXPECT_THROW(analysiere(5, true, lauf), store::DbFehler);
  // Without a play table every count is 0 and the map's order stays.
  Lauf leer{db,
            [] {
              // Neither the file nor the decoder exists, so the title counts in gesamt, gives no
              // row, and still moves the bar to 1/1.
              return PfadListe{{"a|b", "/fehlt.mp3"}};
            },
            Dekoder{"/kein/ffmpeg", ZEITLIMIT},
            0,
            nullptr,
            false};
  std::ostringstream balken;
  leer.fortschritt = &balken;
  leer.terminal = true;
  Ergebnis e = analysiere(5, true, leer);
  EXPECT_EQ(e.analysiert, 0);
  EXPECT_EQ(e.gesamt, 1);
  EXPECT_TRUE(
      std::regex_match(balken.str(), std::regex(R"(\r  Energie \[#{30}\] 1/1  noch ~0:00   \n)")))
      << balken.str();
}

TEST_F(MitAudio, ProgramPrintsOnlyTheResultOnStandardOutput) {
  TempOrdner heim;
  const std::string ordner = heim / "Music/djay/djay Media Library.djayMediaLibrary";
  std::filesystem::create_directories(ordner);
  {
    djay::test::DjaySchreiber w(ordner + "/MediaLibrary.db");
    int n = 0;
    for (const char* name : {"klick.wav", "kurz4.wav", "sinus.wav"}) {
      std::string id = djay::test::id32_aus(++n);
      w.medium(id, "DJ", name);
      w.ort(id, djay::test::datei_url(datei(name)));
    }
  }
  const std::map<std::string, std::string> env{{"HOME", heim.pfad()},
                                               {"KELVO_DB", heim / "kelvo.db"}};
  Prozess lauf(std::string(KELVO_BIN_DIR) + "/energie", {"5"}, env);
  ASSERT_EQ(lauf.warte(120), 0) << lauf.fehler();
  // kurz4.wav is counted in gesamt only. Progress goes to standard error, which keeps standard
  // output to this one line.
  EXPECT_EQ(lauf.ausgabe(), "{'analysiert': 2, 'gesamt': 3}\n");
  EXPECT_NE(lauf.fehler().find("Energie 3/3: "), std::string::npos) << lauf.fehler();
  EXPECT_EQ(zeilen(heim / "kelvo.db").size(), 2u);

  // The first two are no whole numbers; -1 is one, and is refused for its sign.
  for (const std::string arg : {"zwei", "2.5", "-1"}) {
    Prozess falsch(std::string(KELVO_BIN_DIR) + "/energie", {arg}, env);
    EXPECT_NE(falsch.warte(30), 0) << arg;
    EXPECT_EQ(falsch.ausgabe(), "") << arg;
    EXPECT_NE(falsch.fehler().find("Fehler: "), std::string::npos) << arg;
  }
}

}  // namespace
}  // namespace kelvo::energy
