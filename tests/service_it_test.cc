// The service binary started on a free port with a temporary home, asked over
// loopback as the pages and a browser would ask it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "service/routen.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/musik_fake.h"
#include "tests/support/prozess.h"

namespace kelvo {
namespace {

using testing::http_anfrage;
using testing::Prozess;
using testing::TempOrdner;

class Dienst : public ::testing::Test {
 protected:
  void starte(bool mit_db = true, const std::map<std::string, std::string>& extra = {}) {
    if (mit_db) {
      auto db = store::Db::schreiben(heim / "k.db", store::BUSY_STANDARD);
      for (auto t : store::alle_tabellen()) store::lege_an(db, t);
      db.exec(
          "INSERT INTO dj_track_features VALUES ('a|b', 120.0, 1, 'A', 'B', 'House', 'edm', NULL),"
          "('c|d', NULL, NULL, 'C', 'D', NULL, NULL, NULL)");
    }
    port = testing::freier_port();
    std::map<std::string, std::string> umgebung{
        {"HOME", heim.pfad()},
        {"KELVO_DB", heim / "k.db"},
        {"RIROVIZOVA_CONF", heim / "r.conf"},
        {"KELVO_RESSOURCEN", std::string(KELVO_BIN_DIR) + "/resources"},
        {"SERATO_DIR", ""},
        {"DJAY_DB", ""},
        {"LASTFM_KEY", ""}};
    for (const auto& [k, v] : extra) umgebung[k] = v;
    p = std::make_unique<Prozess>(std::string(KELVO_BIN_DIR) + "/backend",
                                  std::vector<std::string>{std::to_string(port)}, umgebung);
    ASSERT_TRUE(p->warte_auf_port(port)) << p->fehler();
  }
  int get(const std::string& ziel, std::string* body = nullptr,
          std::map<std::string, std::string> kopf = {}) {
    return http_anfrage(port, "GET", ziel, kopf, "", body);
  }
  int post(const std::string& ziel, const std::string& daten, std::string* body = nullptr,
           std::map<std::string, std::string> kopf = {}) {
    kopf.emplace("Content-Type", "application/json");
    return http_anfrage(port, "POST", ziel, kopf, daten, body);
  }

