// The real app in a real window under Xvfb: it opens on the setup page at
// its fixed size, and closing the window ends the process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/prozess.h"

namespace kelvo {
namespace {

using testing::befehl;
using testing::Prozess;
using testing::TempOrdner;

bool vorhanden(const std::string& prog) { return !befehl("command -v " + prog).empty(); }

TEST(Fenster, OpensOnSetupPageAndClosingEndsTheProcess) {
  for (const char* p : {"Xvfb", "xdotool", "import", "convert"})
    if (!vorhanden(p)) GTEST_SKIP() << p << " fehlt";
  const std::string bin = KELVO_BIN_DIR;
  if (!std::filesystem::exists(bin + "/libkelvo_fenster_gtk.so"))
    GTEST_SKIP() << "kein Fenstermodul";

  TempOrdner heim;
  testing::VirtuelleAnzeige x;
  ASSERT_FALSE(x.anzeige().empty());
  const std::string nr = x.anzeige().substr(1);
  const std::string anzeige = ":" + nr;

  const int port = testing::freier_port();
  Prozess app(bin + "/kelvo-dovar", {},
              {{"DISPLAY", anzeige},
               {"WAYLAND_DISPLAY", ""},
               {"HOME", heim.pfad()},
               {"KELVO_PORT", std::to_string(port)},
               {"RIROVIZOVA_CONF", heim / "r.conf"},
               {"XDG_RUNTIME_DIR", heim.pfad()},
               {"SERATO_DIR", ""},
               {"DJAY_DB", ""}});
  ASSERT_TRUE(app.warte_auf_port(port, 60)) << app.fehler();

  const std::string env = "DISPLAY=" + anzeige + " ";
  std::string fenster;
  for (int i = 0; i < 150 && fenster.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fenster = befehl(env + "xdotool search --name '^Kelvo Dovar$' 2>/dev/null | head -n 1");
  }
  ASSERT_FALSE(fenster.empty()) << app.fehler();
  EXPECT_NE(befehl(env + "xdotool getwindowgeometry " + fenster).find("460x760"),
            std::string::npos);

  // The page has rendered once the screenshot is no longer one flat colour.
  const std::string bild = bin + "/../fenster-setup.png";
  double streuung = 0;
  for (int i = 0; i < 60 && streuung < 0.05; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    befehl(env + "import -window root " + bild);
    streuung = std::atof(
        befehl("convert " + bild + " -crop 460x760+0+0 -format '%[fx:standard_deviation]' info:")
            .c_str());
  }
  EXPECT_GE(streuung, 0.05) << "leerer Bildschirm: " << bild;

  befehl(env + bin + "/fenster_schliessen " + fenster);
  EXPECT_EQ(app.warte(20), 0) << app.fehler();
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

TEST(Fenster, MissingWebViewGivesInstallHint) {
  // The app beside a folder without its window module, as on a machine
  // without WebKitGTK: the hint on standard error and exit status 1, before
  // anything else happens.
  testing::TempOrdner ordner;
  const std::string kopie = ordner / "kelvo-dovar";
  std::filesystem::copy_file(std::string(KELVO_BIN_DIR) + "/kelvo-dovar", kopie);
  std::filesystem::permissions(kopie, std::filesystem::perms::owner_all);
  testing::Prozess app(kopie, {}, {{"HOME", ordner.pfad()}, {"DISPLAY", ""}});
  EXPECT_EQ(app.warte(30), 1);
  EXPECT_NE(app.fehler().find("apt-get install libwebkit2gtk-4.1-0"), std::string::npos)
      << app.fehler();
  EXPECT_FALSE(std::filesystem::exists(ordner / ".config"));  // nothing prepared
}

TEST(Fenster, WithoutDisplayServesAlone) {
  testing::TempOrdner heim;
  const int port = testing::freier_port();
  testing::Prozess app(std::string(KELVO_BIN_DIR) + "/kelvo-dovar", {},
                       {{"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""},
                        {"HOME", heim.pfad()},
                        {"KELVO_PORT", std::to_string(port)},
                        {"RIROVIZOVA_CONF", heim / "r.conf"}});
  ASSERT_TRUE(app.warte_auf_port(port, 60)) << app.fehler();
  std::string body;
  EXPECT_EQ(testing::http_anfrage(port, "GET", "/status", {}, "", &body), 200);
  for (int i = 0; i < 100 && app.fehler().find("ohne Fenster") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(app.fehler().find("http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos)
      << app.fehler();
  // The template database was copied into the data folder.
  EXPECT_TRUE(std::filesystem::exists(heim / ".config/rirovizova/kelvo_spielhistorie.db"));
  EXPECT_NE(app.beende(2), -1);
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// The script bridge in the real window: a page calls
// window.kelvo.waehleOrdner(), the native folder chooser opens, the DJ
// cancels it, and the page receives null. The page is served by a stand-in
// on the app's port, which also shows that a window opens on whatever
// answers there when the port is taken.
TEST(Fenster, CancelledFolderChooserGivesNull) {
  for (const char* p : {"Xvfb", "xdotool"})
    if (befehl(std::string("command -v ") + p).empty()) GTEST_SKIP() << p << " fehlt";
  const std::string bin = KELVO_BIN_DIR;
  if (!std::filesystem::exists(bin + "/libkelvo_fenster_gtk.so"))
    GTEST_SKIP() << "kein Fenstermodul";
  if (!std::filesystem::exists(bin + "/fenster_schliessen"))
    GTEST_SKIP() << "fenster_schliessen fehlt";

  httplib::Server seite;
  std::mutex mu;
  std::string ergebnis;
  seite.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><title>t</title><script>"
        "addEventListener('load', async () => {"
        "  const p = await window.kelvo.waehleOrdner();"
        "  await fetch('/ergebnis?wert=' + encodeURIComponent(JSON.stringify(p)));"
        "});</script>",
        "text/html");
  });
  seite.Get("/ergebnis", [&](const httplib::Request& req, httplib::Response&) {
    std::lock_guard<std::mutex> l(mu);
    ergebnis = req.get_param_value("wert");
  });
  const int port = seite.bind_to_any_port("127.0.0.1");
  std::thread t([&] { seite.listen_after_bind(); });

  testing::TempOrdner heim;
  testing::VirtuelleAnzeige x;
  ASSERT_FALSE(x.anzeige().empty());
  const std::string nr = x.anzeige().substr(1);
  const std::string env = "DISPLAY=:" + nr + " ";
  testing::Prozess app(bin + "/kelvo-dovar", {},
                       {{"DISPLAY", ":" + nr},
                        {"WAYLAND_DISPLAY", ""},
                        {"HOME", heim.pfad()},
                        {"KELVO_PORT", std::to_string(port)},
                        {"RIROVIZOVA_CONF", heim / "r.conf"},
                        {"XDG_RUNTIME_DIR", heim.pfad()},
                        {"SERATO_DIR", ""},
                        {"DJAY_DB", ""}});
  std::string dialog;
  for (int i = 0; i < 150 && dialog.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dialog = befehl(env + "xdotool search --name '^Ordner waehlen$' 2>/dev/null | head -n 1");
  }
  ASSERT_FALSE(dialog.empty()) << app.fehler();
  // The DJ closes the chooser without choosing (as its close button does).
  befehl(env + bin + "/fenster_schliessen " + dialog);
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> l(mu);
      if (!ergebnis.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(ergebnis, "null");
  }
  // The app's own service could not bind the taken port and said so.
  EXPECT_NE(app.fehler().find("Backend-Fehler:"), std::string::npos) << app.fehler();
  app.beende(15);
  seite.stop();
  t.join();
}

}  // namespace
}  // namespace kelvo
