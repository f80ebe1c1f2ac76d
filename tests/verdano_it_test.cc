// The back office verdano as real processes: the operator commands against a
// running server, two servers on one PostgreSQL database, a server killed in
// the middle of uploads, a graceful stop during an upload, and a database
// that goes away under a running server and comes back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "tests/support/pg.h"
#include "tests/support/prozess.h"
#include "tests/support/verdano_test.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::befehl;
using testing::http_anfrage;
using testing::PgCluster;
using testing::PgDatenbank;
using testing::Prozess;
using testing::TempOrdner;

// Must stay above VERDANO, which is built from it: globals of one source file are initialised in
// the order they are written.
const std::string BIN = KELVO_BIN_DIR;
const std::string VERDANO = BIN + "/verdano";
// Argon2id at its cheapest: the tests hash and check many passwords.
const std::vector<std::string> BILLIG = {"--passwort-ops", "1", "--passwort-mem", "8"};
const char* const UPLOAD = "/api/?route=dj-sessions/upload";

// Reads in binary, so archives keep their bytes. A file that cannot be opened gives an empty
// string, not an error.
std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void schreibe(const std::string& pfad, const std::string& inhalt) {
  std::ofstream(pfad, std::ios::binary) << inhalt;
}

using Lauf = testing::VerdanoAusgang;
using testing::verdano_befehl;

// `verdano liste` as rows by DJ name, each column by its heading.
using Liste = std::map<std::string, std::map<std::string, std::string>>;

// The first line holds the headings, and each later line becomes a map from heading to value,
// filed under its second column. Two lines with the same name would end up in one entry.
Liste als_liste(const std::string& text) {
  std::istringstream in(text);
  std::string zeile;
  // A trailing tab adds no empty field: "a\tb\t" gives two fields. A row whose last column is
  // empty would therefore be shorter than the heading.
  auto felder = [](const std::string& z) {
    std::vector<std::string> out;
    std::istringstream s(z);
    std::string f;
    while (std::getline(s, f, '\t')) out.push_back(f);
    return out;
  };
  std::getline(in, zeile);
  const auto kopf = felder(zeile);
  Liste out;
  while (std::getline(in, zeile)) {
    const auto f = felder(zeile);
    // A row of another length would put values under the wrong headings or read past them, so it
    // stops the test.
    if (f.size() != kopf.size()) throw std::runtime_error("Zeile der Liste: " + zeile);
    auto& z = out[f.at(1)];
    for (std::size_t i = 0; i < f.size(); ++i) z[kopf[i]] = f[i];
  }
  return out;
}

// The operator commands on one database.
class Verdano {
 public:
  explicit Verdano(std::string datenbank) : db_(std::move(datenbank)) {}
  // Runs one command as its own process. The arguments are a copy, to which the database and the
  // cheap hashing are added behind the caller's own; eingabe goes to standard input.
  Lauf operator()(std::vector<std::string> args, const std::string& eingabe = "") const {
    args.insert(args.end(), {"--datenbank", db_});
    args.insert(args.end(), BILLIG.begin(), BILLIG.end());
    return verdano_befehl(args, eingabe);
  }
  // A new DJ with a generated password, which is returned.
  std::string neuer_dj(const std::string& name, const std::string& anzeige = "") const {
    // Without a display name the argument is left out rather than passed empty, so the program's
    // own default applies.
    const Lauf l = (*this)(anzeige.empty() ? std::vector<std::string>{"dj-anlegen", name}
                                           : std::vector<std::string>{"dj-anlegen", name, anzeige});
    return generiertes_passwort(l, name);
  }
  // Shared by dj-anlegen and passwort, which print the same line. rfind(anfang, 0) == 0 tests for
  // a prefix, and the password is what stands between that prefix and the first line end.
  static std::string generiertes_passwort(const Lauf& l, const std::string& name) {
    const std::string anfang = "Passwort fuer " + name + " (wird nur jetzt gezeigt): ";
    if (l.code != 0 || l.aus.rfind(anfang, 0) != 0)
      throw std::runtime_error("kein Passwort: " + l.aus + l.fehler);
    return l.aus.substr(anfang.size(), l.aus.find('\n') - anfang.size());
  }
  Liste liste() const {
    const Lauf l = (*this)({"liste"});
    if (l.code != 0) throw std::runtime_error("liste: " + l.fehler);
    return als_liste(l.aus);
  }
  const std::string& db() const { return db_; }

 private:
  std::string db_;
};

// `verdano serve` on a free port: started by the constructor, ready once
// port() has read the line it prints when bound.
class Server {
 public:
  // Returns without waiting, so two servers can be started side by side. Port 0 lets the system
  // pick a free one, and mehr comes last, behind the common options.
  Server(const std::string& datenbank, std::vector<std::string> mehr = {}) {
    std::vector<std::string> args = {"serve", "--datenbank", datenbank, "--port",
                                     "0",     "--versuche",  "1000"};
    args.insert(args.end(), BILLIG.begin(), BILLIG.end());
    args.insert(args.end(), mehr.begin(), mehr.end());
    p_ = std::make_unique<Prozess>(VERDANO, args, std::map<std::string, std::string>{});
  }
  int port() {
    // 0 means the line has not been read yet; later calls return the stored number.
    if (port_) return port_;
    const std::string anfang = "Verdano auf http://127.0.0.1:";
    const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the line end and not just for some output, since half a line could hold half a
    // port number. A process that has ended or 60 seconds also end the wait, and the check below
    // then throws.
    while (p_->ausgabe().find('\n') == std::string::npos && p_->laeuft() &&
           std::chrono::steady_clock::now() < frist)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string aus = p_->ausgabe();
    if (aus.rfind(anfang, 0) != 0)
      throw std::runtime_error("verdano serve startet nicht: " + aus + p_->fehler());
    std::size_t ende = 0;
    port_ = std::stoi(aus.substr(anfang.size()), &ende);
    // ende is the number of digits stoi used, and the 2 skips the space and the bracket behind
    // them. With port 8080 and "(sqlite)" the text starts 4 + 2 characters behind the prefix and
    // runs for 6, up to the closing bracket.
    art_ = aus.substr(anfang.size() + ende + 2, aus.find(')') - anfang.size() - ende - 2);
    return port_;
  }
  const std::string& art() {
    // Reading the port also fills art_, so it has to come first.
    port();
    return art_;
  }
  Prozess& p() { return *p_; }

