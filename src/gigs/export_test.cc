/*
 * Checks the export end to end: the pure text builders on small records, then whole folders
 * written from the PLAN fixture and compared text by text, then the route from a booking in a
 * database to the opener call. The folder and route tests share the fixture MitHeim, which gives
 * them a temporary home folder and the time zone UTC, so that paths and the creation time are
 * predictable. Written files are read back raw, and the table additionally through a small reader
 * that insists on CR LF. The last test replaces PATH to observe how the folder opener is started.
 */
#include "gigs/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "gigs/gigs_testbib.h"
#include "gigs/oeffner.h"
#include "gigs/partyplan.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo::gigs {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty text, so a
// missing file shows up as a failed comparison, not as an error here.
std::string lies(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A small reader of comma-separated values with quoted fields (doubled
// quotes inside) and CR LF row ends; fails the test on a bare LF row end.
std::vector<std::vector<std::string>> csv_lesen(const std::string& t) {
  // One pass with a single state, in_quote. Inside quotes commas and line breaks are plain
  // content; outside, a comma ends the field and CR LF ends field and row.
  std::vector<std::vector<std::string>> zeilen;
  std::vector<std::string> zeile;
  std::string feld;
  bool in_quote = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (in_quote) {
      // A doubled quote inside a quoted field stands for one quote: the second is skipped, and the
      // field stays open. A single quote closes it.
      if (c == '"' && i + 1 < t.size() && t[i + 1] == '"') {
        feld += '"';
        ++i;
      } else if (c == '"') {
        in_quote = false;
      } else {
        feld += c;
      }
    } else if (c == '"') {
      in_quote = true;
    } else if (c == ',') {
      zeile.push_back(std::move(feld));
      // The string was moved from and its content is unspecified, so it is cleared before the next
      // field is collected.
      feld.clear();
    } else if (c == '\r') {
      EXPECT_TRUE(i + 1 < t.size() && t[i + 1] == '\n');
      // Steps over the LF that belongs to this CR; otherwise the next round would report it as a
      // bare row end.
      ++i;
      zeile.push_back(std::move(feld));
      feld.clear();
      zeilen.push_back(std::move(zeile));
      zeile.clear();
    } else {
      EXPECT_NE(c, '\n') << "row ended without CR";
      feld += c;
    }
  }
  // Rows are stored only at their CR LF, so anything left over here is a row that would be missing
  // from the result.
  EXPECT_TRUE(zeile.empty() && feld.empty()) << "last row without CR LF";
  return zeilen;
}

// Points HOME and TZ at test values for one test. Both belong to the whole process, so the tests
// of this fixture must not run in parallel threads.
class MitHeim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer from getenv may become invalid with the
    // following setenv.
    if (const char* h = std::getenv("HOME")) alt_home_ = h;
    ::setenv("HOME", heim_.pfad().c_str(), 1);
    if (const char* tz = std::getenv("TZ")) alt_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (alt_home_) ::setenv("HOME", alt_home_->c_str(), 1);
    // A TZ that was unset is unset again and not set to an empty text, which the C library would
    // read as a zone of its own. The tzset afterwards makes the C library take up the change.
    if (alt_tz_)
      ::setenv("TZ", alt_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // gtest builds a new fixture object for each test, so this member is constructed anew and exists
  // before SetUp asks for its path.
  kelvo::testing::TempOrdner heim_;
  std::optional<std::string> alt_home_, alt_tz_;
};

TEST(Sicher, NamesStayInsideTheEventsFolder) {
  // Pairs of input and expected name. Separators become "-", so "../../etc/passwd" stays one name,
  // "..-..-etc-passwd", while a name of dots only falls back to "Event". The NUL case gives its
  // length, since the literal alone would end at the NUL.
  const std::pair<std::string, std::string> faelle[] = {
      {"2026-09-05 Anna / Ben", "2026-09-05 Anna - Ben"},
      {"2026-09-05 ", "2026-09-05"},
      {" ", "Event"},
      {"", "Event"},
      {"Party: Teil 1", "Party- Teil 1"},
      {"a\\b*c?d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {"a  \t b\tc", "a b c"},
      {"..", "Event"},
      {".", "Event"},
      {" ... ", "Event"},
      {"../../etc/passwd", "..-..-etc-passwd"},
      {"/", "-"},
      {std::string("a\0b", 3), "a-b"},
      {"..hidden", "..hidden"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(sicher(ein), aus) << ein;
  // 130 one-byte characters meet the character limit first: 120 remain, well below 200 bytes.
  EXPECT_EQ(sicher(std::string(130, 'x')), std::string(120, 'x'));
  std::string umlaute;
  for (int i = 0; i < 130; ++i) umlaute += "\u00e4";
  // Each character takes two bytes here, so the byte limit decides: 120 characters would need 240
  // bytes, and 100 fit.
  EXPECT_EQ(anzahl_zeichen(sicher(umlaute)), 100u);  // 200 bytes
}

TEST(Sicher, LongNamesFitAFileSystemAndControlsNeverPass) {
  auto mal = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Every cut lies between characters and within the byte limit.
  for (const std::string& lang :
       {mal("\U0001F389", 120), mal("\u6771", 90), mal("\u00e4", 130), mal("a\U0001F389", 80)}) {
    // The four inputs have characters of 4, 3, 2 and mixed 1 and 4 bytes. The three-byte one does
    // not divide the limit: 66 characters give 198 bytes, a 67th would make 201.
    const std::string s = sicher(lang);
    EXPECT_LE(s.size(), SICHER_MAX_BYTES);
    // A character takes at most four bytes, so a cut at the last possible place leaves at most
    // three bytes unused. Anything shorter would mean that too much was cut.
    EXPECT_GT(s.size(), SICHER_MAX_BYTES - 4) << s;
    EXPECT_EQ(zu_utf8(zu_u32(s)), s) << "kein ganzes Zeichen am Ende";
  }
  // ESC and DEL become "-" while the printable rest of an escape sequence stays. Line feed and
  // U+0085 count as white space and become a blank. The DEL literal is split in two because the
  // "b" would otherwise be read as another hex digit.
  const std::pair<std::string, std::string> faelle[] = {
      {"a\x1b[31mb", "a-[31mb"},
      {"a\x7f"
       "b",
       "a-b"},
      {"a\nb", "a b"},
      {"a\u0085b", "a b"},
      {"Ende \x1b", "Ende -"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(sicher(ein), aus) << ein;
}

TEST(Zeile, CoreAndDetails) {
  // All three details are present and appear in the order tempo, key, year, two blanks after the
  // title.
  EXPECT_EQ(zeile(Json::parse(R"J({"artist":"A","title":"T","bpm":124,"key":"8A","jahr":2012})J")),
            "A - T  (124, 8A, 2012)");
  // A tempo of null and a year of 0 are both left out without leaving a comma behind.
  EXPECT_EQ(zeile(Json::parse(R"J({"artist":"A","title":"T","bpm":null,"key":"8A","jahr":0})J")),
            "A - T  (8A)");
  // With no detail left the parentheses go too, along with the two blanks before them.
  EXPECT_EQ(zeile(Json::parse(R"J({"artist":"A","title":"T","bpm":0,"key":"","jahr":null})J")),
            "A - T");
  // Blanks and dashes at both ends are stripped after joining, so an empty artist leaves no
  // leading " - ".
  EXPECT_EQ(zeile(Json::parse(R"J({"artist":"","title":"- T -"})J")), "T");
  // A missing title key behaves like an empty title.
  EXPECT_EQ(zeile(Json::parse(R"J({"artist":"A"})J")), "A");
}

// One plan with the cases the texts must tell apart: a wish found, one open and one missing;
// moments with and without a time; a music phase with full and sparse titles, one whose name needs
// replacing and one without a name. Commas and quotes in names exercise the table's quoting. The
// total of 3 titles is two tracks plus one reserve title.
const char* const PLAN = R"J({
  "ok": true, "id": 4, "datum": "2026-09-05", "occasion": "Hochzeit", "ort": "Halle",
  "gaeste": 80, "kunde": "Anna / Ben", "ankunft": "16:00", "styles": ["Afro"],
  "mustplays": [
    {"title": "Hello \u2013 Lina", "note": "Einzug", "url": "", "offen": false, "gefunden": true,
     "treffer": {"artist": "Lina", "title": "Hello", "bpm": 100, "key": "8A", "such": "Lina Hello"},
     "fest": true},
    {"title": "Perfect", "note": "offen", "url": "", "offen": true, "gefunden": false,
     "treffer": null, "fest": false},
    {"title": "Song, \"Quoted\"", "note": "", "url": "https://x.example/s", "offen": false,
     "gefunden": false, "treffer": null, "fest": false}
  ],
  "phasen": [
    {"typ": "moment", "zeit": "18:00", "titel": "Torte", "detail": "", "energie": "Abendessen",
     "fest": false},
    {"typ": "moment", "zeit": null, "titel": "Einzug", "detail": "", "energie": null, "fest": true},
    {"typ": "musik", "zeit": "19:05", "titel": "Warm-up", "detail": "", "energie": "aufbau",
     "ruhig": false, "dauer_min": 55, "soll": 29, "tracks": [
       {"artist": "Kai, Mo", "title": "Go \"Now\"", "such": "Kai, Mo Go", "bpm": 124, "key": "8A",
        "genre": "", "fam": "pop", "jahr": 2012, "hit": null},
       {"artist": "Zoe", "title": "Slow", "such": "Zoe Slow", "bpm": null, "key": null,
        "genre": "", "fam": "", "jahr": null, "hit": null}]},
    {"typ": "musik", "zeit": "21:00", "titel": "Party: Teil 1", "detail": "", "energie": "peak",
     "ruhig": false, "dauer_min": 60, "soll": 34, "tracks": []},
    {"typ": "musik", "zeit": "23:00", "titel": "", "detail": "", "energie": "aufbau",
     "ruhig": false, "dauer_min": 60, "soll": 34, "tracks": []}
  ],
  "rettung": [{"artist": "Res", "title": "Cue", "such": "Res Cue", "bpm": 128, "key": "1A",
               "genre": "", "fam": "", "jahr": null, "hit": "hit"}],
  "applemusic": [{"title": "Liste", "note": "", "url": "https://music.apple.com/x"}],
  "fehlend": [
    {"title": "Song, \"Quoted\"", "note": "", "url": "https://x.example/s", "status": "beschaffen",
     "prioritaet": "P1", "fest": false},
    {"title": "Perfect", "note": "offen", "url": "", "status": "bestaetigen", "prioritaet": "P1",
     "fest": false}
  ],
  "bereitschaft": {"prozent": 33, "offline_bereit": false, "zu_beschaffen": 1,
                   "zu_bestaetigen": 1, "p0_offen": 0},
  "summe": {"titel_gesamt": 3, "musik_phasen": 3, "mustplays_gesamt": 3, "mustplays_lokal": 1,
            "mustplays_offen": 2}
})J";

TEST_F(MitHeim, WritesTheFolderAndReadsBack) {
  const Json plan = Json::parse(PLAN);
  // 2026-09-05 18:30:00 UTC.
  const Mikros jetzt = 1788633000LL * 1000000;
  // The home folder is passed in, and the path is built from it. In the folder name the "/" of the
  // customer becomes "-" and the booking number 4 closes it.
  const auto [ordner, dateien] = schreiben(plan, jetzt, heim_.pfad());
  const fs::path erwartet =
      fs::path(heim_.pfad()) / "Music" / "Kelvo Music Events" / "2026-09-05 Anna - Ben #4";
  EXPECT_EQ(ordner, erwartet.string());
  // Names come in writing order and without the Phasen sub-folder. Only music phases are numbered:
  // Warm-up is the third schedule entry but gets 01, as the two moments before it have no file.
  // The phase without a title is named "Event".
  EXPECT_EQ(dateien, (std::vector<std::string>{
                         "Partyplan.txt", "Partyplan.csv", "event-manifest.json",
                         "Fehlende Titel.txt", "00 Must-Plays.txt", "01 Warm-up.txt",
                         "02 Party- Teil 1.txt", "03 Event.txt", "99 Rettungskiste.txt"}));

  // The whole briefing is compared, blanks included. The mark before a wish tells found, open and
  // missing apart; an empty note still prints its parentheses. A moment without a time is padded
  // to the title column, and a phase without tracks keeps its line with "0 Titel".
  EXPECT_EQ(lies(erwartet / "Partyplan.txt"),
            "KELVO MUSIC \u2014 PARTYPLAN\n"
            "Anna / Ben \u00b7 2026-09-05 \u00b7 Hochzeit \u00b7 80 G\u00e4ste\n"
            "Ankunft: 16:00\n"
            "Erstellt: 05.09.2026 18:30 \u00b7 Kelvo Music\n"
            "\n"
            "BEREITSCHAFT: 33 %  (NICHT offline bereit \u2014 1 Titel beschaffen)\n"
            "Titel im Plan: 3 \u00b7 Must-Plays lokal: 1/3\n"
            "\n"
            "MUST-PLAYS & FESTE MOMENTE\n"
            "  \u2713 Hello \u2013 Lina  (Einzug)  [FEST]\n"
            "  \u2026 Perfect  (offen)  \u2014 Version best\u00e4tigen\n"
            "  \u2717 Song, \"Quoted\"  ()  \u2014 beschaffen\n"
            "\n"
            "FEHLENDE TITEL (vor dem Event beschaffen)\n"
            "  P1  Song, \"Quoted\"  \u00b7   [https://x.example/s]\n"
            "  P1  Perfect  \u00b7 offen\n"
            "\n"
            "ABLAUF\n"
            "  18:00  Torte  (Moment)\n"
            "         Einzug  (Moment)  [nie ersetzen]\n"
            "  19:05  Warm-up  [aufbau \u00b7 2 Titel \u00b7 55min]\n"
            "        Kai, Mo - Go \"Now\"  (124, 8A, 2012)\n"
            "        Zoe - Slow\n"
            "  21:00  Party: Teil 1  [peak \u00b7 0 Titel \u00b7 60min]\n"
            "  23:00    [aufbau \u00b7 0 Titel \u00b7 60min]\n"
            "\n"
            "RETTUNGSKISTE\n"
            "  Res - Cue  (128, 1A)\n"
            "\n"
            "KUNDEN-PLAYLISTS (Apple Music)\n"
            "  Liste  https://music.apple.com/x\n");

  const auto csv = csv_lesen(lies(erwartet / "Partyplan.csv"));
  // One header, three wishes, two tracks and one reserve title make seven rows. Moments and phases
  // without tracks add none.
  ASSERT_EQ(csv.size(), 7u);
  // Null and missing values must still take up their column, or later values would slide to the
  // left.
  for (const auto& z : csv) EXPECT_EQ(z.size(), 10u);
  EXPECT_EQ(csv[0], (std::vector<std::string>{"phase_zeit", "phase", "energie", "pos", "interpret",
                                              "titel", "bpm", "tonart", "jahr", "status"}));
  // The artist, tempo and key come from the matched library title, but the title column keeps the
  // customer's own wording.
  EXPECT_EQ(csv[1], (std::vector<std::string>{"", "Must-Play", "fest", "", "Lina",
                                              "Hello \u2013 Lina", "100", "8A", "", "lokal"}));
  EXPECT_EQ(csv[2][9], "offen");
  // Without a match there is no artist to show, and the whole wish stands in the title column.
  EXPECT_EQ(csv[3], (std::vector<std::string>{"", "Must-Play", "fest", "", "", "Song, \"Quoted\"",
                                              "", "", "", "fehlt"}));
  // The position counts from 1 within each phase; rows of must-plays leave it empty.
  EXPECT_EQ(csv[4], (std::vector<std::string>{"19:05", "Warm-up", "aufbau", "1", "Kai, Mo",
                                              "Go \"Now\"", "124", "8A", "2012", "lokal"}));
  EXPECT_EQ(csv[5], (std::vector<std::string>{"19:05", "Warm-up", "aufbau", "2", "Zoe", "Slow", "",
                                              "", "", "lokal"}));
  EXPECT_EQ(csv[6], (std::vector<std::string>{"", "Rettungskiste", "sicher", "1", "Res", "Cue",
                                              "128", "1A", "", "lokal"}));
  // The reader above undoes the quoting, so the raw text is searched once to pin it: the field is
  // enclosed and its inner quotes are doubled.
  EXPECT_NE(lies(erwartet / "Partyplan.csv").find("\"Song, \"\"Quoted\"\"\""), std::string::npos);

  const std::string manifest = lies(erwartet / "event-manifest.json");
  EXPECT_EQ(Json::parse(manifest), plan);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text: indentation and the first keys.
  EXPECT_EQ(manifest.rfind("{\n  \"ok\": true,\n  \"id\": 4,\n", 0), 0u);
  EXPECT_NE(manifest.find("\"Hello \u2013 Lina\""), std::string::npos);  // UTF-8 as is
  EXPECT_EQ(manifest.back(), '}');
  // Keys keep the plan's order.
  const Json wieder = Json::parse(manifest);
  std::vector<std::string> a, b;
  for (auto it = wieder.begin(); it != wieder.end(); ++it) a.push_back(it.key());
  for (auto it = plan.begin(); it != plan.end(); ++it) b.push_back(it.key());
  EXPECT_EQ(a, b);

  // The link stands on an indented line of its own, and an entry without one has no such line. No
  // line feed follows the last entry.
  EXPECT_EQ(lies(erwartet / "Fehlende Titel.txt"),
            "FEHLENDE TITEL \u2014 vor dem Event beschaffen\n\n"
            "P1  Song, \"Quoted\"  \u00b7 \n     https://x.example/s\n"
            "P1  Perfect  \u00b7 offen");
  // A found wish is listed by the search text of its match, "Lina Hello", the others by the title
  // as wished.
  EXPECT_EQ(lies(erwartet / "Phasen" / "00 Must-Plays.txt"),
            "Lina Hello\nPerfect\nSong, \"Quoted\"");
  EXPECT_EQ(lies(erwartet / "Phasen" / "01 Warm-up.txt"),
            "Kai, Mo - Go \"Now\"  (124, 8A, 2012)\nZoe - Slow");
  // A phase without tracks still gets its file, with a placeholder line, so the numbering on disk
  // matches the music phases.
  EXPECT_EQ(lies(erwartet / "Phasen" / "02 Party- Teil 1.txt"), "(keine Titel)");
  EXPECT_EQ(lies(erwartet / "Phasen" / "03 Event.txt"), "(keine Titel)");
  EXPECT_EQ(lies(erwartet / "Phasen" / "99 Rettungskiste.txt"), "Res - Cue  (128, 1A)");
}

TEST_F(MitHeim, EachBookingItsFolderAndAReExportHoldsExactlyItsFiles) {
  // Collects bare file names through all sub-folders, because the export reports the files in
  // Phasen without their folder.
  auto dateien_in = [](const fs::path& ordner) {
    std::set<std::string> d;
    for (const auto& e : fs::recursive_directory_iterator(ordner))
      if (e.is_regular_file()) d.insert(e.path().filename().string());
    return d;
  };
  Json plan = Json::parse(PLAN);
  const auto [erster, dateien] = schreiben(plan, 0, heim_.pfad());
  // The same day and customer, another booking: another folder.
  Json zweiter_plan = plan;
  zweiter_plan["id"] = 5;
  // Only the id differs, and it alone must keep the two folders apart.
  EXPECT_NE(schreiben(zweiter_plan, 0, heim_.pfad()).first, erster);
  // Without date and customer both stay apart too.
  for (Json* p : {&plan, &zweiter_plan}) {
    (*p)["datum"] = nullptr;
    (*p)["kunde"] = "";
  }
  EXPECT_NE(schreiben(plan, 0, heim_.pfad()).first, schreiben(zweiter_plan, 0, heim_.pfad()).first);

  // A re-export after the plan lost its missing titles and all but one
  // phase: the folder holds exactly the files the answer reports.
  plan = Json::parse(PLAN);
  plan["fehlend"] = Json::array();
  Json phasen = Json::array();
  for (const auto& ph : plan["phasen"])
    if (ph["typ"] != "musik" || phasen.empty()) phasen.push_back(ph);
  plan["phasen"] = phasen;
  const auto [wieder, neu] = schreiben(plan, 0, heim_.pfad());
  // The same id, date and customer lead to the same path, so this export replaces the first one.
  EXPECT_EQ(wieder, erster);
  // Comparing whole sets also catches files left over from the earlier export, which a check for
  // the new names alone would miss.
  EXPECT_EQ(dateien_in(wieder), std::set<std::string>(neu.begin(), neu.end()));
  // Makes sure the second export really has fewer files; otherwise leftovers could not show.
  EXPECT_LT(neu.size(), dateien.size());
  // Nothing hidden is left beside it.
  for (const auto& e : fs::directory_iterator(fs::path(wieder).parent_path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(MitHeim, WithoutMissingTitlesAndWithoutNames) {
  Json plan = Json::parse(PLAN);
  plan["fehlend"] = Json::array();
  plan["kunde"] = "";
  plan["rettung"] = Json::array();
  plan["applemusic"] = Json::array();
  // The readiness object is emptied and the sums are removed altogether, so the briefing has to
  // work from defaults.
  plan["bereitschaft"] = Json::object();
  plan.erase("summe");
  plan.erase("ankunft");
  plan["gaeste"] = 0;
  const auto [ordner, dateien] = schreiben(plan, 0, heim_.pfad());
  EXPECT_EQ(fs::path(ordner).filename(), "2026-09-05 #4");
  // Only the first four names are compared; the phase files follow. With nothing missing, the
  // must-plays come right after the manifest.
  EXPECT_EQ(std::vector<std::string>(dateien.begin(), dateien.begin() + 4),
            (std::vector<std::string>{"Partyplan.txt", "Partyplan.csv", "event-manifest.json",
                                      "00 Must-Plays.txt"}));
  EXPECT_FALSE(fs::exists(fs::path(ordner) / "Fehlende Titel.txt"));
  const std::string b = lies(fs::path(ordner) / "Partyplan.txt");
  EXPECT_EQ(b.find("FEHLENDE"), std::string::npos);
  EXPECT_EQ(b.find("RETTUNGSKISTE"), std::string::npos);
  EXPECT_EQ(b.find("Ankunft"), std::string::npos);
  EXPECT_NE(b.find("Anna"), 0u);
  // The empty customer leaves its separator at the start of the line, while a guest count of 0
  // disappears together with its own.
  EXPECT_NE(b.find("\n \u00b7 2026-09-05 \u00b7 Hochzeit\n"), std::string::npos);
  // The defaults are not uniform: a missing percentage reads as 100, a missing offline flag as not
  // ready, and missing counts as 0.
  EXPECT_NE(b.find("BEREITSCHAFT: 100 %  (NICHT offline bereit \u2014 0 Titel beschaffen)\n"
                   "Titel im Plan: 0 \u00b7 Must-Plays lokal: 0/0\n"),
            std::string::npos);
  // One line feed after the last section (ABLAUF and its empty line).
  EXPECT_EQ(b.substr(b.size() - 6), "0min]\n");
  // The reserve section is dropped from the briefing when empty, but its file is still written.
  EXPECT_EQ(lies(fs::path(ordner) / "Phasen" / "99 Rettungskiste.txt"), "(keine Titel)");

  plan["datum"] = nullptr;
  // With neither date nor customer the name part falls back to "Event" and the number still
  // follows.
  EXPECT_EQ(fs::path(schreiben(plan, 0, heim_.pfad()).first).filename(), "Event #4");
  plan["ok"] = false;
  // EXPECT_THROW checks only the type, so the inner block compares the text first and then raises
  // the same error again.
  EXPECT_THROW(
      {
        try {
          schreiben(plan, 0, heim_.pfad());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "kein gueltiger Plan");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(MitHeim, ExportRouteCompilesWritesAndOpens) {
  const std::string db = heim_ / "k.db";
  {
    // The inner block ends the life of the writing connection before the export reads the
    // database.
    auto d = store::Db::schreiben(db, 1000);
    store::lege_an(d, store::Tabelle::event_kontext);
    d.exec(
        "INSERT INTO event_kontext (event_id, datum, kunde, plan_json) VALUES "
        "(1, '2026-09-05', 'Anna', '{\"timeline\": [{\"time\": \"20:00\", \"title\": "
        "\"Party\"}]}'),"
        "(2, '2026-09-06', 'Ben', 'kein json')");
  }
  // A library of a single title makes the selection predictable.
  engine::Bibliothek bib = {test::titel("Kai", "Go", 124, 1, "pop")};
  PartyplanDeps d = grund_deps(db, std::make_shared<const engine::Bibliothek>(bib));
  d.heim = heim_.pfad();
  std::vector<std::string> geoeffnet;
  auto oeffnen = [&](const std::string& p) { geoeffnet.push_back(p); };

  const Json a = partyplan_export(d, 1, oeffnen);
  ASSERT_EQ(a["ok"], true) << a.dump();
  const std::string ordner = export_ordner(heim_.pfad()) + "/2026-09-05 Anna #1";
  EXPECT_EQ(a["ordner"], ordner);
  EXPECT_EQ(a["dateien"], Json::parse(R"J(["Partyplan.txt","Partyplan.csv","event-manifest.json",
      "00 Must-Plays.txt","01 Party.txt","99 Rettungskiste.txt"])J"));
  // The total covers phases and reserve pool together, so the one title was handed out once, to
  // the phase, and the reserve stayed empty.
  EXPECT_EQ(a["titel_gesamt"], 1);
  EXPECT_EQ(geoeffnet, std::vector<std::string>{ordner});
  EXPECT_EQ(lies(fs::path(ordner) / "Phasen" / "01 Party.txt"), "Kai - Go  (124, 8A)");
  // The manifest is the compiled plan.
  EXPECT_EQ(Json::parse(lies(fs::path(ordner) / "event-manifest.json")), partyplan(d, 1));

  // An unknown booking is answered with the compile error as it is, and no folder is opened.
  EXPECT_EQ(partyplan_export(d, 9, oeffnen), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen - erst vorbereiten."})J"));
  EXPECT_EQ(partyplan_export(d, 2, oeffnen)["ok"], false);
  // Still the one call from the successful export: neither failed one reached the opener.
  EXPECT_EQ(geoeffnet.size(), 1u);

  // A folder that cannot be created answers ok false with the error's text.
  fs::remove_all(heim_ / "Music");
  { std::ofstream(heim_ / "Music") << "eine Datei"; }
  // Music is now a regular file, so no folder can be created below it.
  const Json f = partyplan_export(d, 1, oeffnen);
  EXPECT_EQ(f["ok"], false);
  // The text comes from the system, so only its presence is checked.
  EXPECT_FALSE(f["fehler"].get<std::string>().empty());
  // A failing opener does not fail the export.
  fs::remove(heim_ / "Music");
  // With the blocking file removed the export succeeds again, and the error raised by the opener
  // stays without effect on the answer.
  EXPECT_EQ(partyplan_export(d, 1, [](const std::string&) { throw std::runtime_error("x"); })["ok"],
            true);
}

TEST(Oeffner, StartsTheOpenerWithoutAShellAndIgnoresAMissingOne) {
  kelvo::testing::TempOrdner o;
  const std::string skript = o / "xdg-open";
  {
    std::ofstream s(skript);
    // The script records its argument count and first argument. It sets its own PATH, because the
    // inherited one holds only the test folder and mv would not be found. Writing to a second name
    // and renaming means that the waiting loop cannot see a half-written record.
    s << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|%s' \"$#\" \"$1\" > \"" << (o / "aufruf.tmp")
      << "\"\nmv \"" << (o / "aufruf.tmp") << "\" \"" << (o / "aufruf") << "\"\n";
  }
  ::chmod(skript.c_str(), 0755);
  const std::string alt = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", o.pfad().c_str(), 1);
  // Blanks, a command substitution and a semicolon: a shell would split this path and run touch,
  // leaving a file "nie".
  const std::string ziel = "/tmp/Kelvo Events/2026 $(touch nie); Anna";
  ordner_oeffnen(ziel);
  // The opener is not waited for, so the test polls for the record, at most 200 times 25 ms, five
  // seconds in all.
  for (int i = 0; i < 200 && !fs::exists(o / "aufruf"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // A count of 1 shows that the path arrived as one argument, its special characters unchanged.
  EXPECT_EQ(lies(o / "aufruf"), "1|" + ziel);
  EXPECT_FALSE(fs::exists("nie"));

  // A PATH of one empty folder leaves no opener to be found.
  kelvo::testing::TempOrdner leer;
  ::setenv("PATH", leer.pfad().c_str(), 1);
  ordner_oeffnen(ziel);  // no opener: nothing happens, nothing raises
  ::setenv("PATH", alt.c_str(), 1);
}

}  // namespace
}  // namespace kelvo::gigs
