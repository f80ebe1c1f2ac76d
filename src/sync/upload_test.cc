// Collecting and enriching the upload record from djay- and Serato-shaped
// files and a learned database, and the upload command's answers.
#include "sync/upload.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/umgebung.h"
#include "keys/schluessel.h"
#include "quellen/programme.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/serato_schreiber.h"

namespace fs = std::filesystem;

namespace kelvo::sync {
namespace {

// The libraries of the built-in programs as given (each or none).
konfig::Bibliotheksorte orte(const std::optional<std::string>& serato,
                             const std::optional<std::string>& djay,
                             const std::optional<std::string>& mixxx = std::nullopt) {
  std::map<std::string, std::string> pfade;
  if (serato) pfade["serato"] = *serato;
  if (djay) pfade["djay"] = *djay;
  if (mixxx) pfade["mixxx"] = *mixxx;
  return quellen::orte_mit(pfade);
}

using djay::test::DjaySchreiber;
using djay::test::Verlauf;

// Factor from seconds to Mikros: (T0 + 300) * S is five minutes after T0.
constexpr Mikros S = 1000000;
constexpr std::int64_t T0 = 1756847700;  // 2025-09-02 21:15:00 UTC

// Gives each test its own temporary folder. The builders djay_db, serato_ordner and lern_db write
// into it and return the path. Their titles are matched to one another, so that enrichment meets
// full rows, rows without usable values and titles without a row.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string vorlage = (fs::temp_directory_path() / "kelvo_upload_XXXXXX").string();
    dir = ::mkdtemp(vorlage.data());
  }
  // The client's view of this test's folder: its home, no library
  // variables, the given learned database.
  Umfeld umfeld(std::optional<std::string> db = std::nullopt) const {
    // The lookup finds no variable, so the environment of the machine running the test cannot
    // point to a real library.
    return Umfeld{p("rirovizova.conf"), "http://127.0.0.1:9", db.value_or(""), dir.string(),
                  [](std::string_view) { return std::optional<std::string>(); }};
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string p(const std::string& name) const { return (dir / name).string(); }

  // djay: session "S1" with two timed items written out of order, session
  // "S2" without any start time.
  std::string djay_db() {
    std::string pfad = p("MediaLibrary.db");
    DjaySchreiber w(pfad);
    int n = 0;
    auto v = [&](std::string s, std::string a, std::string t, std::optional<Mikros> st) {
      return Verlauf{djay::test::uuid_aus(++n), std::move(s), std::move(a), std::move(t), st};
    };
    // The later item goes in first; the expected record lists it second, so the order must come
    // from the start times.
    w.verlauf(v("S1", "Artist B", "Zweiter", (T0 + 300) * S));
    // nkey has to match this to the database row "Artist A", "Erster" despite the guest and the
    // edit suffix.
    w.verlauf(v("S1", "Artist A feat. X", "Erster (Radio Edit)", T0 * S));
    // These two stay in the order written, with null for played_at and for both session times.
    w.verlauf(v("S2", "", "Ohne Zeit 1", std::nullopt));
    w.verlauf(v("S2", "C", "Ohne Zeit 2", std::nullopt));
    return pfad;
  }

  std::string serato_ordner() {
    // The names fix the expected order: compared as text, 10.session comes before 8325.session,
    // since 1 sorts before 8.
    fs::path o = dir / "_Serato_";
    testhilfe::schreibe((o / "History" / "Sessions" / "8325.session").string(),
                        testhilfe::session_datei({{"Serato A", "Eins", T0 + 3600},
                                                  {"Serato B", "Zwei \u00e4", T0 + 3900}}));
    testhilfe::schreibe((o / "History" / "Sessions" / "10.session").string(),
                        testhilfe::session_datei({{"", "Nur Titel", T0 + 7200, 8}}));
    // A session without entries yields no record, so three files give two sessions.
    testhilfe::schreibe((o / "History" / "Sessions" / "leer.session").string(),
                        testhilfe::session_datei({}));
    return o.string();
  }

  std::string lern_db(bool energie = true) {
    std::string pfad = p("kelvo.db");
    auto db = store::Db::schreiben(pfad, store::BUSY_STANDARD);
    store::lege_an(db, store::Tabelle::dj_track_features);
    auto f = [&](std::string a, std::string t, store::Wert bpm, store::Wert tonart_index) {
      db.ausfuehren("INSERT INTO dj_track_features (nkey, bpm, keyidx) VALUES (?, ?, ?)",
                    {keys::nkey(a, t), bpm, tonart_index});
    };
    f("Artist A", "Erster", 126.25, std::int64_t{16});
    // Tempo 0 counts as unknown, so this title gets no bpm, but index 3 still gives it 3A.
    f("Artist B", "Zweiter", 0.0, std::int64_t{3});
    // 127.95 rounds up to 128.0, and the NULL index leaves tonart out.
    f("Serato A", "Eins", 127.95, std::monostate{});
    f("C", "Ohne Zeit 2", std::monostate{}, std::monostate{});
    if (energie) {
      store::lege_an(db, store::Tabelle::track_energie);
      // The NULL level must not reach the record of "Zweiter". "Nur Titel" has no row among the
      // features, which shows that energy is looked up on its own.
      db.ausfuehren("INSERT INTO track_energie (nkey, stufe) VALUES (?, 7), (?, NULL), (?, 4)",
                    {keys::nkey("Artist A", "Erster"), keys::nkey("Artist B", "Zweiter"),
                     keys::nkey("", "Nur Titel")});
    }
    return pfad;
  }

  fs::path dir;
};

TEST_F(Upload, BodyFromDjayAndSerato) {
  std::string djay = djay_db(), serato = serato_ordner();
  const std::string lern = lern_db();
  // djay comes first in the result because sammle follows the program registry, not the order of
  // the arguments here.
  Json liste = sammle(orte(serato, djay), lern);
  const Json erwartet = Json::parse(R"J([
    {"source":"djay","source_uuid":"S1","started_at":"2025-09-02 21:15:00",
     "ended_at":"2025-09-02 21:20:00","tracks":[
       {"position":1,"played_at":"2025-09-02 21:15:00","artist":"Artist A feat. X",
        "title":"Erster (Radio Edit)","bpm":126.2,"tonart":"4B","energie":7},
       {"position":2,"played_at":"2025-09-02 21:20:00","artist":"Artist B","title":"Zweiter",
        "tonart":"3A"}]},
    {"source":"djay","source_uuid":"S2","started_at":null,"ended_at":null,"tracks":[
       {"position":1,"played_at":null,"artist":"","title":"Ohne Zeit 1"},
       {"position":2,"played_at":null,"artist":"C","title":"Ohne Zeit 2"}]},
    {"source":"serato","source_uuid":"serato-10","started_at":"2025-09-02 23:15:00",
     "ended_at":"2025-09-02 23:15:00","tracks":[
       {"position":1,"played_at":"2025-09-02 23:15:00","artist":"","title":"Nur Titel",
        "energie":4}]},
    {"source":"serato","source_uuid":"serato-8325","started_at":"2025-09-02 22:15:00",
     "ended_at":"2025-09-02 22:20:00","tracks":[
       {"position":1,"played_at":"2025-09-02 22:15:00","artist":"Serato A","title":"Eins",
        "bpm":128.0},
       {"position":2,"played_at":"2025-09-02 22:20:00","artist":"Serato B",
        "title":"Zwei \u00e4"}]}
  ])J");
  EXPECT_EQ(liste, erwartet) << liste.dump(1);
  // Key order as the back office lists it; 128.0 keeps its decimal.
  EXPECT_NE(liste.dump().find(R"("artist":"Serato A","title":"Eins","bpm":128.0})"),
            std::string::npos);
  // Nothing is remembered: a second run gives the same record.
  EXPECT_EQ(sammle(orte(serato, djay), lern), liste);
}