  TempOrdner heim;
  int port = 0;
  std::unique_ptr<Prozess> p;
};

TEST_F(Dienst, StartLineStatusAndFolders) {
  starte();
  std::string body;
  EXPECT_EQ(get("/status", &body), 200);
  EXPECT_EQ(Json::parse(body), Json::parse(R"({"ok":true,"gedaechtnis":0,"bibliothek":1})"));
  // A longer path reaches the route it begins with.
  EXPECT_EQ(get("/statusx"), 200);
  EXPECT_EQ(get("/programme", &body), 200);
  EXPECT_EQ(Json::parse(body), Json::parse(R"({"ok":true,"gefunden":[]})"));
  EXPECT_EQ(get("/ordner/hinzu", &body), 200);
  auto o = Json::parse(body);
  EXPECT_EQ(o["ok"], true);
  EXPECT_EQ(o["titel"], 1);
  EXPECT_EQ(o["eigene"], Json::array());
  // One row per registered DJ program for the library card, none found here.
  ASSERT_EQ(o["programme"].size(), 3u);
  EXPECT_EQ(o["programme"][2], (Json{{"id", "mixxx"}, {"name", "Mixxx"}, {"pfad", ""}}));
  EXPECT_EQ(p->beende(2), 0) << p->fehler();  // Ctrl+C
  EXPECT_NE(p->ausgabe().find("Kelvo Backend :" + std::to_string(port) +
                              "  Gedaechtnis 0 \u00b7 Bibliothek 1"),
            std::string::npos)
      << p->ausgabe();
  EXPECT_NE(p->ausgabe().find("\nBackend beendet."), std::string::npos);
  // No DJ program in this home folder: one line says so, and none of them is
  // read (no error lines of databases that are not there).
  EXPECT_NE(p->ausgabe().find("DJ-Programme: keines gefunden (djay, Serato, Mixxx)\n"),
            std::string::npos)
      << p->ausgabe();
  EXPECT_EQ(p->fehler().find("unable to open"), std::string::npos) << p->fehler();
  EXPECT_EQ(p->fehler().find("uebersprungen"), std::string::npos) << p->fehler();
}

// Ctrl+C while the service is still loading (its first error lines are
// out) ends it too, serving or not.
TEST_F(Dienst, CtrlCWhileLoadingEndsTheService) {
  auto db = store::Db::schreiben(heim / "k.db", store::BUSY_STANDARD);
  for (auto t : store::alle_tabellen()) store::lege_an(db, t);
  Prozess q(std::string(KELVO_BIN_DIR) + "/backend", {std::to_string(testing::freier_port())},
            {{"HOME", heim.pfad()},
             {"KELVO_DB", heim / "k.db"},
             {"RIROVIZOVA_CONF", heim / "r.conf"},
             {"KELVO_RESSOURCEN", std::string(KELVO_BIN_DIR) + "/resources"},
             {"LASTFM_KEY", ""}});
  for (int i = 0; i < 500 && q.fehler().empty() && q.laeuft(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(q.beende(2, 10), 0) << q.fehler();
  EXPECT_NE(q.ausgabe().find("Backend beendet."), std::string::npos);
}

TEST_F(Dienst, AnswersHeadersAnd404s) {
  starte();
  std::string body, kopf;
  EXPECT_EQ(http_anfrage(port, "GET", "/nirgends", {}, "", &body, &kopf), 404);
  EXPECT_EQ(body, "nicht gefunden");
  EXPECT_NE(kopf.find("Content-Type: application/json; charset=utf-8"), std::string::npos) << kopf;
  EXPECT_NE(kopf.find("Date: "), std::string::npos);
  EXPECT_EQ(post("/nirgends", "{}", &body), 404);
  EXPECT_EQ(body, "nicht gefunden");
  EXPECT_EQ(get("/index.htm"), 404);
  EXPECT_EQ(http_anfrage(port, "PUT", "/status", {}, ""), 501);
  EXPECT_EQ(http_anfrage(port, "GET", "/logo.png", {}, "", &body, &kopf), 200);
  EXPECT_NE(kopf.find("Content-Type: image/png; charset=utf-8"), std::string::npos);
  EXPECT_EQ(body.substr(1, 3), "PNG");
  // A bad Content-Length is refused instead of being read as no body.
  EXPECT_EQ(post("/setup/fertig", "", nullptr, {{"Content-Length", "zwei"}}), 400);
  // Without djay or Serato the now-playing route waits.
  EXPECT_EQ(get("/jetzt?genre=afro,,rap", &body), 200);
  EXPECT_EQ(Json::parse(body)["warten"], true);
}

TEST_F(Dienst, StartPageBeforeAndAfterSetup) {
  starte();
  std::string body;
  EXPECT_EQ(get("/", &body), 200);
  EXPECT_NE(body.find("einrichten"), std::string::npos);  // the setup page
  EXPECT_EQ(get("/index.html?x=1", &body), 200);
  // Finished setup alone is not enough: a token must be stored too.
  EXPECT_EQ(post("/setup/fertig", "", &body), 200);
  EXPECT_EQ(Json::parse(body), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(get("/", &body), 200);
  EXPECT_NE(body.find("einrichten"), std::string::npos);
  std::ofstream(heim / "r.conf") << "[verdano]\ntoken = abc\n\n[app]\nsetup_done = 1\n";
  EXPECT_EQ(get("/", &body), 200);
  EXPECT_NE(body.find("Jetzt l\u00e4uft"), std::string::npos);
  std::ofstream(heim / "r.conf") << "[verdano]\ntoken = abc\n";
  EXPECT_EQ(get("/", &body), 200);
  EXPECT_NE(body.find("einrichten"), std::string::npos);
}

TEST_F(Dienst, RefusesForeignHostsAndSites) {
  starte();
  std::string body;
  EXPECT_EQ(get("/status", &body, {{"Host", "evil.example:" + std::to_string(port)}}), 403);
  EXPECT_EQ(get("/status", nullptr, {{"Host", "localhost:" + std::to_string(port)}}), 200);
  const std::map<std::string, std::string> fremd = {{"Origin", "https://evil.example"}};
  EXPECT_EQ(post("/setup/fertig", "", nullptr, fremd), 403);
  EXPECT_EQ(get("/katalog_neu", nullptr, fremd), 403);
  EXPECT_EQ(get("/partyplan_export?id=7", nullptr, {{"Sec-Fetch-Site", "cross-site"}}), 403);
  // Reading routes stay open to plain GETs; the program's own pages pass.
  EXPECT_EQ(get("/partyplan?id=7", nullptr, fremd), 200);
  EXPECT_EQ(post("/setup/fertig", "", nullptr,
                 {{"Origin", "http://127.0.0.1:" + std::to_string(port)},
                  {"Sec-Fetch-Site", "same-origin"}}),
            200);
}

TEST_F(Dienst, StartsWithEmptyLibraryWithoutDatabase) {
  starte(false);
  std::string body;
  EXPECT_EQ(get("/status", &body), 200);
  EXPECT_EQ(Json::parse(body)["bibliothek"], 0);
  p->beende();
  EXPECT_NE(p->fehler().find("Bibliothek leer gestartet"), std::string::npos) << p->fehler();
}

TEST(DienstAllein, RefusesNonNumericPortAndTakenPort) {
  TempOrdner heim;
  Prozess falsch(std::string(KELVO_BIN_DIR) + "/backend", {"abc"},
                 {{"HOME", heim.pfad()}, {"RIROVIZOVA_CONF", heim / "r.conf"}});
  EXPECT_NE(falsch.warte(), 0);
  int port = testing::freier_port();
  std::map<std::string, std::string> env = {
      {"HOME", heim.pfad()}, {"KELVO_DB", heim / "k.db"}, {"RIROVIZOVA_CONF", heim / "r.conf"}};
  Prozess erster(std::string(KELVO_BIN_DIR) + "/backend", {std::to_string(port)}, env);
  ASSERT_TRUE(erster.warte_auf_port(port));
  Prozess zweiter(std::string(KELVO_BIN_DIR) + "/backend", {std::to_string(port)}, env);
  EXPECT_EQ(zweiter.warte(), 1);
  EXPECT_NE(zweiter.fehler().find("Backend-Fehler:"), std::string::npos);
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

TEST_F(Dienst, OwnFoldersAddScanAndRemove) {
  starte();
  std::string body;
  const std::string ordner = heim / "Musik";
  std::filesystem::create_directories(ordner);
  std::ofstream(heim / "datei.txt") << "x";
  EXPECT_EQ(post("/ordner/hinzu", "{\"pfad\":\"" + heim / "datei.txt" + "\"}", &body), 200);
  EXPECT_EQ(Json::parse(body), Json::parse(R"({"ok":false,"fehler":"Ordner nicht gefunden."})"));
  EXPECT_EQ(post("/ordner/hinzu", "{}", &body), 200);
  EXPECT_EQ(Json::parse(body)["fehler"], "Ordner nicht gefunden.");
  // Added twice (once with blanks around it): listed once.
  for (const std::string& p : {ordner, "  " + ordner + " "}) {
    EXPECT_EQ(post("/ordner/hinzu", "{\"pfad\":\"" + p + "\"}", &body), 200);
    auto j = Json::parse(body);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["geprueft"], 0);
    EXPECT_EQ(j["titel"], 1);
    EXPECT_EQ(j["eigene"], Json::array({ordner}));
  }
  EXPECT_EQ(get("/ordner", &body), 200);
  EXPECT_EQ(Json::parse(body)["eigene"], Json::array({ordner}));
  EXPECT_EQ(post("/ordner/weg", "{\"pfad\":\"" + ordner + "\"}", &body), 200);
  EXPECT_EQ(Json::parse(body), Json::parse(R"({"ok":true,"eigene":[]})"));
  // A body that is JSON but no object answers with the error's text.
  EXPECT_EQ(post("/ordner/weg", "[1]", &body), 200);
  EXPECT_EQ(Json::parse(body)["ok"], false);
}

TEST_F(Dienst, PipesDevicesAndOverlongValuesNeverLockTheService) {
  // Pipes named like a song and like a Serato session, links to devices, in
  // an own folder stored before the start: the start and the folder scan go
  // through.
  namespace fs = std::filesystem;
  const std::string musik = heim / "Musik";
  const std::string sessions = heim / "_Serato_/History/Sessions";
  fs::create_directories(musik);
  fs::create_directories(sessions);
  ASSERT_EQ(::mkfifo((musik + "/B - song.mp3").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", musik + "/Z - null.mp3");
  fs::create_symlink("/dev/null", musik + "/G - geraet.mp3");
  ASSERT_EQ(::mkfifo((sessions + "/9999.session").c_str(), 0600), 0);
  std::ofstream(heim / "r.conf") << "[bibliothek]\nextra_ordner = " << musik << "\n";
  starte(true, {{"SERATO_DIR", heim / "_Serato_"}});
  std::string body;
  EXPECT_EQ(post("/ordner/hinzu", Json{{"pfad", musik}}.dump(), &body), 200);
  EXPECT_EQ(Json::parse(body)["geprueft"], 0) << body;
  // No transaction was left open: the learned database takes the next write.
  EXPECT_EQ(post("/ordner/hinzu", Json{{"pfad", musik}}.dump(), &body), 200);
  EXPECT_EQ(Json::parse(body)["ok"], true) << body;

  // What the configuration could not read back is refused at once, and the
  // setup keeps working.
  fs::create_directories(heim / "nl\nsub");
  const std::vector<std::pair<std::string, Json>> abgelehnt = {
      {"/setup/setpfad", Json{{"serato", std::string(64 * 1024, 'p')}}},
      {"/setup/setpfad", Json{{"djay", "/a\n/b"}}},
      {"/ordner/hinzu", Json{{"pfad", heim / "nl\nsub"}}},
  };
  for (const auto& [ziel, daten] : abgelehnt) {
    EXPECT_EQ(post(ziel, daten.dump(), &body), 200);
    EXPECT_EQ(Json::parse(body)["ok"], false) << ziel << " " << body.substr(0, 200);
  }
  EXPECT_EQ(get("/setup/status", &body), 200);
  EXPECT_TRUE(Json::parse(body).contains("angemeldet")) << body;
  EXPECT_EQ(post("/setup/setpfad", Json{{"serato", heim / "_Serato_"}}.dump(), &body), 200);
  EXPECT_EQ(Json::parse(body)["ok"], true) << body;
  EXPECT_EQ(get("/ordner", &body), 200);
  EXPECT_EQ(Json::parse(body)["eigene"], Json::array({musik}));
}

// Everything in the learned database, as text.
std::string inhalt(const std::string& db_pfad) {
  auto db = store::Db::lesen(db_pfad);
  std::string out;
  for (auto t : store::alle_tabellen()) {
    const std::string name(store::name(t));
    if (!db.hat_tabelle(name)) continue;
    auto st = db.prepare("SELECT * FROM " + name);
    out += "[" + name + "]";
    while (st.step())
      for (int i = 0; i < st.spalten(); ++i) out += st.text_oder_leer(i) + "|";
  }
  return out;
}

TEST_F(Dienst, NoGetRouteAskedByAnotherSiteChangesStateOrCallsOut) {
  testing::MusikFake fake;
  starte(true, {{"LASTFM_KEY", "schluessel"},
                {"KELVO_LASTFM_URL", fake.url()},
                {"KELVO_MUSICBRAINZ_URL", fake.url()},
                {"KELVO_DEEZER_URL", fake.url()},
                {"KELVO_ITUNES_URL", fake.url()},
                {"KELVO_SPOTIFY_OEMBED_URL", fake.url()},
                {"KELVO_SPOTIFY_TRACK_URL", fake.url()}});
  const std::string vorher = inhalt(heim / "k.db");
  for (const std::string& route : service::Routen::get_routen()) {
    const std::string ziel = route + "?artist=A&title=B&id=1&q=ab&name=x&region=afro";
    // As an image or a link on another site asks: no Origin, cross-site.
    std::string body;
    const int status = get(ziel, &body, {{"Sec-Fetch-Site", "cross-site"}});
    if (service::Routen::veraendert_zustand(route)) {
      EXPECT_EQ(status, 403) << route << " " << body;
    }
    EXPECT_EQ(fake.anzahl(), 0u) << route;
  }
  EXPECT_EQ(inhalt(heim / "k.db"), vorher);
  // The guard is the header, not the route: asked by the page itself the
  // online route does call out.
  std::string body;
  EXPECT_EQ(get("/online_fuer?artist=A&title=B", &body, {{"Sec-Fetch-Site", "same-origin"}}), 200);
  EXPECT_GT(fake.anzahl(), 0u) << body;
}

}  // namespace
}  // namespace kelvo
