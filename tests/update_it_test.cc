// The self-update end to end: the real app against the back office verdano,
// with bundles built and signed here from the real service library and
// published with the operator command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "konfig/konfig.h"
#include "tests/support/prozess.h"
#include "tests/support/verdano_test.h"

namespace fs = std::filesystem;

namespace kelvo {
namespace {

using testing::befehl;
using testing::Prozess;
using testing::TempOrdner;

const std::string BIN = KELVO_BIN_DIR;

std::string lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SelbstUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(heim / "bundles");
    oeffentlich = befehl(BIN + "/code_bundle --neuer-schluessel " + heim / "privat.key");
    ASSERT_EQ(oeffentlich.size(), 64u);
    buero = std::make_unique<testing::Verdano>(testing::VerdanoStart{
        .konten = {{"dj", "dj-passwort", "DJ"}}, .code_schluessel = oeffentlich});
    url = buero->url();
    const std::string token = buero->anmelden("dj", "dj-passwort");
    std::ofstream(heim / "r.conf") << "[verdano]\ntoken = " << token << "\nurl = " << url << "\n";
  }

  // Builds a bundle whose setup page carries `marke`, with the real service
  // library or a stand-in of the given kind as its main file, and publishes
  // it; the version the back office serves.
  std::string bundle(const std::string& marke, const std::string& hauptdatei) {
    TempOrdner o;
    fs::copy_file(hauptdatei, o / "kelvo_backend.so");
    std::string seite = lies(BIN + "/resources/sync.html");
    seite.replace(seite.find("<main>"), 6, "<main><p id=\"marke\">" + marke + "</p>");
    std::ofstream(o / "sync.html") << seite;
    fs::copy_file(BIN + "/resources/rirovizova_app.html", o / "rirovizova_app.html");
    fs::copy_file(BIN + "/resources/ravarivuva-logo.png", o / "ravarivuva-logo.png");
    const std::string ziel = heim / ("bundles/" + marke + ".zip");
    const std::string gebaut =
        befehl(BIN + "/code_bundle '" + heim / "privat.key" + "' '" + o.pfad() + "' '" + ziel +
               "' 0.1." + std::to_string(++nummer));
    const std::string version = buero->bundle_veroeffentlichen(ziel);
    EXPECT_EQ(version, gebaut);
    return version;
  }

  int nummer = 0;  // each bundle newer than the one before

  std::map<std::string, std::string> env(int port) {
    return {{"HOME", heim.pfad()},
            {"RIROVIZOVA_CONF", heim / "r.conf"},
            {"KELVO_CODE_KEY", oeffentlich},
            {"KELVO_CODE_BEREIT", ""},
            {"KELVO_PORT", std::to_string(port)},
            {"WAYLAND_DISPLAY", ""},
            {"DISPLAY", anzeige},
            {"XDG_RUNTIME_DIR", heim.pfad()},
            {"SERATO_DIR", ""},
            {"DJAY_DB", ""}};
  }
  std::string daten(const std::string& name) { return heim / (".config/rirovizova/" + name); }
  std::optional<std::string> conf(const char* k) {
    return konfig::lies_konfig(lies(heim / "r.conf")).gesetzt("app", k);
  }

  TempOrdner heim;
  std::unique_ptr<testing::Verdano> buero;
  std::string url, oeffentlich, anzeige;
};

TEST_F(SelbstUpdate, AppShowsThePageOfTheNewBundleInItsWindow) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (befehl(std::string("command -v ") + p).empty()) GTEST_SKIP() << p << " fehlt";
  testing::VirtuelleAnzeige x;
  ASSERT_FALSE(x.anzeige().empty());
  const std::string nr = x.anzeige().substr(1);
  anzeige = ":" + nr;

  const std::string version = bundle("Neues Paket", BIN + "/kelvo_backend.so");
  ASSERT_EQ(version.size(), 32u);
  const int port = testing::freier_port();
  Prozess app(BIN + "/kelvo-dovar", {}, env(port));
  ASSERT_TRUE(app.warte_auf_port(port, 60)) << app.fehler();
  std::string body;
  EXPECT_EQ(testing::http_anfrage(port, "GET", "/", {}, "", &body), 200);
  EXPECT_NE(body.find("Neues Paket"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(daten("code")));
  EXPECT_EQ(conf("code_version"), version);
  // The service came up: the latch is disarmed.
  for (int i = 0; i < 200 && fs::exists(daten("code.pruefe")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(daten("code.pruefe"))) << app.fehler() << app.ausgabe();

  const std::string e = "DISPLAY=" + anzeige + " ";
  std::string fenster;
  for (int i = 0; i < 150 && fenster.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fenster = befehl(e + "xdotool search --name '^Kelvo Dovar$' 2>/dev/null | head -n 1");
  }
  ASSERT_FALSE(fenster.empty());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  befehl(e + "import -window root " + BIN + "/../update-neues-paket.png");
  befehl(e + BIN + "/fenster_schliessen " + fenster);
  EXPECT_EQ(app.warte(20), 0) << app.fehler();
}

TEST_F(SelbstUpdate, BundleDyingBeforeBindIsDroppedAndNeverFetchedAgain) {
  const std::string version = bundle("Kaputt", BIN + "/bundle_lib_4.so");
  ASSERT_EQ(version.size(), 32u);
  {
    // The bundle passes every check but its service dies at start.
    const int port = testing::freier_port();
    Prozess app(BIN + "/kelvo-dovar", {}, env(port));
    EXPECT_NE(app.warte(60), 0);
    EXPECT_TRUE(fs::exists(daten("code.pruefe")));
    EXPECT_EQ(conf("code_version"), version);
  }
  for (int start = 0; start < 2; ++start) {
    // The next start drops it and runs the delivered logic; the one after
    // does not fetch the bad version again.
    const int port = testing::freier_port();
    Prozess app(BIN + "/kelvo-dovar", {}, env(port));
    ASSERT_TRUE(app.warte_auf_port(port, 60)) << app.fehler();
    std::string body;
    EXPECT_EQ(testing::http_anfrage(port, "GET", "/", {}, "", &body), 200);
    EXPECT_EQ(body.find("Kaputt"), std::string::npos);
    EXPECT_NE(body.find("einrichten"), std::string::npos);
    EXPECT_FALSE(fs::exists(daten("code")));
    EXPECT_EQ(conf("bad_version"), version);
    EXPECT_EQ(conf("code_version"), std::nullopt);
    app.beende(9);
  }
}

}  // namespace
}  // namespace kelvo
