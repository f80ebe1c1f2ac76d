// A DJ program that only this test binary knows, registered with one line,
// reaches the locator, the settings, the start line, /setup/status,
// /setup/setpfad, the live choice and the upload without any change
// elsewhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/zeit.h"
#include "keys/schluessel.h"
#include "konfig/konfig.h"
#include "konfig/programm.h"
#include "quellen/programme.h"
#include "service/backend.h"
#include "sync/upload.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// "Testdeck": its library is the folder Testdeck in the home folder; its
// history is verlauf.txt there, one played title a line:
// "<unix seconds>|<artist>|<title>".
struct Gespielt {
  // In microseconds, whereas the file holds seconds.
  Mikros start;
  std::string artist, title;
};

// Reads the file anew on each call, in the order of its lines, so the last element is the newest
// title. An empty file gives an empty list; a missing one throws, as does a line that does not
// begin with a number, because stoll cannot convert it.
std::vector<Gespielt> verlauf(const std::string& ordner) {
  std::ifstream in(fs::path(ordner) / "verlauf.txt");
  if (!in) throw std::runtime_error("verlauf.txt fehlt");
  std::vector<Gespielt> v;
  for (std::string zeile; std::getline(in, zeile);) {
    std::istringstream s(zeile);
    std::string sek, artist, title;
    std::getline(s, sek, '|');
    std::getline(s, artist, '|');
    // Reads up to the end of the line, so a title may contain the separator, while an artist may
    // not.
    std::getline(s, title);
    v.push_back({std::stoll(sek) * 1000000, artist, title});
  }
  return v;
}

// Describes the program completely in one value: names for the settings, texts for the setup page,
// and functions that find the library, read the live title and deliver the history. The functions
// capture nothing and receive the folder on each call, so a path changed later takes effect
// without a new registration.
konfig::DjProgramm testdeck() {
  konfig::DjProgramm p;
  p.id = "testdeck";
  p.name = "Testdeck";
  p.variable = "TESTDECK_DIR";
  p.conf_schluessel = "testdeck_ordner";
  p.ordner = true;
  // Looks in the given home folder only. The variable and the configuration key are merely named
  // above; applying them is left to the locator.
  p.finde = [](const konfig::Suchorte& o) -> std::optional<std::string> {
    const fs::path ordner = fs::path(o.heim) / "Testdeck";
    return fs::is_directory(ordner) ? std::optional(ordner.string()) : std::nullopt;
  };
  // Gives the usual path whether or not the folder exists, unlike finde.
  p.standard = [](const std::string& heim) { return heim + "/Testdeck"; };
  p.einrichtung = {"Pfad des Testdeck-Ordners", "Testdeck-Ordner wählen …",
                   "für Testdeck den Ordner **Testdeck**", ""};
  // The last line of the history counts as the current title. The set of played titles uses
  // normalised keys, so a title played twice appears in it once.
  p.live = [](const std::string& ordner, const konfig::Hosts&) -> std::optional<konfig::Livestand> {
    const auto v = verlauf(ordner);
    if (v.empty()) return std::nullopt;
    konfig::Livestand l;
    l.quelle = "testdeck";
    l.artist = v.back().artist;
    l.title = v.back().title;
    l.start = v.back().start;
    for (const Gespielt& g : v) l.gespielt.insert(keys::nkey(g.artist, g.title));
    return l;
  };
  // Hands over the whole history as one session. Positions start at 1 because the counter is
  // raised before it is used.
  p.sessions = [](const std::string& ordner, const std::function<void(Json)>& nimm) {
    Json tracks = Json::array();
    int nr = 0;
    for (const Gespielt& g : verlauf(ordner))
      tracks.push_back(Json{{"position", ++nr},
                            {"played_at", utc_text(g.start)},
                            {"artist", g.artist},
                            {"title", g.title}});
    nimm(Json{{"source", "testdeck"},
              {"source_uuid", "testdeck-1"},
              {"started_at", nullptr},
              {"ended_at", nullptr},
              {"tracks", std::move(tracks)}});
  };
  return p;
}

// The one registration line.
const bool registriert = (quellen::registriere(testdeck()), true);

