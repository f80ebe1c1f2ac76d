// Bookings end to end: a DJ prepares a gig in the back office's pages, plays
// it (the session is uploaded as the app uploads it), the app fetches the
// bookings into its learned database, and the gig view, the party plan, the
// export, the occasion profile in the suggestions and the console replay
// all work on it. Real programs on loopback: verdano, the service, the
// console programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/json.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"
#include "tests/support/verdano_test.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::http_anfrage;
using testing::Prozess;
using testing::TempOrdner;

const std::string BIN = KELVO_BIN_DIR;

// Encodes a form body. The fields are a list of pairs, not a map, because names such as
// `song_title` repeat and their order has to survive. Names are written unencoded, so they must be
// plain.
std::string kodiert(const std::vector<std::pair<std::string, std::string>>& felder) {
  std::string s;
  for (const auto& [k, v] : felder) {
    s += s.empty() ? "" : "&";
    s += k + "=";
    // Walks over bytes as `unsigned char`: a negative `char` is not allowed in `isalnum` and would
    // print as more than two hex digits. The dash in "Hello – Lina Berg" becomes %E2%80%93, a line
    // break %0A.
    for (unsigned char c : v) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
        s += static_cast<char>(c);
      else {
        // Room for "%", two hex digits and the closing zero.
        char b[4];
        std::snprintf(b, sizeof b, "%%%02X", c);
        s += b;
      }
    }
  }
  return s;
}

// The value of the first header with this name, in any case, or "" when there is none. The match
// has to begin at a line start, so "Location" is not found inside "Content-Location". The name
// goes into the pattern as it is and must hold no regex characters.
std::string kopfzeile(const std::string& kopf, const std::string& name) {
  std::smatch m;
  if (std::regex_search(kopf, m, std::regex("(^|\n)" + name + ": ([^\r\n]*)", std::regex::icase)))
    return m[2];
  return "";
}

