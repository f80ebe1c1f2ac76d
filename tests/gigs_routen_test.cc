// The gig routes of the real service binary on a temporary learned database
// and home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::http_anfrage;
using testing::Prozess;
using testing::TempOrdner;

// Starts the real backend for each test on a prepared database and asks its gig routes over HTTP.
// The plan_json stored in event_kontext is the common source: the order list, the analysis, the
// party plan and the export are all checked against that one event. The export writes below the
// temporary home, where the test reads the files back, and a fake xdg-open leaves a file naming
// the folder it was given. Database, script and environment have to be in place before the process
// starts.
std::string lies(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GigRouten : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a service
  // that never opened its port.
  void SetUp() override {
    auto db = store::Db::schreiben(heim / "k.db", store::BUSY_STANDARD);
    for (auto t : store::alle_tabellen()) store::lege_an(db, t);
    // The rows name no columns, so the values must follow the table's column order. The third
    // value is the key index: 2 for Go comes back as 3B, 1 for Hello as 8A.
    db.exec(
        "INSERT INTO dj_track_features VALUES "
        "('linaberg|hello', 100.0, 1, 'Lina Berg', 'Hello', 'Pop', 'pop', NULL),"
        "('kai|go', 124.0, 2, 'Kai', 'Go', 'Pop', 'pop', NULL),"
        "('mo|slow', 96.0, 3, 'Mo', 'Slow', 'Soul', 'rnb', NULL)");
    db.exec("INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('kai|go', 1986, 250000)");
    // Event 1 has an empty kunde, so the name shown comes from the couple in its facts. Event 2
    // holds valid JSON that is an array and not an object, which the analysis, plan and export
    // must answer with an error.
    db.exec(
        "INSERT INTO event_kontext (event_id, datum, occasion, kunde, ort, kontakt, gaeste, "
        "ankunft, plan_json, geladen_am) VALUES "
        "(1, '2026-09-05', 'Hochzeit', '', 'Halle', 'Tel', 80, '17:00', '{"
        "\"facts\": {\"couple\": \"Anna & Ben\"}, \"styles\": [\"80er\", \"Charts\"],"
        "\"songs\": [{\"title\": \"Hello \u2013 Lina Berg\", \"note\": \"Einzug\"},"
        "            {\"title\": \"Unbekannt\", \"note\": \"\"}],"
        "\"timeline\": [{\"time\": \"18:00\", \"title\": \"Dinner\"},"
        "               {\"time\": \"20:00\", \"title\": \"Rede\"},"
        "               {\"time\": \"21:00\", \"title\": \"Party\"}]}', '2026-09-01 10:00:00'),"
        "(2, '2026-10-01', 'Club', 'Kai', NULL, NULL, NULL, NULL, '[1]', NULL)");
    // A fake file manager records what it was asked to open.
    fs::create_directories(heim / "bin");
    {
      // The script writes to a temporary name and then renames it, so a test that sees geoeffnet
      // finds the complete path in it.
      std::ofstream s(heim / "bin/xdg-open");
      s << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (heim / "geoeffnet.tmp") << "\"\nmv \""
        << (heim / "geoeffnet.tmp") << "\" \"" << (heim / "geoeffnet") << "\"\n";
    }
    ::chmod((heim / "bin/xdg-open").c_str(), 0755);

    port = testing::freier_port();
    // The bin folder stands first in PATH, so the service finds the fake xdg-open before an
    // installed one.
    p = std::make_unique<Prozess>(
        std::string(KELVO_BIN_DIR) + "/backend", std::vector<std::string>{std::to_string(port)},
        std::map<std::string, std::string>{
            {"HOME", heim.pfad()},
            {"KELVO_DB", heim / "k.db"},
            {"RIROVIZOVA_CONF", heim / "r.conf"},
            {"RIROVIZOVA_URL", "http://127.0.0.1:9"},
            {"KELVO_CODE_BEREIT", "1"},
            {"KELVO_RESSOURCEN", std::string(KELVO_BIN_DIR) + "/resources"},
            {"PATH", heim / "bin" + ":/usr/bin:/bin"},
            {"SERATO_DIR", ""},
            {"DJAY_DB", ""},
            {"LASTFM_KEY", ""}});
    ASSERT_TRUE(p->warte_auf_port(port)) << p->fehler();
  }
  // Refusals also arrive with status 200 and are told apart by "ok" in the body, so one helper
  // serves both outcomes. It uses EXPECT because GoogleTest's ASSERT cannot be used in a function
  // that returns a value.
  Json get(const std::string& ziel) {
    std::string body;
    EXPECT_EQ(http_anfrage(port, "GET", ziel, {}, "", &body), 200) << ziel;
    return Json::parse(body);
  }

  // Members are destroyed in reverse order, so the process object goes before the folder its child
  // works in.
  TempOrdner heim;
  int port = 0;
  std::unique_ptr<Prozess> p;
};