// Gives each test a temporary root with a home folder of its own. The environment belongs to the
// whole process, so it has to be set here, before the test body reads the settings or creates the
// backend.
class Umgebung : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registriert);
    // mkdtemp replaces the X characters in place, so the pattern needs a writable string.
    std::string muster = (fs::temp_directory_path() / "programm_register.XXXXXX").string();
    wurzel_ = ::mkdtemp(muster.data());
    heim_ = wurzel_ / "heim";
    fs::create_directories(heim_ / "Testdeck");
    // The second title began only a minute ago, so it can count as the one playing now; the first
    // is four minutes older.
    const auto jetzt = jetzt_mikros() / 1000000;
    std::ofstream(heim_ / "Testdeck" / "verlauf.txt") << jetzt - 300 << "|Erste|Eins\n"
                                                      << jetzt - 60 << "|Zweite|Zwei\n";
    // Only this test's home folder, database and configuration.
    for (const char* v : {"SERATO_DIR", "DJAY_DB", "MIXXX_DB", "TESTDECK_DIR", "RIROVIZOVA_URL"})
      ::unsetenv(v);
    ::setenv("HOME", heim_.c_str(), 1);
    ::setenv("KELVO_DB", (wurzel_ / "lern.db").c_str(), 1);
    ::setenv("RIROVIZOVA_CONF", (wurzel_ / "rirovizova.conf").c_str(), 1);
  }
  void TearDown() override {
    // With the error code a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(wurzel_, ec);
  }
  fs::path wurzel_, heim_;
};

// Derives the parameters from the target itself, so a query in the target reaches the route
// without a running HTTP server.
service::Anfrage anfrage(const std::string& methode, const std::string& ziel, Json body = {}) {
  service::Anfrage a;
  a.methode = methode;
  a.ziel = ziel;
  a.param = service::Parameter::aus_ziel(ziel);
  a.body = std::move(body);
  return a;
}

TEST_F(Umgebung, ATestOnlyProgramAppearsWhereProgramsAreListed) {
  const std::string ordner = (heim_ / "Testdeck").string();

  // The locator and the settings, with the program's override variable.
  const konfig::Einstellungen e = quellen::einstellungen();
  EXPECT_EQ(e.bibliotheken.gefunden("testdeck"), ordner);
  EXPECT_EQ(quellen::fundzeile(e.bibliotheken),
            "DJ-Programme: Testdeck gefunden \u00b7 nicht gefunden: djay, Serato, Mixxx");
  const fs::path anderer = wurzel_ / "anderer";
  fs::create_directories(anderer);
  ::setenv("TESTDECK_DIR", anderer.c_str(), 1);
  // The settings are read afresh on each call, so the variable outranks the folder in the home
  // folder at once. It is removed again before the backend starts, which must find the original
  // folder with its history.
  EXPECT_EQ(quellen::einstellungen().bibliotheken.gefunden("testdeck"), anderer.string());
  ::unsetenv("TESTDECK_DIR");

  // The service: its setup status with the program's row, the found
  // programs for the waiting text, the live title.
  service::Backend b({.port = 0, .eigenes_programm = true, .hier = ""});
  b.lade();
  const Json status = Json::parse(b.routen().beantworte(anfrage("GET", "/setup/status")).body);
  // A program that was found appears under its id with its path, one that was not found with null.
  EXPECT_EQ(status["testdeck"], ordner);
  EXPECT_EQ(status["djay"], nullptr);
  // The registered program is expected behind the built-in ones, hence the last row.
  const Json& zeile = status["programme"].back();
  EXPECT_EQ(zeile["id"], "testdeck");
  EXPECT_EQ(zeile["name"], "Testdeck");
  EXPECT_EQ(zeile["pfad"], ordner);
  EXPECT_EQ(zeile["waehlen"], "Testdeck-Ordner wählen …");
  EXPECT_EQ(Json::parse(b.routen().beantworte(anfrage("GET", "/programme")).body)["gefunden"],
            Json::array({"Testdeck"}));
  const Json jetzt = Json::parse(b.routen().beantworte(anfrage("GET", "/jetzt")).body);
  EXPECT_EQ(jetzt["quelle"], "testdeck") << jetzt.dump();
  EXPECT_EQ(jetzt["titel"]["title"], "Zwei") << jetzt.dump();

  // The upload collects its evenings.
  const Json sessions = sync::sammle(*b.zustand().orte.holen(), std::nullopt);
  // Two history lines, but one session, as the program delivers them.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["source"], "testdeck");
  EXPECT_EQ(sessions[0]["tracks"].size(), 2u);

  // A path set on the setup page goes to the program's configuration key.
  const Json gesetzt = Json::parse(
      b.routen()
          .beantworte(anfrage("POST", "/setup/setpfad", {{"testdeck", anderer.string()}}))
          .body);
  EXPECT_EQ(gesetzt["ok"], true);
  // Read back from the file, which shows that the path was saved under the key the program named.
  EXPECT_EQ(konfig::lade_conf((wurzel_ / "rirovizova.conf").string())
                .wert("bibliothek", "testdeck_ordner"),
            anderer.string());
  // The running backend has to take over the new path as well, without a restart.
  EXPECT_EQ(b.zustand().orte.holen()->gefunden("testdeck"), anderer.string());
}

}  // namespace
}  // namespace kelvo