TEST_F(Upload, EnrichmentSourcesMissing) {
  Json roh = sammle(orte(std::nullopt, djay_db()), std::nullopt);
  ASSERT_EQ(roh.size(), 2u);
  EXPECT_FALSE(roh[0]["tracks"][0].contains("bpm"));  // no learned database: unenriched
  Json j = roh;
  anreichern(j, p("fehlt.db"));
  EXPECT_EQ(j, roh);
  // Looking for a missing database must not create the file: merkmal_karten returns before opening
  // it.
  EXPECT_FALSE(fs::exists(p("fehlt.db")));
  // Without track_energie: tempo and key only.
  j = roh;
  // The energy query fails on the missing table, which clears only the energy map.
  anreichern(j, lern_db(false));
  EXPECT_EQ(j[0]["tracks"][0]["bpm"], 126.2);
  EXPECT_FALSE(j[0]["tracks"][0].contains("energie"));
  // Without dj_track_features nothing is added, energy neither.
  std::string nur_energie = p("e.db");
  {
    auto db = store::Db::schreiben(nur_energie, store::BUSY_STANDARD);
    store::lege_an(db, store::Tabelle::track_energie);
    // This title occurs in S1, so the level 9 would show up if energy were still read after the
    // failed feature query.
    db.ausfuehren("INSERT INTO track_energie (nkey, stufe) VALUES (?, 9)",
                  {keys::nkey("Artist B", "Zweiter")});
  }
  j = roh;
  anreichern(j, nur_energie);
  EXPECT_EQ(j, roh);
  // A record of the wrong shape is an error the collection reports.
  Json kaputt = Json::array({Json{{"tracks", Json::array({Json{{"artist", 1}}})}}});
  EXPECT_ANY_THROW(anreichern(kaputt, lern_db()));
}

