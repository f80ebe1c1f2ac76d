// The nightly learning run on the demo library: kelvo-lernlauf runs every
// step, its log holds the markers of the djay, catalogue and Serato steps,
// and the real service's /lernstand answers them. The live page's switch
// (/lernlauf) against a stand-in systemctl.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/json.h"
#include "tests/support/prozess.h"

namespace {

using kelvo::Json;
using kelvo::testing::Prozess;
using kelvo::testing::TempOrdner;

// Runs the learning program and the service as separate processes that meet only through files in
// one temporary home. The first test creates a demo library, lets the run learn from it, checks
// the order of the steps in the log and then asks a freshly started service for the learning
// status. It repeats the run to see that unchanged data yields nothing new. The second test
// switches the nightly timer through /lernlauf, with a shell script in place of systemctl
// recording what the service called.
const std::string BIN = KELVO_BIN_DIR;

// Every host on a closed loopback port: nothing leaves the machine.
std::map<std::string, std::string> umgebung(const TempOrdner& heim) {
  std::map<std::string, std::string> env = {{"HOME", heim.pfad()},
                                            {"LASTFM_KEY", ""},
                                            {"KELVO_DB", ""},
                                            {"SERATO_DIR", ""},
                                            {"DJAY_DB", ""},
                                            {"MIXXX_DB", ""},
                                            {"RIROVIZOVA_CONF", ""},
                                            {"RIROVIZOVA_URL", "http://127.0.0.1:9"},
                                            {"KELVO_RESSOURCEN", BIN + "/resources"},
                                            {"KELVO_CODE_BEREIT", "1"},
                                            {"KELVO_FFMPEG", BIN + "/kein_ffmpeg"}};
  for (const char* host :
       {"KELVO_LASTFM_URL", "KELVO_MUSICBRAINZ_URL", "KELVO_DEEZER_URL", "KELVO_ITUNES_URL",
        "KELVO_SPOTIFY_OEMBED_URL", "KELVO_SPOTIFY_TRACK_URL"})
    env[host] = "http://127.0.0.1:9";
  // Returned by value, so a test can change its own copy, as the switch test does with PATH.
  return env;
}

// A missing file reads as an empty string, so a log that was never written shows up as a missing
// first marker.
std::string lies(const std::string& pfad) {
  std::ifstream in(pfad);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs kelvo-lernlauf to its end; its exit status.
int lernlauf(const TempOrdner& heim, std::string& ausgabe) {
  Prozess p(BIN + "/kelvo-lernlauf", {}, umgebung(heim));
  // The process has to end before its output is collected; both streams are joined so that a
  // failing run explains itself in the test message.
  const int rc = p.warte(600);
  ausgabe = p.ausgabe() + p.fehler();
  return rc;
}

// Every call starts a new service on its own port, so the answer has to come from what the run
// left on disk and not from the memory of an earlier service.
Json lernstand(const TempOrdner& heim) {
  const int port = kelvo::testing::freier_port();
  Prozess dienst(BIN + "/backend", {std::to_string(port)}, umgebung(heim));
  EXPECT_TRUE(dienst.warte_auf_port(port, 60)) << dienst.fehler();
  std::string body;
  EXPECT_EQ(kelvo::testing::http_anfrage(port, "GET", "/lernstand", {}, "", &body), 200);
  return Json::parse(body, nullptr, false);
}

// The type is checked first because a null field would make get throw. rfind with position 0 can
// match only at the very start of the text.
bool beginnt(const Json& j, const std::string& anfang) {
  return j.is_string() && j.get<std::string>().rfind(anfang, 0) == 0;
}

TEST(Lernlauf, DemoLibraryLogAndLearningStatus) {
  TempOrdner heim;
  // befehl hands back output and not a status, so the shell prints $? itself, and the tool's own
  // output is discarded to leave just that digit.
  ASSERT_EQ(kelvo::testing::befehl("'" + BIN + "/demo_daten' anlegen '" + heim.pfad() +
                                   "' --titel 200 >/dev/null 2>&1; echo $?"),
            "0");
  std::string aus;
  ASSERT_EQ(lernlauf(heim, aus), 0) << aus;

  // The log lies in the data folder; the steps ran in their order.
  const std::string log = lies(heim / ".config/rirovizova/rirovizova-lernen.log");
  // Each search starts at the previous hit, so a marker that stands only before its predecessor
  // counts as missing. "Katalog jetzt ", for instance, must follow "== Katalog: katalog_neu".
  std::size_t pos = 0;
  for (const char* marke : {"Lernlauf ", "== djay-Gedaechtnis: bridge --lernen",
                            "GELERNT (djay): ", "== Katalog: katalog_neu", "Katalog jetzt ",
                            "== Serato-Nachtrag: serato --nachtragen",
                            "nachgetragen: ", "== Anreicherung: entdecken --anreichern",
                            "== Energie: energie", "== Tags: tags", "== Anlass-Profil: anlass",
                            "Lernlauf fertig: 7 von 7 Schritten ohne Fehler"}) {
    const std::size_t p = log.find(marke, pos);
    ASSERT_NE(p, std::string::npos) << marke << "\n" << log;
    pos = p;
  }
  EXPECT_EQ(log.find("FEHLER"), std::string::npos) << log;

  Json j = lernstand(heim);
  EXPECT_EQ(j["ok"], true);
  EXPECT_TRUE(j["gelaufen"].is_string()) << j.dump();
  EXPECT_TRUE(beginnt(j["djay"], "GELERNT (djay): ")) << j.dump();
  EXPECT_TRUE(beginnt(j["bibliothek"], "Katalog jetzt ")) << j.dump();
  EXPECT_TRUE(beginnt(j["serato"], "nachgetragen: ")) << j.dump();
  EXPECT_EQ(j["fehler"], 0) << j.dump();

  // The next night: djay's history has not grown.
  ASSERT_EQ(lernlauf(heim, aus), 0) << aus;
  j = lernstand(heim);
  // The status must describe the second run: the first one already took in djay's history and the
  // Serato titles, so djay reports nothing new and Serato 0.
  EXPECT_TRUE(beginnt(j["djay"], "Nichts Neues (djay)")) << j.dump();
  EXPECT_TRUE(beginnt(j["serato"], "nachgetragen: 0 neue Titel")) << j.dump();
}

// A stand-in systemctl on the service's PATH: it notes its arguments,
// answers is-enabled from the file "zustand" and enable/disable by writing
// it; with the file "kaputt" it fails as systemctl without a user bus does.
TEST(Lernlauf, SwitchRouteCallsSystemctl) {
  TempOrdner heim;
  namespace fs = std::filesystem;
  fs::create_directories(heim / "bin");
  const std::string zustand = heim / "zustand", notiz = heim / "notiz", kaputt = heim / "kaputt";
  {
    std::ofstream s(heim / "bin/systemctl");
    // The arguments are noted before the failure check, so failed calls are recorded too. The verb
    // is $2 because $1 is --user. For is-enabled, cat prints the state and grep sets the exit
    // status, so "disabled" is printed along with a failing status.
    s << "#!/bin/sh\necho \"$*\" >> '" << notiz << "'\n"
      << "if [ -e '" << kaputt << "' ]; then echo 'Failed to connect to bus' >&2; exit 1; fi\n"
      << "case \"$2\" in\n"
      << "  is-enabled) cat '" << zustand << "'; grep -q '^enabled' '" << zustand << "' ;;\n"
      << "  enable) echo enabled > '" << zustand << "' ;;\n"
      << "  disable) echo disabled > '" << zustand << "' ;;\n"
      << "esac\n";
  }
  fs::permissions(heim / "bin/systemctl", fs::perms::owner_all);
  // The file has to exist before the first GET, because is-enabled prints its content.
  std::ofstream(zustand) << "disabled\n";

  auto env = umgebung(heim);
  // The system folders stay in PATH because the script itself needs cat and grep.
  env["PATH"] = heim / "bin" + ":/usr/bin:/bin";
  const int port = kelvo::testing::freier_port();
  Prozess dienst(BIN + "/backend", {std::to_string(port)}, env);
  ASSERT_TRUE(dienst.warte_auf_port(port, 60)) << dienst.fehler();
  auto frage = [&](const std::string& methode, const std::string& body) {
    std::string antwort;
    EXPECT_EQ(kelvo::testing::http_anfrage(port, methode, "/lernlauf",
                                           {{"Content-Type", "application/json"}}, body, &antwort),
              200);
    return Json::parse(antwort, nullptr, false);
  };
  struct Fall {
    const char* methode;
    const char* body;
    bool kaputt;
    const char* antwort;
  };
  // The cases depend on their order. They share the state file, so the GET after switching on must
  // see enabled, and the failing cases come last because the file kaputt is never removed.
  const Fall faelle[] = {
      {"GET", "", false, R"({"ok":true,"an":false})"},
      {"POST", R"({"an":true})", false, R"({"ok":true,"an":true})"},
      {"GET", "", false, R"({"ok":true,"an":true})"},
      {"POST", R"({"an":false})", false, R"({"ok":true,"an":false})"},
      {"POST", R"({"an":"ja"})", false, R"({"ok":false,"fehler":"an (true oder false) fehlt."})"},
      {"POST", R"({"an":true})", true,
       R"({"ok":false,"fehler":"Lernlauf nicht umgeschaltet: Failed to connect to bus"})"},
      {"GET", "", true, R"({"ok":true,"an":null})"},
  };
  for (const Fall& f : faelle) {
    if (f.kaputt) std::ofstream(kaputt) << "";
    EXPECT_EQ(frage(f.methode, f.body), Json::parse(f.antwort)) << f.methode << " " << f.body;
  }
  // Seven requests leave six lines: "ja" is not a boolean and is refused before systemctl is
  // called. The failing calls do appear, and the failing GET answers null for an unknown state.
  EXPECT_EQ(lies(notiz),
            "--user is-enabled kelvo-lernlauf.timer\n"
            "--user enable --now kelvo-lernlauf.timer\n"
            "--user is-enabled kelvo-lernlauf.timer\n"
            "--user disable --now kelvo-lernlauf.timer\n"
            "--user enable --now kelvo-lernlauf.timer\n"
            "--user is-enabled kelvo-lernlauf.timer\n");
}

}  // namespace
