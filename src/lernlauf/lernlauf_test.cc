/*
 * Tests the learning run with real child processes: small shell scripts in a temporary folder
 * stand for the steps' programs, and the finished log is compared line by line. The step list is
 * checked against the registered DJ programs, and the switch only by its command line, so no test
 * here calls systemctl.
 */
#include "lernlauf/lernlauf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quellen/programme.h"

namespace kelvo::lernlauf {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder, which serves as the runner's program folder and holds the logs;
// it is removed afterwards.
class Lernlauf : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; the removal below clears
    // what an aborted run with the same id left.
    dir_ = fs::temp_directory_path() / ("kelvo_lernlauf_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A small program beside the runner: a shell script with `rumpf`.
  void programm(const std::string& name, const std::string& rumpf) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could not be executed (ETXTBSY).
    std::ofstream(p) << "#!/bin/sh\n" << rumpf << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string lies(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

// Every step runs in order with its output in the log; a failed, a missing
// and an overlong step each leave a FEHLER line and the run goes on.
TEST_F(Lernlauf, StepsInOrderFailuresLoggedRunGoesOn) {
  programm("eins", "echo \"GELERNT (djay): $1\"");
  programm("zwei", "echo kaputt >&2; exit 3");
  // exec puts sleep in the shell's place, so SIGTERM reaches it directly; otherwise only the shell
  // would end and sleep would live on.
  programm("drei", "exec sleep 60");
  programm("vier", "echo 'nachgetragen: 2 Titel'");
  Lauf lauf;
  lauf.programmordner = dir_.string();
  // The folder "logs" does not exist yet; the run has to create it.
  lauf.log = (dir_ / "logs" / "lernen.log").string();
  lauf.frist = std::chrono::seconds(1);
  lauf.schritte = {{"Eins", {"eins", "--lernen"}},
                   {"Zwei", {"zwei"}},
                   {"Fehlt", {"fehlt"}},
                   {"Drei", {"drei"}},
                   {"Vier", {"vier"}}};
  // Three failures: "zwei" exits with 3, "fehlt" does not exist and "drei" passes the limit of 1
  // s.
  EXPECT_EQ(fuehre_aus(lauf), 3);
  const std::string log = lies(lauf.log);
  const std::string erwartet =
      "== Eins: eins --lernen\n"
      "GELERNT (djay): --lernen\n"
      "== Zwei: zwei\n"
      "kaputt\n"
      "FEHLER: Zwei endete mit Status 3\n"
      "== Fehlt: fehlt\n"
      "FEHLER: Fehlt nicht startbar: No such file or directory\n"
      "== Drei: drei\n"
      "FEHLER: Drei nach 1 s abgebrochen\n"
      "== Vier: vier\n"
      "nachgetragen: 2 Titel\n"
      "Lernlauf fertig: 2 von 5 Schritten ohne Fehler\n";
  // The first line carries the current date and time, so only its start is checked and the exact
  // comparison begins after the first line break.
  ASSERT_EQ(log.rfind("Lernlauf ", 0), 0u) << log;
  EXPECT_EQ(log.substr(log.find('\n') + 1), erwartet);

  // A second run writes the log anew.
  lauf.schritte = {{"Vier", {"vier"}}};
  EXPECT_EQ(fuehre_aus(lauf), 0);
  const std::string neu = lies(lauf.log);
  EXPECT_EQ(
      neu.substr(neu.find('\n') + 1),
      "== Vier: vier\nnachgetragen: 2 Titel\nLernlauf fertig: 1 von 1 Schritten ohne Fehler\n");
}

TEST_F(Lernlauf, TheStepsOfTheFoundProgramsFirstAndTheSwitch) {
  const std::vector<konfig::DjProgramm> alle = quellen::programme();
  // Builds the steps as if just these programs had been found and keeps only each step's program
  // name.
  auto befehle = [&](std::initializer_list<const char*> gefunden) {
    std::map<std::string, std::string> pfade;
    for (const char* id : gefunden) pfade[id] = "/irgendwo";
    const konfig::Bibliotheksorte orte = quellen::orte_mit(pfade);
    std::vector<std::string> b;
    for (const auto& s : schritte(alle, orte)) b.push_back(s.befehl[0]);
    return b;
  };
  // djay brings two steps, serato one and mixxx none; the four common steps follow, seven in all.
  EXPECT_EQ(befehle({"djay", "serato", "mixxx"}),
            (std::vector<std::string>{"bridge", "katalog_neu", "serato", "entdecken", "energie",
                                      "tags", "anlass"}));
  EXPECT_EQ(befehle({"serato"}),
            (std::vector<std::string>{"serato", "entdecken", "energie", "tags", "anlass"}));
  // With no DJ program found the common steps still run.
  EXPECT_EQ(befehle({}), (std::vector<std::string>{"entdecken", "energie", "tags", "anlass"}));
  EXPECT_EQ(schalt_befehl(true), (std::vector<std::string>{"systemctl", "--user", "enable", "--now",
                                                           "kelvo-lernlauf.timer"}));
  EXPECT_EQ(schalt_befehl(false), (std::vector<std::string>{"systemctl", "--user", "disable",
                                                            "--now", "kelvo-lernlauf.timer"}));
}

TEST_F(Lernlauf, CommandStatusAndOutput) {
  programm("sag", "echo \"$1\"; echo laut >&2; exit 4");
  std::string aus;
  // A name with a slash is not searched on PATH. The expected text below holds both streams, in
  // the order the script wrote them.
  EXPECT_EQ(fuehre_befehl_aus({(dir_ / "sag").string(), "hallo"}, aus), 4);
  EXPECT_EQ(aus, "hallo\nlaut\n");
  EXPECT_EQ(fuehre_befehl_aus({(dir_ / "fehlt").string()}, aus), std::nullopt);
  // `aus` is cleared at the start of each call, so this text is the new start error and not the
  // output from before.
  EXPECT_FALSE(aus.empty());
}

TEST_F(Lernlauf, UnwritableLogRaises) {
  Lauf lauf;
  lauf.programmordner = dir_.string();
  lauf.log = (dir_ / "datei" / "lernen.log").string();
  // A regular file stands where the log's folder should be, so neither creating the folder nor
  // opening the log can succeed, whatever rights the test runs with.
  std::ofstream(dir_ / "datei") << "kein Ordner";
  EXPECT_THROW(fuehre_aus(lauf), std::runtime_error);
}

}  // namespace
}  // namespace kelvo::lernlauf