TEST_F(Upload, FailingSourceSkippedWithItsLine) {
  std::string serato = serato_ordner();
  // A session file that cannot be read: a folder, walked after 10.session.
  fs::create_directories(fs::path(serato) / "History" / "Sessions" / "5.session");
  std::ofstream(p("kaputt.db")) << "das ist keine Datenbank, sondern Text mit genug Bytes dafuer";
  ::testing::internal::CaptureStderr();
  // djay fails first and Serato is still tried, so both lines appear.
  Json liste = sammle(orte(serato, p("kaputt.db")), std::nullopt);
  std::string fehler = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(fehler.find("djay uebersprungen: "), std::string::npos) << fehler;
  EXPECT_NE(fehler.find("Serato uebersprungen: "), std::string::npos) << fehler;
  // 10.session came before the failure and stays; 8325.session comes after.
  ASSERT_EQ(liste.size(), 1u) << liste;
  EXPECT_EQ(liste[0]["source_uuid"], "serato-10");
}

// A back office that counts its requests.
struct Zaehler {
  Zaehler() {
    s.Post("/api/", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test waits in cmd_upload for the response;
      // the tests change status and antwort only between requests.
      ++anfragen;
      body = req.body;
      token = req.get_header_value("X-Upload-Token");
      res.status = status;
      res.set_content(antwort, "application/json");
    });
    // Binding happens before the thread starts, so the port is set by the time a test reads it.
    port = s.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { s.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, so the join ends; destroying a thread that was not joined
  // would terminate the program.
  ~Zaehler() {
    s.stop();
    t.join();
  }
  httplib::Server s;
  std::thread t;
  int port = 0;
  std::atomic<int> anfragen{0};
  int status = 200;
  std::string antwort, body, token;
};

// Builds one configuration up step by step, so that each call gets past the check that stopped the
// one before: token, library, empty history, and then the replies of the server.
TEST_F(Upload, CommandAnswers) {
  Zaehler bo;
  konfig::Konfig k;
  k.setze("verdano", "url", "http://127.0.0.1:" + std::to_string(bo.port));
  EXPECT_EQ(cmd_upload(umfeld(), k), Json::parse(R"({"ok":false,"fehler":"Nicht angemeldet."})"));
  k.setze("verdano", "token", "tok");
  k.setze("bibliothek", "serato_ordner", p("nirgends"));
  EXPECT_EQ(cmd_upload(umfeld(), k)["fehler"],
            "Keine Musik-Bibliothek gefunden - bitte Ordner w\u00e4hlen.");
  // Only empty sessions: nothing to send, the back office is not asked.
  testhilfe::schreibe(p("_Serato_/History/Sessions/1.session"), testhilfe::session_datei({}));
  k.setze("bibliothek", "serato_ordner", p("_Serato_"));
  EXPECT_EQ(cmd_upload(umfeld(), k),
            Json::parse(R"({"ok":true,"gefunden":0,"neu":0,"titel":0,"stand":{}})"));
  // None of the three calls so far may have sent anything.
  EXPECT_EQ(bo.anfragen, 0);

  // Adds S1 and S2 beside the Serato folder that yields nothing, hence gefunden 2 below.
  k.setze("bibliothek", "djay_db", djay_db());
  // A refusal in JSON form passes through with its extra field intact; only gefunden is added.
  bo.antwort = R"({"ok":false,"neu":0,"x":"\u00fc"})";
  EXPECT_EQ(cmd_upload(umfeld(), k),
            Json::parse(R"({"ok":false,"neu":0,"x":"\u00fc","gefunden":2})"));
  EXPECT_EQ(bo.token, "tok");
  EXPECT_EQ(Json::parse(bo.body)["sessions"].size(), 2u);
  bo.status = 403;
  EXPECT_EQ(cmd_upload(umfeld(), k)["fehler"], "Upload abgelehnt (403) - evtl. neu anmelden.");
  bo.status = 200;
  bo.antwort = "[]";
  EXPECT_EQ(cmd_upload(umfeld(), k)["ok"], false);
  // Nothing is expected to listen on this port. The error text depends on the system, so the check
  // asks only for some text.
  k.setze("verdano", "url", "http://127.0.0.1:1");
  Json a = cmd_upload(umfeld(), k);
  EXPECT_EQ(a["ok"], false);
  EXPECT_FALSE(a["fehler"].get<std::string>().empty());
}

TEST_F(Upload, AutoUploadSilentWithoutTokenReportsFailures) {
  const Umfeld u = umfeld();
  ::testing::internal::CaptureStderr();
  // No configuration file has been written yet, which counts as no token and not as an error.
  auto_upload(u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  konfig::aendere_conf(
      [](konfig::Konfig& k) {
        k.setze("verdano", "token", "tok");
        // A token with a library path that does not exist gets past the login check and fails at
        // the library check.
        k.setze("bibliothek", "serato_ordner", "/nirgends/_Serato_");
      },
      u.conf);
  ::testing::internal::CaptureStderr();
  auto_upload(u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Auto-Upload: Keine Musik-Bibliothek gefunden - bitte Ordner w\u00e4hlen.\n");
  // A configuration that does not parse.
  { std::ofstream(u.conf) << "ohne Sektion = 1\n"; }
  ::testing::internal::CaptureStderr();
  auto_upload(u);
  // rfind with position 0 tests for a prefix; the rest of the message comes from loading the
  // configuration and is left open.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Auto-Upload: ", 0), 0u);
}

}  // namespace
}  // namespace kelvo::sync