// One DJ's evening across several processes: verdano runs from the start, the service when a test
// calls `starte_dienst`, and the console programs as they are needed. The service and the console
// programs share the learned database in `heim`.
class BuchungenEndeZuEnde : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Db::schreiben(heim / "k.db", store::BUSY_STANDARD);
    for (auto t : store::alle_tabellen()) store::lege_an(db, t);
    // The three titles played in the uploaded session. "Hello" also answers one of the booking's
    // song wishes, while "Unbekannt" has no counterpart here.
    db.exec(
        "INSERT INTO dj_track_features VALUES "
        "('linaberg|hello', 100.0, 1, 'Lina Berg', 'Hello', 'Pop', 'pop', NULL),"
        "('kai|go', 101.0, 1, 'Kai', 'Go', 'Pop', 'pop', NULL),"
        "('mo|slow', 96.0, 3, 'Mo', 'Slow', 'Soul', 'rnb', NULL)");
    // What an earlier fetch left: replaced whole by the next one.
    db.exec(
        "INSERT INTO event_kontext (event_id, datum, occasion) VALUES (999, '2020-01-01', 'Alt')");
    // A linked session with one play under the old booking. After a successful fetch it has to be
    // gone, after a failed one the old booking must still be listed.
    db.exec("INSERT INTO event_link VALUES ('alt', 999, 'Alt', '', 1)");
    db.exec("INSERT INTO play VALUES ('alt', 1, 'X', 'Y', NULL)");
  }

  // One environment for the service, the replay and `rirovizova_sync`. Because all get the same
  // configuration file and database, the login made through the service also serves the sync
  // command, which is started without a name or password.
  std::map<std::string, std::string> umgebung() const {
    return {{"HOME", heim.pfad()},
            {"KELVO_DB", heim / "k.db"},
            {"RIROVIZOVA_CONF", heim / "r.conf"},
            {"RIROVIZOVA_URL", verdano.url()},
            {"KELVO_CODE_BEREIT", "1"},
            {"KELVO_RESSOURCEN", BIN + "/resources"},
            {"PATH", "/usr/bin:/bin"},
            {"SERATO_DIR", ""},
            {"DJAY_DB", heim / "kein-djay"},
            {"LASTFM_KEY", ""},
            {"KELVO_BRIDGE_PAUSE", "0"}};
  }

  void starte_dienst() {
    port = testing::freier_port();
    dienst = std::make_unique<Prozess>(BIN + "/backend",
                                       std::vector<std::string>{std::to_string(port)}, umgebung());
    // Waits until the port accepts connections; a request sent earlier would be refused.
    ASSERT_TRUE(dienst->warte_auf_port(port)) << dienst->fehler();
  }
  // Expects status 200 in every case, as the service reports a failed action in the body through
  // `ok` and `fehler`. Parsing does not throw: a body that is not JSON gives a discarded value,
  // and the checks of the caller fail on it.
  Json dienst_get(const std::string& ziel) {
    std::string body;
    EXPECT_EQ(http_anfrage(port, "GET", ziel, {}, "", &body), 200) << ziel << body;
    return Json::parse(body, nullptr, false);
  }
  Json dienst_post(const std::string& ziel, const Json& j) {
    std::string body;
    EXPECT_EQ(
        http_anfrage(port, "POST", ziel, {{"Content-Type", "application/json"}}, j.dump(), &body),
        200)
        << ziel << body;
    return Json::parse(body, nullptr, false);
  }

  // The DJ in the back office's pages: logs in, creates the booking through
  // the form; its id.
  std::int64_t buchung_im_backoffice() {
    // Goes the way a browser does: log in, keep the cookie, read the CSRF token from a page, then
    // send the form with both. The login form itself needs no token.
    std::string kopf, body;
    http_anfrage(verdano.port(), "POST", "/anmelden",
                 {{"Content-Type", "application/x-www-form-urlencoded"}},
                 kodiert({{"name", "anna"}, {"passwort", "geheim123"}}), &body, &kopf);
    // Cuts the attributes off at the first semicolon, since a client sends back just name=value.
    const std::string cookie =
        kopfzeile(kopf, "Set-Cookie").substr(0, kopfzeile(kopf, "Set-Cookie").find(';'));
    http_anfrage(verdano.port(), "GET", "/buchungen", {{"Cookie", cookie}}, "", &body);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")));
    // Copied into a string here because the match points into `body`, which the next request
    // overwrites.
    const std::string csrf = m[1];
    // Songs and timeline entries are repeated groups of fields. Each group sends its empty fields
    // too, so the n-th title, note and link keep belonging together. `kunde` is left empty so that
    // the customer's name has to come from `couple`.
    const int status =
        http_anfrage(verdano.port(), "POST", "/buchung/neu",
                     {{"Cookie", cookie}, {"Content-Type", "application/x-www-form-urlencoded"}},
                     kodiert({{"csrf", csrf},
                              {"datum", "2026-09-05"},
                              {"occasion", "Hochzeit"},
                              {"kunde", ""},
                              {"ort", "Halle"},
                              {"kontakt", "Tel"},
                              {"gaeste", "80"},
                              {"ankunft", "17:00"},
                              {"couple", "Anna & Ben"},
                              {"styles", "80er\nCharts"},
                              {"song_title", "Hello – Lina Berg"},
                              {"song_note", "Einzug"},
                              {"song_url", ""},
                              {"song_title", "Unbekannt"},
                              {"song_note", ""},
                              {"song_url", ""},
                              {"tl_time", "18:00"},
                              {"tl_iso", ""},
                              {"tl_title", "Dinner"},
                              {"tl_detail", ""},
                              {"tl_playlist", ""},
                              {"tl_time", "20:00"},
                              {"tl_iso", ""},
                              {"tl_title", "Rede"},
                              {"tl_detail", ""},
                              {"tl_playlist", ""},
                              {"tl_time", "21:00"},
                              {"tl_iso", ""},
                              {"tl_title", "Party"},
                              {"tl_detail", ""},
                              {"tl_playlist", ""}}),
                     &body, &kopf);
    // Success is a redirect, and the new booking's number can be read from its target. A 200 here
    // would mean the form was shown again.
    EXPECT_EQ(status, 303) << body;
    // Kept in a variable of its own, because the match refers to the searched string and
    // `regex_search` does not accept a temporary with a match result.
    const std::string ort = kopfzeile(kopf, "Location");
    EXPECT_TRUE(std::regex_search(ort, m, std::regex("id=([0-9]+)"))) << ort;
    return m.empty() ? 0 : std::stoll(m[1]);
  }

  // Members are destroyed in reverse order: the service stops first, then verdano, and the folder
  // they work with goes last.
  TempOrdner heim;
  testing::Verdano verdano{{.konten = {{"anna", "geheim123", "Anna"}}}};
  int port = 0;
  std::unique_ptr<Prozess> dienst;
};