TEST_F(GigRouten, ListAnalysisPlanAndExport) {
  // The later date comes first, although event 1 was inserted first.
  EXPECT_EQ(get("/auftraege"), Json::parse(R"J({"ok":true,"auftraege":[
      {"id":2,"datum":"2026-10-01","occasion":"Club","kunde":"Kai","gaeste":null,"geladen":null},
      {"id":1,"datum":"2026-09-05","occasion":"Hochzeit","kunde":"Anna & Ben","gaeste":80,
       "geladen":"2026-09-01 10:00:00"}]})J"));

  const Json a = get("/auftrag?id=1");
  ASSERT_EQ(a["ok"], true) << a.dump();
  EXPECT_EQ(a["kunde"], "Anna & Ben");
  EXPECT_EQ(a["kontakt"], "Tel");
  EXPECT_EQ(a["mustplays"][0]["treffer"], Json::parse(R"J({"artist":"Lina Berg","title":"Hello",
      "bpm":100,"key":"8A","such":"Lina Berg Hello"})J"));
  EXPECT_EQ(a["mustplays"][1]["gefunden"], false);
  ASSERT_EQ(a["phasen"].size(), 3u);
  // The analysis reads calmness from playlist and detail only, so a phase
  // titled Dinner takes pop from the styles; Hello is a found wish.
  ASSERT_EQ(a["phasen"][0]["tracks"].size(), 1u);
  EXPECT_EQ(a["phasen"][0]["tracks"][0], Json::parse(R"J({"artist":"Kai","title":"Go",
      "such":"Kai Go","bpm":124,"key":"3B","genre":"Pop","fam":"pop","jahr":1986,"hit":"hit"})J"));
  EXPECT_EQ(a["phasen"][1]["musik"], false);
  // Go already stands in the first phase, so nothing is left for Party.
  EXPECT_EQ(a["phasen"][2]["tracks"], Json::array());

  // An id that is not a number gets the same kind of answer as an event that was never loaded.
  EXPECT_EQ(get("/auftrag?id=abc"), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen \u2013 erst vorbereiten."})J"));
  const Json kaputt = get("/auftrag?id=2");
  EXPECT_EQ(kaputt["ok"], false);
  EXPECT_FALSE(kaputt["fehler"].get<std::string>().empty());

  const Json plan = get("/partyplan?id=1");
  ASSERT_EQ(plan["ok"], true) << plan.dump();
  EXPECT_EQ(plan["phasen"][0]["typ"], "musik");
  EXPECT_EQ(plan["phasen"][0]["energie"], "ruhig");
  // Dinner lasts from 18:00 until the next entry at 20:00, which is 120 minutes.
  EXPECT_EQ(plan["phasen"][0]["dauer_min"], 120);
  // The plan takes calmness from the title: soul is a calm family.
  EXPECT_EQ(plan["phasen"][0]["tracks"][0]["title"], "Slow");
  EXPECT_EQ(plan["phasen"][2]["tracks"][0]["title"], "Go");
  EXPECT_EQ(plan["phasen"][1]["typ"], "moment");
  EXPECT_EQ(plan["fehlend"][0]["title"], "Unbekannt");
  // One of the two wishes, Hello, is in the library, hence 50 percent.
  EXPECT_EQ(plan["bereitschaft"]["prozent"], 50);
  EXPECT_EQ(plan["summe"]["titel_gesamt"], 2);
  EXPECT_EQ(get("/partyplan?id=9"), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen - erst vorbereiten."})J"));
  EXPECT_EQ(get("/partyplan?id=2")["ok"], false);

  const Json e = get("/partyplan_export?id=1");
  ASSERT_EQ(e["ok"], true) << e.dump();
  const fs::path ordner =
      fs::path(heim.pfad()) / "Music/Kelvo Music Events/2026-09-05 Anna & Ben #1";
  EXPECT_EQ(e["ordner"], ordner.string());
  // Rede is a moment without music and gets no file, so Party is numbered 02 although it is the
  // third phase.
  EXPECT_EQ(e["dateien"], Json::parse(R"J(["Partyplan.txt","Partyplan.csv","event-manifest.json",
      "Fehlende Titel.txt","00 Must-Plays.txt","01 Dinner.txt","02 Party.txt",
      "99 Rettungskiste.txt"])J"));
  EXPECT_EQ(e["titel_gesamt"], 2);
  EXPECT_EQ(Json::parse(lies(ordner / "event-manifest.json")), plan);
  // The file manager may still be running when the answer arrives, so the test polls for up to
  // five seconds.
  for (int i = 0; i < 200 && !fs::exists(heim / "geoeffnet"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(lies(heim / "geoeffnet"), ordner.string());
  EXPECT_EQ(get("/partyplan_export?id=2")["ok"], false);
}

// Opening the folder is an extra: with the script gone the export must still report success, and
// the service must still end with status 0.
TEST_F(GigRouten, ExportWithoutAFileManager) {
  fs::remove(heim / "bin/xdg-open");
  const Json e = get("/partyplan_export?id=1");
  EXPECT_EQ(e["ok"], true) << e.dump();
  EXPECT_EQ(p->beende(2), 0);
}

}  // namespace
}  // namespace kelvo
