// The serato program on a written Serato folder: its two summary lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/serato_schreiber.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

std::string lauf(const std::string& befehl) {
  std::string out;
  FILE* p = ::popen(befehl.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST(SeratoProgramm, CountsSessionsTitlesAndLibrary) {
  fs::path o = fs::temp_directory_path() / ("serato_programm_" + std::to_string(::getpid()));
  fs::remove_all(o);
  schreibe((o / "History/Sessions/1.session").string(),
           session_datei({{"A", "Eins", 1700000000}, {"A", "Zwei", 1700000100, 8}}));
  schreibe((o / "History/Sessions/2.session").string(), session_datei({{"B", "Drei", 1700000000}}));
  schreibe((o / "History/Sessions/3.session").string(), session_datei({{"B", "Alt", 1300000000}}));
  schreibe((o / "database V2").string(),
           datenbank_v2({{"A", "Eins", "120", "", ""}, {"", "", "1", "", ""}, {"C", "D", "", "", ""}}));
  std::string aus = lauf("SERATO_DIR='" + o.string() + "' '" KELVO_BIN_DIR "/serato'");
  EXPECT_EQ(aus, "2 Serato-Sessions, 3 Titel\nBibliothek (database V2): 2 Titel\n");
  fs::remove_all(o);
}

}  // namespace