 private:
  // A pointer, because the process can be started only after the constructor has put its arguments
  // together.
  std::unique_ptr<Prozess> p_;
  int port_ = 0;
  std::string art_;
};

// One HTTP answer as the tests see it. A status of 0 or less stands for a connection that gave no
// answer.
struct Antwort {
  int status = 0;
  Json json;  // discarded when the body is no JSON
  std::string body, kopf;
};

// An empty token sends no token header at all, which is how the tests ask without being logged in.
Antwort anfrage(int port, const std::string& methode, const std::string& ziel,
                const std::string& token = "", const std::string& body = "") {
  std::map<std::string, std::string> kopf;
  if (!token.empty()) kopf["X-Upload-Token"] = token;
  if (methode == "POST") kopf["Content-Type"] = "application/json";
  Antwort a;
  a.status = http_anfrage(port, methode, ziel, kopf, body, &a.body, &a.kopf);
  // Parsing without exceptions matters here, because the body may be a ZIP archive, or empty after
  // a cut connection.
  a.json = Json::parse(a.body, nullptr, false);
  return a;
}

Antwort anmelden(int port, const std::string& name, const std::string& passwort) {
  return anfrage(port, "POST", "/api/?route=dj-anmelden", "",
                 Json{{"username", name}, {"password", passwort}}.dump());
}

// For tests that need a working token and not the login itself, so any other status throws. Each
// call logs in anew and so adds a token to the account.
std::string token_von(int port, const std::string& name, const std::string& passwort) {
  Antwort a = anmelden(port, name, passwort);
  if (a.status != 200) throw std::runtime_error("Anmeldung " + name + ": " + a.body);
  return a.json.at("token").get<std::string>();
}

// Session nr as the app sends it: `titel` titles, the same in every
// session, so every session makes the same titel-1 transitions.
Json sitzung(int nr, int titel) {
  // The minutes run from 10 to 59 and so always have two digits: k = 49 gives 59, k = 50 starts
  // again at 10. Up to 49 titles the times rise with the position.
  Json tracks = Json::array();
  for (int k = 1; k <= titel; ++k)
    tracks.push_back(Json{{"position", k},
                          {"played_at", "2025-09-02T21:" + std::to_string(10 + k % 50) + ":00Z"},
                          {"artist", "K\u00fcnstler " + std::to_string(k)},
                          {"title", "Titel " + std::to_string(k)},
                          {"bpm", 118.5 + k % 9},
                          {"tonart", "8A"},
                          {"energie", k % 101}});
  // The number appears in source_uuid and nowhere else, so two sessions of equal length differ in
  // nothing but that.
  return Json{{"source", "djay"},
              {"source_uuid", "abend-" + std::to_string(nr)},
              {"started_at", "2025-09-02T21:00:00Z"},
              {"ended_at", "2025-09-03T02:00:00Z"},
              {"tracks", std::move(tracks)}};
}

// An upload body of the sessions with the given numbers.
std::string upload(const std::vector<int>& nummern, int titel) {
  Json liste = Json::array();
  for (int nr : nummern) liste.push_back(sitzung(nr, titel));
  return Json{{"sessions", std::move(liste)}}.dump();
}

// Half open: bereich(0, 5) gives 0 to 4, so neighbouring ranges share no number. It is empty when
// bis is not above von.
std::vector<int> bereich(int von, int bis) {
  std::vector<int> out;
  for (int i = von; i < bis; ++i) out.push_back(i);
  return out;
}

// A plain ZIP archive of the files (name -> bytes), without any signing.
void packe(const std::map<std::string, std::string>& dateien, const std::string& ziel) {
  int err = 0;
  zip_t* z = zip_open(ziel.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open " + ziel);
  for (const auto& [name, inhalt] : dateien) {
    // The 0 leaves the bytes with the caller. libzip does not copy them, so dateien must live
    // until zip_close has read them.
    zip_source_t* s = zip_source_buffer(z, inhalt.data(), inhalt.size(), 0);
    if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes over a source only when adding it succeeds; after a failure it still has
      // to be freed here. zip_discard then drops the archive without writing it.
      if (s) zip_source_free(s);
      zip_discard(z);
      throw std::runtime_error("zip_file_add " + name);
    }
  }
  // The file is written here and not while adding, so errors of writing show up at this call.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close " + ziel);
}

// File names without their folder, as they are to stand in the archive. Subfolders are not
// entered.
std::map<std::string, std::string> dateien_in(const std::string& ordner) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(ordner)) out[e.path().filename()] = lies(e.path());
  return out;
}

// ---------------------------------------------------------------------------
// Operator commands and the server on either engine.

