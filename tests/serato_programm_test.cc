// The serato program on written Serato folders: its two summary lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/serato_schreiber.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

// Runs a command through the shell and returns its standard output. The exit status is dropped and
// a failed popen gives an empty string, so a test sees a failure just as text that differs.
std::string lauf(const std::string& befehl) {
  std::string out;
  FILE* p = ::popen(befehl.c_str(), "r");
  if (!p) return out;
  // A line longer than 255 characters arrives in several pieces; appending them restores it.
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST(SeratoProgramm, CountsSessionsTitlesAndLibrary) {
  // The process id in the name keeps test runs at the same time apart.
  fs::path o = fs::temp_directory_path() / ("serato_programm_" + std::to_string(::getpid()));
  fs::remove_all(o);
  schreibe((o / "History/Sessions/1.session").string(),
           session_datei({{"A", "Eins", 1700000000}, {"A", "Zwei", 1700000100, 8}}));
  schreibe((o / "History/Sessions/2.session").string(), session_datei({{"B", "Drei", 1700000000}}));
  schreibe((o / "History/Sessions/3.session").string(), session_datei({{"B", "Alt", 1300000000}}));
  // Of these three entries two count: the one with neither artist nor title is left out, while C/D
  // counts without a tempo.
  schreibe(
      (o / "database V2").string(),
      datenbank_v2({{"A", "Eins", "120", "", ""}, {"", "", "1", "", ""}, {"C", "D", "", "", ""}}));
  // The three session files give 2 sessions and 2 + 1 = 3 titles, because the one from 1300000000
  // is not counted.
  std::string aus = lauf("SERATO_DIR='" + o.string() + "' '" KELVO_BIN_DIR "/serato'");
  EXPECT_EQ(aus, "2 Serato-Sessions, 3 Titel\nBibliothek (database V2): 2 Titel\n");
  fs::remove_all(o);
}

// With Serato DJ 4's master.sqlite beside the files: its evening that a file
// also holds is counted once, its own evening once more.
TEST(SeratoProgramm, CountsMasterSqliteSessionsOnce) {
  fs::path o = fs::temp_directory_path() / ("serato_programm_m4_" + std::to_string(::getpid()));
  fs::remove_all(o);
  schreibe((o / "History/Sessions/1.session").string(),
           session_datei({{"A", "Eins", 1700000000}, {"A", "Zwei", 1700000100}}));
  {
    // The inner block destroys the writer before the program opens the same file.
    MasterSchreiber w((o / "Library/master.sqlite").string(), true);
    w.session(1700000000, 1700000200);
    w.eintrag({1, "A", "Eins", 1700000000});
    w.eintrag({1, "A", "Zwei", 1700000100});
    w.session(1700090000);
    w.eintrag({2, "B", "Drei", 1700090060});
  }
  std::string aus = lauf("SERATO_DIR='" + o.string() + "' '" KELVO_BIN_DIR "/serato'");
  // One shared evening plus one of its own makes 2 sessions with 2 + 1 titles. No database V2 was
  // written, hence 0 library titles.
  EXPECT_EQ(aus, "2 Serato-Sessions, 3 Titel\nBibliothek (database V2): 0 Titel\n");
  fs::remove_all(o);
}

// The nightly catch-up: titles with a tempo go into the catalogue once; a
// second run finds nothing new; without a Serato folder the line says so.
TEST(SeratoProgramm, CatchUpAddsLibraryTitlesOnce) {
  fs::path o = fs::temp_directory_path() / ("serato_nachtrag_" + std::to_string(::getpid()));
  fs::remove_all(o);
  schreibe((o / "_Serato_/database V2").string(), datenbank_v2({{"A", "Eins", "120", "", ""},
                                                                {"B", "Zwei", "98.5", "", ""},
                                                                {"C", "Ohne Tempo", "", "", ""}}));
  // HOME and KELVO_DB point into the temporary folder. All three runs share k.db, which is how the
  // second can find both titles already present.
  const std::string vorn = "HOME='" + o.string() + "' KELVO_DB='" + (o / "k.db").string() +
                           "' SERATO_DIR='" + (o / "_Serato_").string() +
                           "' '" KELVO_BIN_DIR "/serato' --nachtragen";
  const std::string zeile =
      "nachgetragen: 2 neue Titel aus Serato im Katalog (Bibliothek: 3 Titel)\n";
  EXPECT_EQ(lauf(vorn), zeile);
  EXPECT_EQ(lauf(vorn), "nachgetragen: 0 neue Titel aus Serato im Katalog (Bibliothek: 3 Titel)\n");
  fs::remove_all(o / "_Serato_");
  EXPECT_EQ(lauf(vorn), "nachgetragen: 0 Titel (kein Serato-Ordner gefunden)\n");
  fs::remove_all(o);
}

}  // namespace
