// The back-office client in process: time stamps, the JSON POST against a
// loopback server, and the service login's answers and what it stores.
#include "sync/client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/umgebung.h"

namespace fs = std::filesystem;

namespace kelvo::sync {
namespace {

// Every test of this program works on a configuration file and a home folder
// of its own.
const std::string& test_ordner() {
  // Created once, on the first call. `mkdtemp` replaces the six X in place, which is why the
  // template is a mutable string.
  static const std::string ordner = [] {
    std::string vorlage = (fs::temp_directory_path() / "kelvo_sync_XXXXXX").string();
    std::string p = ::mkdtemp(vorlage.data());
    return p;
  }();
  return ordner;
}
// Creates the folder during static initialisation, before any test runs. It also completes the
// path string inside `test_ordner` before `aufraeumen` is constructed, and the clean-up relies on
// that order.
const bool eingerichtet = (test_ordner(), true);
// The client's view of those: no library variables, no learned database.
const Umfeld& umfeld() {
  // The lookup answers none for every variable and the home is the test folder, so libraries and
  // settings on the developer's machine cannot influence the results.
  static const Umfeld u{test_ordner() + "/rirovizova.conf", "http://127.0.0.1:9", "", test_ordner(),
                        [](std::string_view) { return std::optional<std::string>(); }};
  return u;
}
// Statics are destroyed in reverse order of construction, so this destructor runs while the path
// string is still alive and removes the folder at the end of the program.
struct Aufraeumen {
  ~Aufraeumen() { fs::remove_all(test_ordner()); }
} aufraeumen;

// A loopback server whose answer each test sets.
class Stub {
 public:
  Stub() {
    // Runs on the server's threads and records what arrived. The tests change `status` and
    // `antwort` between requests, since `post` returns only after the answer.
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(m);
      letzte_body = req.body;
      letzte_typ = req.get_header_value("Content-Type");
      letzte_token = req.get_header_value("X-Upload-Token");
      ++anfragen;
      res.status = status;
      res.set_content(antwort, "application/json");
    };
    // The route matches the path without its query, so "/api/?route=x" arrives here too.
    s.Post("/api/", h);
    s.set_logger([](const httplib::Request&, const httplib::Response&) {});
    // The system picks a free port. Binding before the thread starts means `port` is known, and
    // `url` usable, once the constructor returns.
    port = s.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { s.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Stub() {
    // `stop` makes `listen_after_bind` return, and the join then waits for the thread; destroying
    // a thread that is still joinable would terminate the program.
    s.stop();
    t.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  httplib::Server s;
  std::thread t;
  int port = 0;
  std::mutex m;
  int status = 200;
  std::string antwort = "{}";
  std::string letzte_body, letzte_typ, letzte_token;
  // Lets a test prove that a refused call sent nothing.
  int anfragen = 0;
};

// Pins the time zone, because texts without a zone depend on it: Berlin is two hours ahead of UTC
// in September and one in January. `tzset` makes the change take effect, and the zone is unset
// again at the end for the tests that follow.
TEST(Utc, ZonesLocalTimeAndNonsense) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  struct Fall {
    const char* ein;
    std::optional<std::string> aus;
  };
  // Besides plain conversions, the table crosses day, month and year limits. The last entry is a
  // valid date whose offset moves it into year 0, so the refusal comes from the formatter and not
  // from the field check.
  const Fall faelle[] = {
      {"2026-09-02T21:15:00+02:00", "2026-09-02 19:15:00"},
      {"2026-09-02 21:15:00.123456Z", "2026-09-02 21:15:00"},
      {"2026-12-31T23:30:00-05:30", "2027-01-01 05:00:00"},
      {"2026-03-01T00:10:00+0100", "2026-02-28 23:10:00"},
      {"2024-02-29 12:00:00+00", "2024-02-29 12:00:00"},
      // Without a zone: this computer's local time (summer and winter time).
      {"2026-09-02 21:15:00", "2026-09-02 19:15:00"},
      {"2026-01-15T08:00:00", "2026-01-15 07:00:00"},
      {"2026-02-30 10:00:00", std::nullopt},
      {"2026-13-01 10:00:00", std::nullopt},
      {"2026-01-01 25:00:00", std::nullopt},
      {"2026-01-01 10:00:00+25:00", std::nullopt},
      {"2026-01-01", std::nullopt},
      {"gestern", std::nullopt},
      {"", std::nullopt},
      {"0001-01-01T00:30:00+01:00", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(utc(std::string_view(f.ein)), f.aus) << f.ein;
  EXPECT_EQ(utc(std::optional<Zeitangabe>{}), std::nullopt);
  EXPECT_EQ(utc(std::optional<Mikros>{}), std::nullopt);
  // The fraction of 999999 microseconds is cut off; rounding would give 21:15:01.
  EXPECT_EQ(utc(std::optional<Mikros>(1756847700LL * 1000000 + 999999)), "2025-09-02 21:15:00");
  // Midnight on 1 July, one hour east of UTC, falls on the last day of June.
  EXPECT_EQ(utc(std::optional<Zeitangabe>(Zeitangabe{2026, 7, 1, 0, 0, 0, 3600})),
            "2026-06-30 23:00:00");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(Post, AsciiBodyHeadersAndErrors) {
  Stub stub;
  // Holds a valid two-byte character followed by a lone 0xFF, which is not valid anywhere in
  // UTF-8.
  stub.antwort = "{\"ok\":true,\"name\":\"J\xc3\xbcrgen\xff\"}";
  Json a = post(stub.url() + "/api/?route=x", Json{{"username", "J\u00fcrgen \U0001F3B5"}});
  EXPECT_EQ(a["name"], "J\u00fcrgen");  // the invalid byte is dropped
  // The character outside the 16-bit range goes out as a surrogate pair: U+1F3B5 less 0x10000 is
  // 0xF3B5, split into d83c and dfb5.
  EXPECT_EQ(stub.letzte_body, R"({"username":"J\u00fcrgen \ud83c\udfb5"})");
  EXPECT_EQ(stub.letzte_typ, "application/json");

  // An extra header of the same name replaces the content type.
  post(stub.url() + "/api/", Json::object(),
       {{"content-type", "application/json; charset=utf-8"}, {"X-Upload-Token", "abc"}});
  EXPECT_EQ(stub.letzte_typ, "application/json; charset=utf-8");
  EXPECT_EQ(stub.letzte_token, "abc");

  stub.status = 403;
  stub.antwort = "{\"ok\":false}";
  // Caught by hand instead of with EXPECT_THROW because the status and body are checked as well;
  // ADD_FAILURE reports the case in which nothing is thrown.
  try {
    post(stub.url() + "/api/", Json::object());
    ADD_FAILURE();
  } catch (const HttpStatusfehler& e) {
    EXPECT_EQ(e.status, 403);
    EXPECT_EQ(e.body, "{\"ok\":false}");
  }
  stub.status = 200;
  // The status is 200 again, so the failure can only come from the parser.
  stub.antwort = "<html>";
  EXPECT_THROW(post(stub.url() + "/api/", Json::object()), AntwortFehler);
  // A header value with a line break never reaches the wire.
  int vorher = stub.anfragen;
  EXPECT_THROW(post(stub.url() + "/api/", Json::object(), {{"X-Upload-Token", "a\r\nX: y"}}),
               std::invalid_argument);
  EXPECT_EQ(stub.anfragen, vorher);
  // Appending a 0 makes a port such as 40123 into 401230, beyond the limit of 65535, so no
  // connection can come about.
  EXPECT_THROW(post("http://127.0.0.1:" + std::to_string(stub.port) + "0/", Json::object()),
               std::runtime_error);
}

// Each test gets a new fixture object, hence its own server and request count, and starts without
// a configuration file.
class Login : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove(umfeld().conf); }
  // Adds the URL in memory only; the file is not written here. The two trailing slashes let a test
  // show that the base URL is stored without them.
  konfig::Konfig konfig() {
    konfig::Konfig k = konfig::lade_conf(umfeld().conf);
    k.setze("verdano", "url", stub.url() + "//");
    return k;
  }
  Stub stub;
};

TEST_F(Login, SuccessStoresTokenUrlAndName) {
  stub.antwort = R"({"ok":true,"token":"t0k3n","name":"DJ \u00c4","dj_id":"42"})";
  // The blanks around the password are deliberate: the request must carry them unchanged.
  Json a = cmd_login(umfeld(), konfig(), Json{{"username", "dj"}, {"password", " geheim "}});
  EXPECT_EQ(a, Json::parse(R"({"ok":true,"name":"DJ \u00c4","dj_id":"42"})"));
  EXPECT_EQ(Json::parse(stub.letzte_body),
            Json::parse(R"({"username":"dj","password":" geheim "})"));
  konfig::Konfig k = konfig::lade_conf(umfeld().conf);
  EXPECT_EQ(k.wert("verdano", "token"), "t0k3n");
  // `konfig` supplied this address with "//" at its end, so the login has stored the cleaned base
  // URL and not the raw setting.
  EXPECT_EQ(k.wert("verdano", "url"), stub.url());
  EXPECT_EQ(k.wert("verdano", "name"), "DJ \u00c4");
  struct stat st {};
  ASSERT_EQ(::stat(umfeld().conf.c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(umfeld().conf);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Searches the raw file text, so the password would be found under whatever key it was written.
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  // Missing fields go out as empty texts; name and dj_id answer null.
  stub.antwort = R"({"ok":true,"token":"neu"})";
  EXPECT_EQ(cmd_login(umfeld(), konfig(), Json::object()),
            Json::parse(R"({"ok":true,"name":null,"dj_id":null})"));
  EXPECT_EQ(Json::parse(stub.letzte_body), Json::parse(R"({"username":"","password":""})"));
  // The name of the earlier login is replaced by an empty one instead of staying beside the new
  // token.
  EXPECT_EQ(konfig::lade_conf(umfeld().conf).wert("verdano", "name"), "");
}

TEST_F(Login, FailuresStoreNothing) {
  // The old token acts as a marker: if a failed login stored anything in its place, the check at
  // the end would no longer find "alt".
  konfig::aendere_conf([](konfig::Konfig& k) { k.setze("verdano", "token", "alt"); },
                       umfeld().conf);
  struct Fall {
    int status;
    std::string antwort;
    std::string fehler;
  };
  // Statuses of 400 and above give the fixed text whatever the body says. With status 200, the
  // server's own text is used if there is one, else the general one.
  const Fall faelle[] = {
      {401, R"({"ok":false,"fehler":"x"})",
       "Benutzername oder Passwort falsch (oder Zugang inaktiv)."},
      {500, "kaputt", "Benutzername oder Passwort falsch (oder Zugang inaktiv)."},
      {200, R"({"ok":false,"fehler":"Zugang gesperrt"})", "Zugang gesperrt"},
      {200, R"({"ok":false})", "Anmeldung fehlgeschlagen."},
      {200, R"({"ok":"ja","token":"t"})", "Anmeldung fehlgeschlagen."},
      {200, R"([1,2])", "Anmeldung fehlgeschlagen."},
      // ok without a usable token would claim a login that did not happen.
      {200, R"({"ok":true})", "Anmeldung fehlgeschlagen."},
      {200, R"({"ok":true,"token":"a\nb"})", "Anmeldung fehlgeschlagen."},
  };
  for (const auto& f : faelle) {
    stub.status = f.status;
    stub.antwort = f.antwort;
    EXPECT_EQ(cmd_login(umfeld(), konfig(), Json{{"username", "dj"}, {"password", "pw"}}),
              (Json{{"ok", false}, {"fehler", f.fehler}}))
        << f.antwort;
  }
  stub.status = 200;
  // An answer that is not JSON is reported in the same way as a missing connection, because
  // `cmd_login` handles both in its general clause.
  stub.antwort = "kein json";
  Json a = cmd_login(umfeld(), konfig(), Json::object());
  EXPECT_EQ(a["fehler"].get<std::string>().rfind("Keine Verbindung zum Verdano: ", 0), 0u) << a;
  // This copy gets an address of its own in memory, so the call fails without reaching the stub
  // and the file stays unchanged.
  konfig::Konfig k = konfig::lade_conf(umfeld().conf);
  k.setze("verdano", "url", "http://127.0.0.1:1");
  a = cmd_login(umfeld(), k, Json::object());
  EXPECT_EQ(a["fehler"].get<std::string>().rfind("Keine Verbindung zum Verdano: ", 0), 0u) << a;
  EXPECT_EQ(konfig::lade_conf(umfeld().conf).wert("verdano", "token"), "alt");
  // The failed logins used a URL from memory, which must not have reached the file either.
  EXPECT_FALSE(konfig::lade_conf(umfeld().conf).wert("verdano", "url"));
  // A request that is no object throws instead of answering `ok` false, and does so before a
  // connection is tried.
  EXPECT_THROW(cmd_login(umfeld(), k, Json::array()), std::invalid_argument);
}

TEST_F(Login, StatusSetpfadAbmelden) {
  // The file does not exist yet, so this is the status of a fresh installation.
  Json s = cmd_status(umfeld(), konfig::lade_conf(umfeld().conf));
  // Per program its key and its row on the setup page, in the programs' order.
  std::vector<std::string> ids;
  for (const Json& z : s["programme"]) {
    ids.push_back(z["id"]);
    EXPECT_EQ(z["pfad"], nullptr);
    for (const char* k : {"name", "feld", "waehlen", "hinweis"})
      EXPECT_FALSE(z[k].get<std::string>().empty()) << k;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"djay", "serato", "mixxx"}));
  // The rows were checked loosely above, because their texts may change; without them the rest can
  // be compared exactly.
  s.erase("programme");
  const Json leer{{"angemeldet", false}, {"name", ""},       {"djay", nullptr},
                  {"serato", nullptr},   {"mixxx", nullptr}, {"url", "http://127.0.0.1:9"}};
  EXPECT_EQ(s, leer);
  // Asking for the status must not create the file.
  EXPECT_TRUE(fs::exists(umfeld().conf) == false);

  fs::path serato = fs::path(test_ordner()) / "_Serato_";
  fs::create_directories(serato);
  fs::path djay = fs::path(test_ordner()) / "MediaLibrary.db";
  std::ofstream(djay) << "x";
  const Json ok{{"ok", true}};
  // The blanks around the path must be trimmed, and the empty djay entry must not store anything.
  EXPECT_EQ(cmd_setpfad(umfeld(), Json{{"serato", " " + serato.string() + " "}, {"djay", ""}}), ok);
  // Now the empty entry is serato: the path stored by the call before has to survive, which is
  // checked below.
  EXPECT_EQ(cmd_setpfad(umfeld(), Json{{"serato", ""}, {"djay", djay.string()}}), ok);
  fs::path mixxx = fs::path(test_ordner()) / "mixxxdb.sqlite";
  std::ofstream(mixxx) << "x";
  EXPECT_EQ(cmd_setpfad(umfeld(), Json{{"mixxx", mixxx.string()}}), ok);
  // A number is refused before anything is written, so the serato path checked next is still the
  // earlier one.
  EXPECT_THROW(cmd_setpfad(umfeld(), Json{{"serato", 5}}), std::invalid_argument);
  konfig::Konfig k = konfig::lade_conf(umfeld().conf);
  EXPECT_EQ(k.wert("bibliothek", "serato_ordner"), serato.string());
  EXPECT_EQ(k.wert("bibliothek", "djay_db"), djay.string());
  EXPECT_EQ(k.wert("bibliothek", "mixxx_db"), mixxx.string());
  EXPECT_EQ(k.sektionen().at(0).name, "verdano");

  konfig::aendere_conf(
      [](konfig::Konfig& c) {
        // A token with blanks around it still counts as logged in.
        c.setze("verdano", "token", " t ");
        c.setze("verdano", "name", "DJ X");
      },
      umfeld().conf);
  s = cmd_status(umfeld(), konfig::lade_conf(umfeld().conf));
  EXPECT_EQ(s["angemeldet"], true);
  EXPECT_EQ(s["serato"], serato.string());
  EXPECT_EQ(s["djay"], djay.string());
  EXPECT_EQ(s["mixxx"], mixxx.string());
  EXPECT_EQ(cmd_abmelden(umfeld()), ok);
  s = cmd_status(umfeld(), konfig::lade_conf(umfeld().conf));
  EXPECT_EQ(s["angemeldet"], false);
  // Logging out empties the token but keeps the name.
  EXPECT_EQ(s["name"], "DJ X");
  // Removes the folder itself while its path stays in the configuration, to test a library that
  // has disappeared.
  fs::remove_all(serato);
  fs::remove(djay);
  // A stored folder that vanished: the locator's answer (none here).
  EXPECT_EQ(cmd_status(umfeld(), konfig::lade_conf(umfeld().conf))["serato"], nullptr);
}

}  // namespace
}  // namespace kelvo::sync