class Betrieb : public ::testing::TestWithParam<std::string> {
 protected:
  // PostgreSQL is started just for the tests that run on it. The others get a file in their own
  // temporary folder, so no test sees another's accounts.
  void SetUp() override {
    if (GetParam() == "postgresql") pg_ = std::make_unique<PgDatenbank>();
    v_ = std::make_unique<Verdano>(pg_ ? pg_->uri() : ordner_ / "verdano.sqlite");
  }
  const Verdano& v() const { return *v_; }
  const std::string& db() const { return v_->db(); }

  TempOrdner ordner_;
  std::unique_ptr<PgDatenbank> pg_;
  std::unique_ptr<Verdano> v_;
};

// The engine's name becomes the end of the test's name, which tells the two runs apart in a
// report.
INSTANTIATE_TEST_SUITE_P(Verdano, Betrieb, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The server keeps running while every change comes from a separate command process. The requests
// in between show that it takes up new accounts, passwords, locks and revocations from the
// database without a restart.
TEST_P(Betrieb, AccountsFromCreationToRevokedTokens) {
  const std::string pw = v().neuer_dj("anna", "Anna \u00c4");
  EXPECT_EQ(pw.size(), 20u);
  Server s(db());
  // Waits for the server and also proves that it runs on the engine this test was started for.
  ASSERT_EQ(s.art(), GetParam());
  const int port = s.port();

  Antwort erst = anmelden(port, "anna", pw);
  ASSERT_EQ(erst.status, 200) << erst.body;
  EXPECT_EQ(erst.json["ok"], true);
  EXPECT_EQ(erst.json["name"], "Anna \u00c4");
  EXPECT_EQ(erst.json["token"].get<std::string>().size(), 64u);
  // Kept for later: the answer to a locked account is compared with this one.
  Antwort falsch = anmelden(port, "anna", pw + "x");
  ASSERT_EQ(falsch.status, 401);
  EXPECT_EQ(falsch.json["ok"], false);
  EXPECT_FALSE(falsch.json["fehler"].get<std::string>().empty());

  // The same name again: refused before any password is shown, the first
  // password stays valid.
  const Lauf doppelt = v()({"dj-anlegen", "anna"});
  EXPECT_EQ(doppelt.code, 1) << doppelt.aus;
  EXPECT_EQ(doppelt.aus, "");
  EXPECT_NE(doppelt.fehler.find("anna"), std::string::npos);
  EXPECT_EQ(anmelden(port, "anna", pw).status, 200);

  // A password from standard input: too short refused (and no account), one
  // of 8 characters or more taken as it is, never echoed.
  EXPECT_EQ(v()({"dj-anlegen", "bert", "--passwort-stdin"}, "kurz-12\n").code, 2);
  // "kurz-12" has 7 characters without its line end, one too few.
  EXPECT_EQ(v().liste().count("bert"), 0u);
  // Just the line end is taken off. The spaces around the password belong to it, so the login
  // without them below has to fail.
  const Lauf bert = v()({"dj-anlegen", "bert", "--passwort-stdin"}, " bert 12 \n");
  ASSERT_EQ(bert.code, 0) << bert.fehler;
  EXPECT_EQ(bert.aus.find("bert 12"), std::string::npos) << bert.aus;
  EXPECT_EQ(anmelden(port, "bert", " bert 12 ").status, 200);
  EXPECT_EQ(anmelden(port, "bert", "bert 12").status, 401);

  // A new password: the old one fails, the new one works; a line from
  // Windows loses its CR.
  const std::string pw2 = Verdano::generiertes_passwort(v()({"passwort", "anna"}), "anna");
  EXPECT_NE(pw2, pw);
  EXPECT_EQ(anmelden(port, "anna", pw).status, 401);
  EXPECT_EQ(anmelden(port, "anna", pw2).status, 200);
  ASSERT_EQ(v()({"passwort", "bert", "--passwort-stdin"}, "bert-neu-3\r\n").code, 0);
  EXPECT_EQ(anmelden(port, "bert", "bert-neu-3").status, 200);
  EXPECT_EQ(anmelden(port, "bert", " bert 12 ").status, 401);

  // Locked: the login gets the answer of a wrong password, the tokens stop
  // working; unlocked, both work again.
  const std::string token = token_von(port, "anna", pw2);
  const std::string drei = upload({1, 2, 3}, 4);
  ASSERT_EQ(v()({"sperren", "anna"}).code, 0);
  Antwort gesperrt = anmelden(port, "anna", pw2);
  EXPECT_EQ(gesperrt.status, falsch.status);
  // The same body as for a wrong password, so the answer does not give away that the account
  // exists or is locked.
  EXPECT_EQ(gesperrt.body, falsch.body);
  EXPECT_EQ(anfrage(port, "POST", UPLOAD, token, drei).status, 403);
  EXPECT_EQ(v().liste().at("anna").at("gesperrt"), "ja");
  ASSERT_EQ(v()({"entsperren", "anna"}).code, 0);
  EXPECT_EQ(v().liste().at("anna").at("gesperrt"), "nein");
  EXPECT_EQ(anmelden(port, "anna", pw2).status, 200);
  // The same token as before the lock: locking suspends tokens, it does not delete them.
  Antwort hoch = anfrage(port, "POST", UPLOAD, token, drei);
  ASSERT_EQ(hoch.status, 200) << hoch.body;
  EXPECT_EQ(hoch.json["neu"], 3);
  // Three sessions with 4 titles each.
  EXPECT_EQ(hoch.json["titel"], 12);

  // Revoked: every token of anna answers 403, bert's still works; a new
  // login gets a working token again.
  const std::string von_bert = token_von(port, "bert", "bert-neu-3");
  const Liste vorher = v().liste();
  // Five logins of anna have succeeded so far: two with the first password and three with the
  // second, one of them after the unlocking. Changing the password has not ended the older tokens.
  EXPECT_EQ(vorher.at("anna").at("tokens"), "5");
  const Lauf widerruf = v()({"tokens-widerrufen", "anna"});
  ASSERT_EQ(widerruf.code, 0) << widerruf.fehler;
  EXPECT_EQ(widerruf.aus, "5 Token von anna widerrufen.\n");
  EXPECT_EQ(anfrage(port, "POST", UPLOAD, token, drei).status, 403);
  EXPECT_EQ(anfrage(port, "GET", "/api/?route=dj-sessions/collective", token).status, 403);
  EXPECT_EQ(anfrage(port, "GET", "/api/?route=dj-sessions/collective", von_bert).status, 200);
  Antwort wieder = anfrage(port, "POST", UPLOAD, token_von(port, "anna", pw2), drei);
  ASSERT_EQ(wieder.status, 200);
  // Revoking leaves the sessions alone, so the same upload finds all three in place.
  EXPECT_EQ(wieder.json["neu"], 0);
  EXPECT_EQ(wieder.json["schon"], 3);

  const Liste liste = v().liste();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste.at("anna").at("anzeige"), "Anna \u00c4");
  // Just the login made after the revocation is left in the count.
  EXPECT_EQ(liste.at("anna").at("tokens"), "1");
  EXPECT_NE(liste.at("anna").at("zuletzt"), "-");
  EXPECT_EQ(liste.at("anna").at("sessions"), "3");
  EXPECT_EQ(liste.at("anna").at("titel"), "12");
  // Created without a display name, so the account name stands in for it.
  EXPECT_EQ(liste.at("bert").at("anzeige"), "bert");
  EXPECT_EQ(liste.at("bert").at("sessions"), "0");
  EXPECT_EQ(liste.at("bert").at("titel"), "0");

  // Every command on a name that does not exist fails and shows nothing.
  for (const char* b : {"passwort", "sperren", "entsperren", "tokens-widerrufen"}) {
    const Lauf l = v()({b, "niemand"});
    EXPECT_EQ(l.code, 1) << b;
    EXPECT_EQ(l.aus, "") << b;
  }

  // The access log has a line per login, and no password or token in it.
  const std::string log = s.p().fehler();
  EXPECT_NE(log.find("POST /api/?route=dj-anmelden 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("POST /api/?route=dj-anmelden 401 "), std::string::npos) << log;
  // "bert 12" is searched without its outer spaces, which also finds the password with them.
  for (const std::string& geheim :
       {pw, pw + "x", pw2, std::string("bert 12"), std::string("bert-neu-3"), token, von_bert})
    EXPECT_EQ(log.find(geheim), std::string::npos) << geheim;
}

// Bookings from an import file reach the DJ's route; a file with one bad
// booking stores none of them.
TEST_P(Betrieb, BookingsImportAllOrNone) {
  const std::string pw = v().neuer_dj("anna", "Anna");
  const std::string gut = ordner_ / "gut.json", schlecht = ordner_ / "schlecht.json";
  {
    std::ofstream(gut) << R"([{"datum":"2026-06-20","occasion":"Hochzeit","gaeste":80,
                               "plan":{"songs":[{"title":"Hello","note":"","url":""}]}},
                              {"datum":"2026-03-14","occasion":"Geburtstag"}])";
    std::ofstream(schlecht)
        << R"([{"datum":"2026-07-01"},{"datum":"2026-07-02","plan":{"styles":"Afro"}}])";
  }
  const Lauf falsch = v()({"buchungen-importieren", "anna", schlecht});
  EXPECT_EQ(falsch.code, 2);
  // Bookings are counted from 1 in the message. The first one in this file is valid, so it is the
  // one that must not stay behind.
  EXPECT_NE(falsch.fehler.find("Buchung 2: styles ist keine Liste"), std::string::npos)
      << falsch.fehler;
  // An unknown name gives 1, while a file that cannot be accepted gives 2.
  EXPECT_EQ(v()({"buchungen-importieren", "niemand", gut}).code, 1);
  const Lauf ok = v()({"buchungen-importieren", "anna", gut});
  ASSERT_EQ(ok.code, 0) << ok.fehler;
  EXPECT_EQ(ok.aus, "2 Buchungen fuer anna angelegt.\n");

  Server s(db());
  const Antwort login = anmelden(s.port(), "anna", pw);
  std::string body;
  ASSERT_EQ(testing::http_anfrage(s.port(), "GET", "/api/?route=dj-buchungen",
                                  {{"X-Upload-Token", login.json["token"].get<std::string>()}}, "",
                                  &body),
            200);
  const Json j = Json::parse(body);
  // A booking left over from the refused file would make this 3.
  ASSERT_EQ(j["event_kontext"].size(), 2u) << body;
  // The import file lists June first; the route answers in order of date.
  EXPECT_EQ(j["event_kontext"][0]["datum"], "2026-03-14");
  // The plan travels as JSON text inside the JSON answer and needs a parse of its own.
  EXPECT_EQ(Json::parse(j["event_kontext"][1]["plan_json"].get<std::string>())["songs"][0]["title"],
            "Hello");
}

