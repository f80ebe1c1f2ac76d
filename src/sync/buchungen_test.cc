// The bookings fetch against a loopback back office with canned answers: what
// a valid answer writes, and that every failure leaves the tables as they
// were.
#include "sync/buchungen.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/zeit.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "sync/kommandozeile.h"

namespace fs = std::filesystem;

namespace kelvo::sync {
namespace {

// A back office that answers every GET of /api/ with the status and body the
// test sets, and remembers what it was asked.
struct Backoffice {
  // The port is bound before the thread starts, so url() is valid as soon as the constructor
  // returns and requests cannot miss the server.
  Backoffice() {
    s.Get("/api/", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test sets the answer and reads the request,
      // so both sides take the lock.
      std::lock_guard l(m);
      route = req.get_param_value("route");
      token = req.get_header_value("X-Upload-Token");
      res.status = status;
      res.set_content(body, "application/json");
    });
    s.set_logger([](const httplib::Request&, const httplib::Response&) {});
    port = s.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, hence the thread of its own.
    t = std::thread([this] { s.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Backoffice() {
    // Stopping makes the listening call return; only then can join finish. A thread destroyed
    // while still joinable would end the program.
    s.stop();
    t.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // The parameter s is the HTTP status and hides the server member of the same name.
  void antworte(int s, std::string b) {
    std::lock_guard l(m);
    status = s;
    body = std::move(b);
  }
  // The route and token of the last request.
  std::pair<std::string, std::string> gefragt() {
    std::lock_guard l(m);
    return {route, token};
  }

  httplib::Server s;
  std::thread t;
  int port = 0;
  std::mutex m;
  int status = 200;
  std::string body, route, token;
};

// Two bookings (one with every value, one with nulls), one linked session of
// a wedding with two titles.
Json gueltige_antwort() {
  // plan_json is text that itself holds JSON, hence the escaped quotes inside. The null fields are
  // present on purpose, as a field left out would be refused.
  return Json::parse(R"J({"ok":true,
    "event_kontext":[
      {"event_id":7,"datum":"2026-09-12","occasion":"Hochzeit","kunde":"Familie \u00c4",
       "ort":"K\u00f6ln","kontakt":"0170 1","gaeste":120,"ankunft":"17:00",
       "plan_json":"{\"mustplays\":[]}"},
      {"event_id":9,"datum":null,"occasion":null,"kunde":null,"ort":null,"kontakt":null,
       "gaeste":null,"ankunft":null,"plan_json":null}],
    "event_link":[
      {"session_uuid":"S1","event_nr":7,"occasion":"Hochzeit","kunde":"Familie \u00c4",
       "track_count":2}],
    "play":[
      {"session_uuid":"S1","position":1,"artist":"A","title":"Eins",
       "played_at":"2026-09-12 19:00:00"},
      {"session_uuid":"S1","position":2,"artist":"B","title":"Zwei","played_at":null}]})J");
}

class BuchungenHolen : public ::testing::Test {
 protected:
  // mkdtemp overwrites the trailing X characters in place, so it needs a writable string. Each
  // test gets a new directory, and nothing carries over between them.
  void SetUp() override {
    std::string vorlage = (fs::temp_directory_path() / "kelvo_buchungen_XXXXXX").string();
    dir = ::mkdtemp(vorlage.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string p(const std::string& name) const { return (dir / name).string(); }
  Umfeld umfeld() const {
    return Umfeld{p("rirovizova.conf"), "http://127.0.0.1:9", p("kelvo.db"), dir.string(),
                  [](std::string_view) { return std::optional<std::string>(); }};
  }
  // The method shares its name with the namespace; before :: only namespaces and types are
  // considered, so konfig::Konfig still finds the type.
  konfig::Konfig konfig(const std::string& url) const {
    konfig::Konfig k;
    k.setze("verdano", "url", url);
    k.setze("verdano", "token", "tok");
    return k;
  }

  // One row in each table a fetch touches, from an earlier fetch.
  void alte_zeilen() {
    auto db = store::Db::schreiben(p("kelvo.db"), store::BUSY_STANDARD);
    for (auto t : {store::Tabelle::event_kontext, store::Tabelle::event_link, store::Tabelle::play,
                   store::Tabelle::track_anlass})
      store::lege_an(db, t);
    // The keys 1, ALT and alt do not occur in the valid answer, so a row that survives a fetch
    // shows up in the comparison.
    db.exec(
        "INSERT INTO event_kontext (event_id, datum, kunde, geladen_am) "
        "VALUES (1, '2025-01-01', 'Alt', '2025-01-02 10:00:00');"
        "INSERT INTO event_link (session_uuid, event_nr, occasion, track_count) "
        "VALUES ('ALT', 1, 'Club', 1);"
        "INSERT INTO play VALUES ('ALT', 1, 'Alt', 'Titel', '2025-01-01 22:00:00');"
        "INSERT INTO track_anlass (nkey, club, gesamt) VALUES ('alt', 1, 1);");
  }

  // Every row of the tables a fetch touches, as text.
  std::string inhalt() const {
    std::string aus;
    auto db = store::Db::lesen(p("kelvo.db"));
    for (const char* t : {"event_kontext", "event_link", "play", "track_anlass"}) {
      aus += std::string(t) + ":\n";
      // A table that does not exist contributes just its heading, so a snapshot also works before
      // the first fetch.
      if (!db.hat_tabelle(t)) continue;
      // Sorting by the first two columns makes two snapshots comparable whatever the storage
      // order; in play these are session and position.
      auto st = db.prepare("SELECT * FROM " + std::string(t) + " ORDER BY 1, 2");
      while (st.step()) {
        // NULL is written out as a word, which tells it apart from an empty text.
        for (int i = 0; i < st.spalten(); ++i) aus += " " + st.text(i).value_or("NULL");
        aus += "\n";
      }
    }
    return aus;
  }

  fs::path dir;
};

TEST_F(BuchungenHolen, ValidAnswerReplacesAllThreeTablesAndTheProfile) {
  Backoffice bo;
  bo.antworte(200, gueltige_antwort().dump());
  alte_zeilen();
  // Taken before and after the call, the two stamps bracket the one written. The comparison below
  // is on text and relies on stamps that sort by time.
  const std::string vorher = lokal_stempel();
  const Json a = cmd_buchungen(umfeld(), konfig(bo.url()));
  const std::string nachher = lokal_stempel();
  // anlass is 2 because each of the two titles gets one profile row; the old row is not counted.
  EXPECT_EQ(a, Json::parse(R"({"ok":true,"buchungen":2,"sessions":1,"titel":2,"anlass":2})")) << a;
  EXPECT_EQ(bo.gefragt(), std::make_pair(std::string("dj-buchungen"), std::string("tok")));

  auto db = store::Db::lesen(p("kelvo.db"));
  auto st = db.prepare("SELECT geladen_am FROM event_kontext");
  ASSERT_TRUE(st.step());
  const std::string stempel = st.text_oder_leer(0);
  EXPECT_TRUE(vorher <= stempel && stempel <= nachher) << stempel;
  // The old rows are gone; every booking carries the fetch's stamp (@ here),
  // every title the time it ran;
  // the profile holds both titles, ordered by their keys.
  const std::string eins = " " + keys::anlass_titelkey("A", "Eins") + " 1 0 0 0 0 1 0.0 Warmup\n";
  // After the key come the five occasion counters, gesamt, phase and phase_name. Each title ran
  // once at a wedding, giving 1 0 0 0 0 1. Of the two titles, the first has phase 0.0 and the last
  // 1.0.
  const std::string zwei = " " + keys::anlass_titelkey("B", "Zwei") + " 1 0 0 0 0 1 1.0 Ausklang\n";
  // inhalt puts a blank before each value, so every row starts with one. min and max bring the two
  // profile rows into key order without the test having to know which key is smaller.
  const std::string erwartet =
      "event_kontext:\n"
      " 7 2026-09-12 Hochzeit Familie \u00c4 K\u00f6ln 0170 1 120 17:00 {\"mustplays\":[]} @\n"
      " 9 NULL NULL NULL NULL NULL NULL NULL NULL @\n"
      "event_link:\n"
      " S1 7 Hochzeit Familie \u00c4 2\n"
      "play:\n"
      " S1 1 A Eins 2026-09-12 19:00:00\n"
      " S1 2 B Zwei NULL\n"
      "track_anlass:\n" +
      std::min(eins, zwei) + std::max(eins, zwei);
  // The fetch time differs from run to run, so its stamp is replaced by @ before comparing. The
  // replacement does not contain the stamp, so the search moves on and ends.
  std::string ist = inhalt();
  std::size_t i = 0;
  while ((i = ist.find(stempel, i)) != std::string::npos) ist.replace(i, stempel.size(), "@");
  EXPECT_EQ(ist, erwartet);
}

TEST_F(BuchungenHolen, FailuresLeaveTheTablesAsTheyWere) {
  Backoffice bo;
  // What a case changes before the fetch.
  struct Lage {
    // References to the loop's own variables: what a case changes here is what the fetch then
    // meets.
    konfig::Konfig& konfig;
    int& status;
    Json& antwort;
    store::Db& db;
  };
  struct Fall {
    const char* fehler;  // the answer's fehler; with `anfang` only its beginning
    std::function<void(Lage&)> vorbereiten;
    bool anfang = false;
  };
  // Each case starts from a valid answer with status 200 and spoils one thing, so the expected
  // message can only come from that change.
  const Fall faelle[] = {
      {"Nicht angemeldet.", [](Lage& l) { l.konfig.setze("verdano", "token", " "); }},
      {"Abruf abgelehnt (403) - evtl. neu anmelden.",
       [](Lage& l) {
         // The body names a reason, yet the expected text lacks it: for 403 the status alone
         // decides the message.
         l.status = 403;
         l.antwort = Json{{"ok", false}, {"fehler", "Token abgelehnt"}};
       }},
      {"Abruf fehlgeschlagen (HTTP 500): Datenbank nicht erreichbar.",
       [](Lage& l) {
         l.status = 500;
         l.antwort = Json{{"ok", false}, {"fehler", "Datenbank nicht erreichbar."}};
       }},
      {"Abruf fehlgeschlagen: kaputt",
       [](Lage& l) {
         // The status stays 200 here, so this reaches the check of ok in the parsed answer rather
         // than the HTTP branch.
         l.antwort = Json{{"ok", false}, {"fehler", "kaputt"}};
       }},
      {"Antwort ist kein JSON: ", [](Lage& l) { l.antwort = "<html>"; }, true},
      {"Antwort ist kein JSON-Objekt.", [](Lage& l) { l.antwort = Json::array(); }},
      {"Antwort unlesbar: play fehlt.", [](Lage& l) { l.antwort.erase("play"); }},
      {"Antwort unlesbar: event_link ist keine Liste.",
       [](Lage& l) { l.antwort["event_link"] = Json::object(); }},
      {"Antwort unlesbar: event_kontext, Zeile 2: event_id ist keine ganze Zahl.",
       [](Lage& l) { l.antwort["event_kontext"][1]["event_id"] = "9"; }},
      {"Antwort unlesbar: event_kontext, Zeile 2: event_id 7 kommt doppelt vor.",
       [](Lage& l) { l.antwort["event_kontext"][1]["event_id"] = 7; }},
      {"Antwort unlesbar: event_kontext, Zeile 1: datum ist kein Datum (JJJJ-MM-TT).",
       [](Lage& l) { l.antwort["event_kontext"][0]["datum"] = "12.09.2026"; }},
      {"Antwort unlesbar: event_kontext, Zeile 1: plan_json ist kein JSON-Objekt.",
       [](Lage& l) { l.antwort["event_kontext"][0]["plan_json"] = "[1]"; }},
      {"Antwort unlesbar: event_link, Zeile 1: kunde ist kein Text.",
       [](Lage& l) { l.antwort["event_link"][0]["kunde"] = 5; }},
      {"Antwort unlesbar: play, Zeile 2: position fehlt.",
       [](Lage& l) { l.antwort["play"][1].erase("position"); }},
      {"Antwort unlesbar: play, Zeile 1: position ist kleiner als 1.",
       [](Lage& l) { l.antwort["play"][0]["position"] = 0; }},
      {"Antwort unlesbar: play, Zeile 2: kein Objekt.", [](Lage& l) { l.antwort["play"][1] = 1; }},
      {"Backoffice nicht erreichbar: ",
       [](Lage& l) { l.konfig.setze("verdano", "url", "http://127.0.0.1:1"); }, true},
      // The last insert fails: the deletes before it are undone too.
      {"Buchungen nicht gespeichert: voll",
       [](Lage& l) {
         // play is filled after the other two tables, so their new rows are already in place when
         // the trigger aborts. Its text comes back as the database's error.
         l.db.exec(
             "CREATE TRIGGER voll BEFORE INSERT ON play BEGIN SELECT RAISE(ABORT, 'voll'); END");
       }},
  };
  for (const Fall& f : faelle) {
    // A new file for each case, since the trigger of one case would otherwise stay in the database
    // for those after it.
    fs::remove(p("kelvo.db"));
    alte_zeilen();
    // Taken before the case is prepared. A trigger does not appear in it, because only rows are
    // read.
    const std::string vorher = inhalt();
    konfig::Konfig k = konfig(bo.url());
    int status = 200;
    Json antwort = gueltige_antwort();
    {
      auto db = store::Db::schreiben(p("kelvo.db"), store::BUSY_STANDARD);
      // The block closes this connection before the fetch opens its own.
      Lage l{k, status, antwort, db};
      f.vorbereiten(l);
    }
    // A JSON string is sent raw. Dumped, "<html>" would gain quotes and become valid JSON, and the
    // case would end in the message about a missing object instead.
    bo.antworte(status, antwort.is_string() ? antwort.get<std::string>() : antwort.dump());
    const Json a = cmd_buchungen(umfeld(), k);
    EXPECT_EQ(a["ok"], false) << f.fehler;
    const std::string fehler = a.value("fehler", "");
    // These messages end in text from the HTTP or JSON library, so only the part written by this
    // program is compared.
    if (f.anfang)
      EXPECT_EQ(fehler.rfind(f.fehler, 0), 0u) << fehler;
    else
      EXPECT_EQ(fehler, f.fehler);
    // The snapshot includes track_anlass, so this also shows that the profile is not rebuilt after
    // a failed fetch.
    EXPECT_EQ(inhalt(), vorher) << f.fehler;
  }
}

TEST_F(BuchungenHolen, ProfileFailureStillWritesWithAHint) {
  Backoffice bo;
  bo.antworte(200, gueltige_antwort().dump());
  {
    // A profile table that cannot be written.
    auto db = store::Db::schreiben(p("kelvo.db"), store::BUSY_STANDARD);
    // A view takes the profile table's name. SQLite does not let rows be written to such a view,
    // so the profile step fails, while the three booking tables are not affected.
    db.exec("CREATE VIEW track_anlass AS SELECT 1 AS nkey");
  }
  const Json a = cmd_buchungen(umfeld(), konfig(bo.url()));
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["buchungen"], 2);
  EXPECT_EQ(a["anlass"], 0);
  EXPECT_EQ(a.value("hinweis", "").rfind("Anlass-Profil nicht erneuert: ", 0), 0u) << a;
  auto db = store::Db::lesen(p("kelvo.db"));
  auto st = db.prepare("SELECT COUNT(*) FROM play");
  ASSERT_TRUE(st.step());
  // The play table did not exist before the call, so its two rows show that the fetch created it
  // and that the later failure did not undo the commit.
  EXPECT_EQ(st.ganz(0), 2);
}

TEST_F(BuchungenHolen, CommandWordAndStartRun) {
  EXPECT_NE(std::find(std::begin(BEFEHLSWOERTER), std::end(BEFEHLSWOERTER),
                      std::string_view("buchungen")),
            std::end(BEFEHLSWOERTER));
  const Umfeld u = umfeld();
  ::testing::internal::CaptureStdout();
  // No configuration file has been written in the new directory, so no token is found and the
  // answer is printed as one line of JSON.
  steuere(u, "buchungen");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\"ok\":false,\"fehler\":\"Nicht angemeldet.\"}\n");

  // At start: silent without a token, one line for a failure.
  ::testing::internal::CaptureStderr();
  auto_buchungen(u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Stored in the file rather than passed along, because auto_buchungen loads the configuration
  // itself.
  konfig::aendere_conf(
      [](konfig::Konfig& k) {
        k.setze("verdano", "token", "tok");
        // The test counts on nothing listening on port 1, so that the connection fails.
        k.setze("verdano", "url", "http://127.0.0.1:1");
      },
      u.conf);
  ::testing::internal::CaptureStderr();
  auto_buchungen(u);
  const std::string zeile = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(zeile.rfind("Buchungen: Backoffice nicht erreichbar: ", 0), 0u) << zeile;
  // Exactly one line break: the failure is reported once, not again by an outer handler.
  EXPECT_EQ(std::count(zeile.begin(), zeile.end(), '\n'), 1);
}

}  // namespace
}  // namespace kelvo::sync