TEST_F(BuchungenEndeZuEnde, VomBackofficeInDieGigAnsicht) {
  // The number from the redirect is the one the app must show later, so it is carried through all
  // the checks below.
  const std::int64_t id = buchung_im_backoffice();
  // The evening is played and uploaded as the app uploads it (times in UTC).
  const std::string token = verdano.anmelden("anna", "geheim123");
  Json tracks = Json::array();
  const std::vector<std::pair<std::string, std::string>> titel = {
      {"Lina Berg", "Hello"}, {"Kai", "Go"}, {"Mo", "Slow"}, {"Lina Berg", "Hello"}, {"Kai", "Go"}};
  // Positions start at 1 and the plays lie a minute apart, from 19:10 to 19:14, all on the day of
  // the booking.
  for (std::size_t i = 0; i < titel.size(); ++i)
    tracks.push_back({{"position", i + 1},
                      {"played_at", "2026-09-05 19:" + std::to_string(10 + i) + ":00"},
                      {"artist", titel[i].first},
                      {"title", titel[i].second}});
  // A second session on a day without a booking. It must not come along with the fetch: the result
  // below is one session with 5 titles, not two with 6.
  const Json probe = {{"source", "djay"},
                      {"source_uuid", "probe"},
                      {"started_at", "2026-08-01 15:00:00"},
                      {"tracks",
                       {{{"position", 1},
                         {"played_at", "2026-08-01 15:00:00"},
                         {"artist", "Mo"},
                         {"title", "Slow"}}}}};
  // `Json::array` is spelled out so that the braces are read as a list of sessions and not as an
  // object.
  verdano.hochladen(token, Json::array({{{"source", "djay"},
                                         {"source_uuid", "abend-1"},
                                         {"started_at", "2026-09-05 19:10:00"},
                                         {"tracks", tracks}},
                                        probe}));

  starte_dienst();
  // Logged in through the setup page, the app fetches with the button's route.
  ASSERT_EQ(dienst_post("/setup/login", {{"username", "anna"}, {"password", "geheim123"}})["ok"],
            true);
  const Json geholt = dienst_post("/buchungen/holen", Json::object());
  ASSERT_EQ(geholt["ok"], true) << geholt.dump();
  EXPECT_EQ(geholt["buchungen"], 1);
  EXPECT_EQ(geholt["sessions"], 1);
  EXPECT_EQ(geholt["titel"], 5);

  const Json liste = dienst_get("/auftraege");
  // A single entry also shows that old booking 999 has been replaced rather than joined by the new
  // one.
  ASSERT_EQ(liste["auftraege"].size(), 1u) << liste.dump();
  EXPECT_EQ(liste["auftraege"][0]["id"], id);
  EXPECT_EQ(liste["auftraege"][0]["datum"], "2026-09-05");
  EXPECT_FALSE(liste["auftraege"][0]["geladen"].is_null());

  const Json a = dienst_get("/auftrag?id=" + std::to_string(id));
  ASSERT_EQ(a["ok"], true) << a.dump();
  // The form's `kunde` was empty, so the name comes from the couple.
  EXPECT_EQ(a["kunde"], "Anna & Ben");
  EXPECT_EQ(a["ankunft"], "17:00");
  EXPECT_EQ(a["styles"], Json::parse(R"(["80er","Charts"])"));
  // The wish arrived as one text, "Hello – Lina Berg", and still has to be matched to the
  // library's separate artist and title.
  EXPECT_EQ(a["mustplays"][0]["gefunden"], true);
  EXPECT_EQ(a["mustplays"][0]["treffer"]["title"], "Hello");
  EXPECT_EQ(a["phasen"].size(), 3u);
  // Index 1 is "Rede", the second timeline row: a speech is a phase without music.
  EXPECT_EQ(a["phasen"][1]["musik"], false);

  const Json plan = dienst_get("/partyplan?id=" + std::to_string(id));
  ASSERT_EQ(plan["ok"], true) << plan.dump();
  EXPECT_EQ(plan["fehlend"][0]["title"], "Unbekannt");
  const Json ex = dienst_get("/partyplan_export?id=" + std::to_string(id));
  ASSERT_EQ(ex["ok"], true) << ex.dump();
  // The service runs on the same machine, so the folder it names can be looked up on disk
  // directly.
  EXPECT_TRUE(fs::exists(fs::path(ex["ordner"].get<std::string>()) / "Partyplan.txt")) << ex.dump();

  // The occasion profile reaches the suggestions: Go was played at a wedding.
  const Json fuer = dienst_get("/fuer?artist=Lina%20Berg&title=Hello");
  // The suggested title may stand in either list, so both are searched. Without this flag the
  // checks inside the loop would pass unnoticed if the title appeared in neither.
  bool gesehen = false;
  for (const auto& liste_name : {"vorschlaege", "mein_stil"})
    if (fuer.contains(liste_name))
      for (const auto& v : fuer[liste_name])
        if (v.value("title", "") == "Go") {
          gesehen = true;
          ASSERT_TRUE(v["anlass"].is_object()) << v.dump();
          // "Go" was played twice that evening, at positions 2 and 5, and the booking's occasion
          // is Hochzeit, hence 2.
          EXPECT_EQ(v["anlass"]["hochzeit"], 2) << v.dump();
        }
  EXPECT_TRUE(gesehen) << fuer.dump().substr(0, 3000);

  // The console replay plays the fetched gig.
  Prozess replay(BIN + "/bridge", {"--replay"}, umgebung());
  // Reads the database the service has just filled, so number, occasion, customer and title count
  // all come from the fetch.
  ASSERT_EQ(replay.warte(30), 0) << replay.fehler();
  EXPECT_NE(replay.ausgabe().find("=== TESTLAUF (Replay) · Auftrag #" + std::to_string(id) +
                                  " · Hochzeit · Anna & Ben · 5 Titel ==="),
            std::string::npos)
      << replay.ausgabe();

  // The command word fetches the same; the old rows stay replaced.
  Prozess sync(BIN + "/rirovizova_sync", {"buchungen"}, umgebung());
  ASSERT_EQ(sync.warte(30), 0) << sync.fehler();
  // A second fetch still reports one booking.
  EXPECT_EQ(Json::parse(sync.ausgabe())["buchungen"], 1) << sync.ausgabe();
  auto db = store::Db::lesen(heim / "k.db");
  // The play of the old session was in the database before the first fetch. Zero rows show that
  // `play` is replaced along with the bookings.
  auto st = db.prepare("SELECT count(*) FROM play WHERE session_uuid = 'alt'");
  st.step();
  EXPECT_EQ(st.ganz(0), 0);
}

TEST_F(BuchungenEndeZuEnde, FehlgeschlagenerAbrufLaesstDieTabellen) {
  starte_dienst();
  // A stored token the back office no longer knows.
  ASSERT_EQ(dienst_post("/setup/login", {{"username", "anna"}, {"password", "geheim123"}})["ok"],
            true);
  // Revoked after the login, so the service still holds its token and learns of the refusal during
  // the fetch itself.
  ASSERT_EQ(verdano.befehl({"tokens-widerrufen", "anna"}).code, 0);
  const Json geholt = dienst_post("/buchungen/holen", Json::object());
  EXPECT_EQ(geholt["ok"], false);
  // The status of the back office's answer reaches the user in the error text, while the service's
  // own answer is still a 200.
  EXPECT_NE(geholt.value("fehler", "").find("403"), std::string::npos) << geholt.dump();
  const Json liste = dienst_get("/auftraege");
  ASSERT_EQ(liste["auftraege"].size(), 1u);
  // Booking 999 from the set-up is still there: a refused fetch must not empty the list the DJ
  // already has.
  EXPECT_EQ(liste["auftraege"][0]["id"], 999);
}

}  // namespace
}  // namespace kelvo