TEST_P(Betrieb, OnlyAnUntouchedBundleSignedWithTheKeyIsPublished) {
  TempOrdner w;
  // The command writes the private key to the file and prints the public one, which is what the
  // server side is given.
  const std::string a = befehl(BIN + "/code_bundle --neuer-schluessel " + (w / "a.key"));
  const std::string b = befehl(BIN + "/code_bundle --neuer-schluessel " + (w / "b.key"));
  ASSERT_EQ(a.size(), 64u) << a;
  ASSERT_EQ(b.size(), 64u) << b;
  std::string bibliothek;
  // 7 and 256 share no factor, so 256 steps run through every byte value, zero included. The 4096
  // bytes hold that sequence 16 times.
  for (int i = 0; i < 4096; ++i) bibliothek.push_back(static_cast<char>(i * 7 % 256));
  for (const char* o : {"inhalt", "fremd"}) {
    fs::create_directories(w / o);
    schreibe(w / o + "/kelvo_backend.so", bibliothek);
    schreibe(w / o + "/index.html", "<!doctype html><title>Kelvo</title>");
  }
  // Packing also leaves MANIFEST and MANIFEST.sig in the folder, so the folder may be read for the
  // altered archives only after this step. The printed text is the version the server later
  // reports.
  const std::string md5 =
      befehl(BIN + "/code_bundle " + (w / "a.key") + " " + (w / "inhalt") + " " + (w / "gut.zip"));
  ASSERT_EQ(md5.size(), 32u) << md5;
  ASSERT_EQ(
      befehl(BIN + "/code_bundle " + (w / "b.key") + " " + (w / "fremd") + " " + (w / "fremd.zip"))
          .size(),
      32u);
  // The signed folder repacked: a changed member, an added one, and the
  // same members without MANIFEST and its signature.
  const auto signiert = dateien_in(w / "inhalt");
  ASSERT_EQ(signiert.count("MANIFEST.sig"), 1u);
  auto veraendert = signiert;
  // Flips one bit, so the size stays the same and only the content can give the change away.
  veraendert["kelvo_backend.so"][100] ^= 1;
  packe(veraendert, w / "veraendert.zip");
  auto zusatz = signiert;
  // A file the manifest does not name. The signed members themselves are unchanged.
  zusatz["zusatz.so"] = "x";
  packe(zusatz, w / "zusatz.zip");
  auto unsigniert = signiert;
  unsigniert.erase("MANIFEST");
  unsigniert.erase("MANIFEST.sig");
  packe(unsigniert, w / "unsigniert.zip");
  // Begins like a ZIP archive but holds none, so a look at the first bytes would not be enough.
  schreibe(w / "kein.zip", "PK\x03\x04 kein Archiv");

  Server s(db());
  const int port = s.port();
  const std::string token = token_von(port, "dj", v().neuer_dj("dj"));
  // Asks for the version alone. Before anything is published that is an empty text with status
  // 200, while fetching the bundle itself answers 404.
  auto version = [&](const char* route) {
    Antwort r = anfrage(port, "GET", std::string("/api/?route=") + route + "&nur=version", token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["version"];
  };
  EXPECT_EQ(version("rirovizova-code"), "");
  EXPECT_EQ(anfrage(port, "GET", "/api/?route=rirovizova-code", token).status, 404);

  struct Fall {
    const char* datei;
    std::string schluessel;  // empty: the built-in key
  };
  // The first six fail under the right key. The last two are the good bundle checked with a key it
  // was not signed with.
  const Fall abgelehnt[] = {{"unsigniert.zip", a}, {"fremd.zip", a}, {"veraendert.zip", a},
                            {"zusatz.zip", a},     {"kein.zip", a},  {"fehlt.zip", a},
                            {"gut.zip", ""},       {"gut.zip", b}};
  for (const auto& f : abgelehnt) {
    std::vector<std::string> args = {"bundle-veroeffentlichen", w / f.datei};
    if (!f.schluessel.empty()) args.insert(args.end(), {"--code-schluessel", f.schluessel});
    const Lauf l = v()(args);
    EXPECT_EQ(l.code, 1) << f.datei << l.aus;
    EXPECT_EQ(l.aus, "") << f.datei;
    // Asked after each refusal, so a bundle that slipped through is reported with its own name.
    EXPECT_EQ(version("rirovizova-code"), "") << f.datei;
  }

  const Lauf gut = v()({"bundle-veroeffentlichen", w / "gut.zip", "--code-schluessel", a});
  ASSERT_EQ(gut.code, 0) << gut.fehler;
  EXPECT_EQ(gut.aus, "Bundle " + md5 + " veroeffentlicht.\n");
  const std::string archiv = lies(w / "gut.zip");
  for (const char* route : {"rirovizova-code", "kelvomusic-code"}) {
    EXPECT_EQ(version(route), md5) << route;
    Antwort r = anfrage(port, "GET", std::string("/api/?route=") + route, token);
    EXPECT_EQ(r.status, 200) << route;
    // Compared as a plain condition, so a failure prints the two sizes and not the bytes of both
    // archives.
    EXPECT_TRUE(r.body == archiv) << route << ": " << r.body.size() << " statt " << archiv.size();
    EXPECT_NE(r.kopf.find("application/zip"), std::string::npos) << r.kopf;
    EXPECT_EQ(anfrage(port, "GET", std::string("/api/?route=") + route).status, 403);
  }
  // A refused bundle does not replace the published one.
  EXPECT_EQ(v()({"bundle-veroeffentlichen", w / "fremd.zip", "--code-schluessel", a}).code, 1);
  EXPECT_EQ(version("kelvomusic-code"), md5);
}

// kill -9 in the middle of uploads from several clients: after a restart
// every session is whole or absent, and sending all again completes the set.
TEST_P(Betrieb, KilledServerLeavesEverySessionWholeOrAbsent) {
  // Each of the 4 threads sends 40 sessions in 10 uploads of 4, which makes 160 sessions of 40
  // titles.
  constexpr int THREADS = 4, JE = 40, STUECK = 4, TITEL = 40;
  constexpr int ALLE = THREADS * JE;
  const std::string pw = v().neuer_dj("dj");
  std::string token;
  // Sessions whose upload was answered with 200. The set outlives the first server, since the
  // second one is measured against it.
  std::set<int> bestaetigt;
  {
    Server s(db());
    const int port = s.port();
    token = token_von(port, "dj", pw);
    std::mutex m;
    std::atomic<int> fertig{0}, laufend{THREADS};
    std::vector<int> fehler;
    std::vector<std::thread> klienten;
    for (int t = 0; t < THREADS; ++t)
      klienten.emplace_back([&, t] {
        // Thread t sends the numbers from t * 40 to t * 40 + 39, so no session is sent by two
        // threads.
        for (int a = t * JE; a < (t + 1) * JE; a += STUECK) {
          const auto nummern = bereich(a, a + STUECK);
          Antwort r = anfrage(port, "POST", UPLOAD, token, upload(nummern, TITEL));
          std::lock_guard l(m);
          if (r.status != 200) {
            fehler.push_back(r.status);
            // The first failure ends the thread, as the killed server will not answer the rest
            // either.
            break;
          }
          bestaetigt.insert(nummern.begin(), nummern.end());
          ++fertig;
        }
        // Counted down on every way out of the loop, so the wait below also ends when the threads
        // stop early.
        --laufend;
      });
    // Holds the kill back until 4 uploads are acknowledged, so there is something that must
    // survive while other uploads are still under way.
    while (fertig < THREADS && laufend > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A process ended by a signal is reported as 128 plus its number, here 137.
    EXPECT_EQ(s.p().beende(SIGKILL), 128 + SIGKILL);
    // Joined before fehler is read without the lock, and before the variables the threads refer to
    // go out of scope.
    for (auto& k : klienten) k.join();
    // The only failures are the connections the kill cut.
    for (int f : fehler) EXPECT_LE(f, 0) << s.p().fehler();
  }
  // The kill then hit no upload. That depends on timing, so it is a warning and not a failure.
  if (bestaetigt.size() == ALLE) GTEST_LOG_(WARNING) << "every upload finished before the kill";

  // Checked before any restart, on the database just as the kill left it.
  const Lauf pruefen = v()({"pruefen"});
  EXPECT_EQ(pruefen.code, 0) << pruefen.aus << pruefen.fehler;
  EXPECT_EQ(pruefen.aus, "Alles stimmig.\n");
  const auto zeile = v().liste().at("dj");
  const int da = std::stoi(zeile.at("sessions"));
  // More than the acknowledged sessions may be stored, because the kill can fall between storing
  // an upload and answering it.
  EXPECT_GE(da, static_cast<int>(bestaetigt.size()));
  EXPECT_LE(da, ALLE);
  // Whole sessions have 40 titles: with 24 stored there must be 960, and any other number means a
  // session was cut.
  EXPECT_EQ(std::stoi(zeile.at("titel")), da * TITEL);

  // Restarted: the token still holds, every acknowledged session is there,
  // and sending everything again completes the set exactly.
  Server s(db());
  const int port = s.port();
  Antwort schon =
      anfrage(port, "POST", UPLOAD, token, upload({bestaetigt.begin(), bestaetigt.end()}, TITEL));
  ASSERT_EQ(schon.status, 200) << schon.body;
  EXPECT_EQ(schon.json["neu"], 0);
  Antwort rest = anfrage(port, "POST", UPLOAD, token, upload(bereich(0, ALLE), TITEL));
  ASSERT_EQ(rest.status, 200) << rest.body;
  // Sends all 160. Those already stored are recognised, so the new ones are exactly the missing
  // ones.
  EXPECT_EQ(rest.json["neu"], ALLE - da);
  EXPECT_EQ(rest.json["schon"], da);
  EXPECT_EQ(rest.json["stand"], (Json{{"sessions", ALLE}, {"titel", ALLE * TITEL}}));
  EXPECT_EQ(v()({"pruefen"}).code, 0);
}

// SIGTERM while an upload is on its way: the server reads it to the end,
// stores it, answers and exits with 0.
TEST_P(Betrieb, SigtermLetsTheRunningUploadFinish) {
  constexpr int N = 1500, TITEL = 40;
  Server s(db());
  const int port = s.port();
  const std::string token = token_von(port, "dj", v().neuer_dj("dj"));
  const std::string body = upload(bereich(0, N), TITEL);
  // Above 4 MiB, so a large part of the body is still to come when the signal arrives.
  ASSERT_GT(body.size(), 4u << 20);

  // A bare socket, because the signal has to fall between the two halves of one body.
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_port = htons(static_cast<std::uint16_t>(port));
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
  // send may take fewer bytes than offered, so it goes on from where it stopped. MSG_NOSIGNAL
  // turns a closed connection into an error instead of a signal that would end the test program.
  auto sende = [&](const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(sock, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  };
  // Reads until bis has appeared, or with an empty bis until the server closes. The request asks
  // for "Connection: close", so that end does come.
  auto empfange = [&](const std::string& bis) {
    std::string a;
    char buf[65536];
    while (bis.empty() || a.find(bis) == std::string::npos) {
      const ssize_t k = ::recv(sock, buf, sizeof buf, 0);
      if (k <= 0) break;
      a.append(buf, static_cast<std::size_t>(k));
    }
    return a;
  };
  // "100 Continue" shows the server has taken the request and waits for
  // its body; the signal comes with half of the body sent.
  const std::string kopf = std::string("POST ") + UPLOAD + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "X-Upload-Token: " + token + "\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(body.size()) +
                           "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
  ASSERT_TRUE(sende(kopf.data(), kopf.size()));
  ASSERT_EQ(empfange("\r\n\r\n").rfind("HTTP/1.1 100", 0), 0u);
  ASSERT_TRUE(sende(body.data(), body.size() / 2));
  ASSERT_EQ(::kill(s.p().pid(), SIGTERM), 0);
  // The length is the total minus the first half, so an odd size loses no byte.
  ASSERT_TRUE(sende(body.data() + body.size() / 2, body.size() - body.size() / 2));
  const std::string antwort = empfange("");
  ::close(sock);

  ASSERT_EQ(antwort.rfind("HTTP/1.1 200", 0), 0u) << antwort.substr(0, 300);
  // The 4 skips the empty line between headers and body.
  Json j = Json::parse(antwort.substr(antwort.find("\r\n\r\n") + 4));
  EXPECT_EQ(j["neu"], N);
  EXPECT_EQ(j["titel"], N * TITEL);
  EXPECT_EQ(s.p().warte(120), 0) << s.p().fehler();
  EXPECT_NE(s.p().fehler().find("verdano beendet"), std::string::npos);
  // Read by a separate command after the server has ended, so it shows what is stored and not what
  // the server remembers.
  EXPECT_EQ(v().liste().at("dj").at("sessions"), std::to_string(N));
}

// ---------------------------------------------------------------------------
// Calls that are wrong touch no database.

TEST(VerdanoAufruf, WrongCallsExitWith2AndCreateNothing) {
  TempOrdner o;
  const std::string db = o / "verdano.sqlite";
  const std::vector<std::vector<std::string>> faelle = {
      {},
      {"gibt-es-nicht"},
      {"liste", "zuviel"},
      {"dj-anlegen"},
      {"sperren", "a", "b"},
      {"liste", "--gibt-es-nicht", "1"},
      {"liste", "--port"},
      {"liste", "--port", "acht"},
      {"serve", "--tls-zertifikat", "z.pem"},
      {"liste", "--conf", o / "fehlt.conf"},
  };
  for (const auto& args : faelle) {
    // The database option goes behind the arguments of the case, so in the case ending with
    // "--port" it stands where the number would be.
    std::vector<std::string> mit = args;
    mit.insert(mit.end(), {"--datenbank", db});
    const Lauf l = verdano_befehl(mit);
    std::string text;
    for (const auto& a : args) text += a + " ";
    // 2 marks a call that is wrong in itself, unlike the 1 for a name that does not exist.
    EXPECT_EQ(l.code, 2) << text << l.fehler;
    EXPECT_EQ(l.aus, "") << text;
    EXPECT_EQ(l.fehler.rfind("verdano: ", 0) == 0 || l.fehler.rfind("Aufruf: ", 0) == 0, true)
        << text << l.fehler;
    // SQLite creates a missing file when it is first used, so its absence shows that the arguments
    // are checked before the database is touched.
    EXPECT_FALSE(fs::exists(db)) << text;
  }
  const Lauf hilfe = verdano_befehl({"hilfe"});
  EXPECT_EQ(hilfe.code, 0);
  EXPECT_NE(hilfe.aus.find("bundle-veroeffentlichen"), std::string::npos);
}

// With a certificate and its key the server speaks HTTPS itself and nothing
// else on its port.
TEST(VerdanoTls, ServesHttpsWithTheGivenCertificate) {
  TempOrdner o;
  ASSERT_EQ(
      befehl("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
             o / "k.pem" + " -out " + o / "c.pem" + " >/dev/null 2>&1 && echo ja"),
      "ja");
  // The port is chosen beforehand because Server cannot be used here: its port() accepts only a
  // line with an http address.
  const int port = testing::freier_port();
  Prozess p(VERDANO,
            {"serve", "--datenbank", o / "v.sqlite", "--port", std::to_string(port),
             "--tls-zertifikat", o / "c.pem", "--tls-schluessel", o / "k.pem"},
            {});
  ASSERT_TRUE(p.warte_auf_port(port)) << p.fehler();
  const std::string url = "127.0.0.1:" + std::to_string(port) + "/gesund";
  // curl is told to accept this one certificate, so an answer also proves that the server presents
  // it.
  EXPECT_EQ(befehl("curl -s --cacert " + o / "c.pem" + " https://" + url),
            R"({"ok":true,"datenbank":"sqlite"})");
  // curl prints 000 when it got no HTTP answer at all.
  EXPECT_EQ(befehl("curl -s -o /dev/null -w '%{http_code}' http://" + url), "000");
  // Ending on request counts as success, so the exit code is 0.
  EXPECT_EQ(p.beende(), 0);
}

// ---------------------------------------------------------------------------
// PostgreSQL shared by servers, and lost under a running server.

TEST(VerdanoPostgres, TwoServersStoreEachSessionOnce) {
  constexpr int N = 30, TITEL = 12, THREADS = 6, STUECK = 3;
  PgDatenbank pg;
  const Verdano v(pg.uri());
  // Both start on the empty database and migrate it at the same time.
  Server a(pg.uri(), {"--mindest-djs", "1"}), b(pg.uri(), {"--mindest-djs", "1"});
  // Waits for both servers, so the start on the empty database is over before the first account is
  // created.
  const int ports[] = {a.port(), b.port()};
  // Issued by the first server and used on both, so the tokens must be in the shared database.
  const std::string token = token_von(ports[0], "dj", v.neuer_dj("dj"));

  // Every thread sends all sessions, each from its own starting point, its
  // batches alternating between the servers.
  std::atomic<std::int64_t> neu{0}, schon{0};
  std::mutex m;
  std::vector<std::string> fehler;
  std::vector<std::thread> klienten;
  for (int t = 0; t < THREADS; ++t)
    klienten.emplace_back([&, t] {
      for (int i = 0; i < N; i += STUECK) {
        std::vector<int> nummern;
        // Thread 1 starts at session 5 and wraps at the end: 27 + 2 + 5 = 34 becomes 4. The
        // threads therefore send the same sessions at different times and in overlapping batches.
        for (int k = 0; k < STUECK; ++k) nummern.push_back((i + k + t * 5) % N);
        Antwort r =
            anfrage(ports[(i / STUECK + t) % 2], "POST", UPLOAD, token, upload(nummern, TITEL));
        if (r.status != 200) {
          std::lock_guard l(m);
          fehler.push_back(std::to_string(r.status) + " " + r.body);
          // Goes on with the next batch, so one failure does not hide later ones.
          continue;
        }
        neu += r.json["neu"].get<std::int64_t>();
        schon += r.json["schon"].get<std::int64_t>();
      }
    });
  for (auto& k : klienten) k.join();
  EXPECT_TRUE(fehler.empty()) << fehler.front();
  // Across both servers each session is reported as new once. The 6 threads send 180 in all, so
  // the other 150 must come back as already there.
  EXPECT_EQ(neu, N);
  EXPECT_EQ(neu + schon, THREADS * N);

  const auto zeile = v.liste().at("dj");
  EXPECT_EQ(zeile.at("sessions"), std::to_string(N));
  EXPECT_EQ(zeile.at("titel"), std::to_string(N * TITEL));
  const Lauf pruefen = v({"pruefen"});
  EXPECT_EQ(pruefen.code, 0) << pruefen.aus;
  // Each session's transitions counted once.
  Antwort c = anfrage(ports[1], "GET", "/api/?route=dj-sessions/collective", token);
  ASSERT_EQ(c.status, 200);
  // 12 titles in a row have 11 transitions. Every session repeats the same ones, so each is
  // counted 30 times; a session counted twice would raise that.
  ASSERT_EQ(c.json["uebergaenge"].size(), static_cast<std::size_t>(TITEL - 1));
  for (auto& u : c.json["uebergaenge"]) EXPECT_EQ(u["n"], N) << u.dump();
  EXPECT_EQ(a.p().beende(), 0);
  EXPECT_EQ(b.p().beende(), 0);
}

TEST(VerdanoPostgres, ServerOutlivesTheDatabaseGoingAway) {
  constexpr int TITEL = 10;
  // A whole PostgreSQL of its own, since the test stops it and starts it again.
  PgCluster cluster;
  const Verdano v(cluster.uri());
  const std::string pw = v.neuer_dj("dj");
  Server s(cluster.uri(), {"--warte-ms", "3000"});
  const int port = s.port();
  const std::string token = token_von(port, "dj", pw);
  ASSERT_EQ(anfrage(port, "POST", UPLOAD, token, upload(bereich(0, 5), TITEL)).status, 200);
  // Requests at once, so the server holds several idle connections when
  // the database goes.
  {
    std::vector<std::thread> klienten;
    for (int t = 0; t < 8; ++t)
      klienten.emplace_back([&] {
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(anfrage(port, "POST", UPLOAD, token, upload(bereich(0, 5), TITEL)).status, 200);
      });
    for (auto& k : klienten) k.join();
  }

  cluster.stop();
  // Sessions 5 to 9, which the database has not seen before it stops.
  const std::string spaeter = upload(bereich(5, 10), TITEL);
  struct Fall {
    const char* methode;
    std::string ziel, token, body;
  };
  // One request of each kind: health, upload, login, reading and the bundle version.
  const Fall faelle[] = {
      {"GET", "/gesund", "", ""},
      {"POST", UPLOAD, token, spaeter},
      {"POST", "/api/?route=dj-anmelden", "", Json{{"username", "dj"}, {"password", pw}}.dump()},
      {"GET", "/api/?route=dj-sessions/collective", token, ""},
      {"GET", "/api/?route=rirovizova-code&nur=version", token, ""},
  };
  for (const auto& f : faelle) {
    Antwort r = anfrage(port, f.methode, f.ziel, f.token, f.body);
    // 503 and not 401 or 403: without the database nobody can say whether a password or token is
    // wrong, so the answer must not claim it.
    EXPECT_EQ(r.status, 503) << f.ziel << " " << r.body;
    EXPECT_EQ(r.json["ok"], false) << f.ziel;
    EXPECT_TRUE(r.json["fehler"].is_string()) << f.ziel;
  }
  ASSERT_TRUE(s.p().laeuft()) << s.p().fehler();

  // Back again: the very next requests are answered by the same process.
  cluster.start();
  Antwort gesund = anfrage(port, "GET", "/gesund");
  EXPECT_EQ(gesund.status, 200) << gesund.body;
  EXPECT_EQ(gesund.json, (Json{{"ok", true}, {"datenbank", "postgresql"}}));
  Antwort r = anfrage(port, "POST", UPLOAD, token, spaeter);
  ASSERT_EQ(r.status, 200) << r.body;
  // All five are new, so the upload refused during the outage left no part of itself behind.
  EXPECT_EQ(r.json["neu"], 5);
  EXPECT_EQ(r.json["stand"], (Json{{"sessions", 10}, {"titel", 10 * TITEL}}));
  EXPECT_EQ(v({"pruefen"}).code, 0);
  EXPECT_EQ(s.p().beende(), 0);
}

}  // namespace
}  // namespace kelvo
