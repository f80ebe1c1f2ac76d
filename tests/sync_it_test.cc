// The back-office sync end to end: the back office verdano, the service's
// setup routes and the console program rirovizova_sync, each a real binary on
// loopback with a temporary home, configuration and libraries.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"
#include "tests/support/verdano_test.h"

extern char** environ;

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::http_anfrage;
using testing::Prozess;
using testing::TempOrdner;

const std::string BIN = KELVO_BIN_DIR;
constexpr std::int64_t T0 = 1756847700;    // 2025-09-02 21:15:00 UTC
const std::string PASSWORT = " geh eim ";  // blanks belong to it

std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The current environment with `env` applied (an empty value unsets).
std::vector<std::string> umgebung_mit(const std::map<std::string, std::string>& env) {
  // Going through a map gives each name one entry, so a value in env replaces the inherited one
  // instead of standing beside it. The split is at the first equals sign: "A=b=c" is the name A
  // with the value "b=c".
  std::map<std::string, std::string> alle;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto p = s.find('=');
    if (p != std::string::npos) alle[s.substr(0, p)] = s.substr(p + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty())
      alle.erase(k);
    else
      alle[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : alle) out.push_back(k + "=" + v);
  return out;
}

// Turns a forked child into the program and does not come back. env is taken by value because
// execve wants pointers to writable strings. If the program cannot be started the child ends with
// 127, through _exit, so that it neither runs the exit handlers of the test process nor flushes
// its copied buffers.
[[noreturn]] void starte_kind(const std::string& programm, const std::vector<std::string>& args,
                              std::vector<std::string> env) {
  std::vector<std::string> argv_t{programm};
  argv_t.insert(argv_t.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argv_t) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  ::execve(programm.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// Waits for a child with a time limit, which waitpid itself does not have, by asking every 10 ms.
// After the limit the child is killed and collected, so no zombie stays, and the result is -1.
// Otherwise it is the exit code, or 128 plus the signal number: SIGTERM, 15, gives 143.
int warte_auf(pid_t pid, double sek) {
  auto frist = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(sek * 1000));
  int st = 0;
  while (::waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > frist) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

struct Ergebnis {
  int code = -1;
  std::string aus, fehler;
};

// Runs a program with `eingabe` on standard input through a pipe.
Ergebnis mit_pipe(const std::string& programm, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& eingabe) {
  // Output goes to files rather than pipes because the parent writes the whole input before it
  // reads anything. With pipes, a child blocked on full output and a parent blocked on full input
  // could wait for each other.
  TempOrdner o;
  auto envt = umgebung_mit(env);
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  // The child has to close its copy of the write end too. While that copy stayed open, a program
  // reading standard input to the end would never see the end.
  if (pid == 0) {
    ::dup2(p[0], 0);
    ::close(p[0]);
    ::close(p[1]);
    int a = ::open((o / "aus").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int f = ::open((o / "fehler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(a, 1);
    ::dup2(f, 2);
    starte_kind(programm, args, envt);
  }
  ::close(p[0]);
  std::size_t weg = 0;
  // write may take less than it was given, so the loop goes on from weg. An error ends it and the
  // rest of the input is dropped. Closing the pipe afterwards is what tells the child that its
  // input is over.
  while (weg < eingabe.size()) {
    ssize_t n = ::write(p[1], eingabe.data() + weg, eingabe.size() - weg);
    if (n <= 0) break;
    weg += static_cast<std::size_t>(n);
  }
  ::close(p[1]);
  Ergebnis e;
  // A program still running after 60 seconds is killed and shows up as code -1. The files are read
  // after this wait, when the output is complete.
  e.code = warte_auf(pid, 60);
  e.aus = lies(o / "aus");
  e.fehler = lies(o / "fehler");
  return e;
}

// A program on a pseudo-terminal, as a DJ at the console runs it.
class Terminal {
 public:
  Terminal(const std::string& programm, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env) {
    auto envt = umgebung_mit(env);
    // forkpty makes the new terminal the child's standard input, output and error, so the program
    // finds a terminal where mit_pipe gives it a pipe and files.
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) starte_kind(programm, args, envt);
  }
  ~Terminal() {
    // A test that stops early, for example at a failed ASSERT, leaves the child running with code_
    // still at -1. Once ende has stored an exit code the child is already collected, and its
    // process id must not be signalled again.
    if (pid_ > 0 && code_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }
  // Reads until `text` has appeared in the output; false after 20 s or at
  // the end of the output.
  bool warte_auf_text(const std::string& text) {
    // The search covers the output from the beginning, not just what is new. A text that was
    // already printed matches at once, so waiting for a second appearance of the same prompt needs
    // another way.
    auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ausgabe_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > frist || !lies_etwas(100)) return false;
    }
    return true;
  }
  void tippe(const std::string& text) {
    // The text needs its own newline, since a terminal in line mode hands input over by the line.
    // ASSERT_EQ leaves this helper alone, not the calling test, which goes on after a failure.
    ssize_t n = ::write(master_, text.data(), text.size());
    ASSERT_EQ(n, static_cast<ssize_t>(text.size()));
  }
  // Reads to the end and returns the exit code.
  int ende() {
    // Reading goes on while the program runs, because a child that fills the terminal's buffer
    // would block in its write and not exit. After the output ends, the child has 5 seconds to
    // finish.
    auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < frist && lies_etwas(100)) {
    }
    code_ = warte_auf(pid_, 5);
    return code_;
  }
  const std::string& ausgabe() const { return ausgabe_; }

 private:
  // False at the end of the output (the child closed the terminal).
  bool lies_etwas(int ms) {
    pollfd p{master_, POLLIN, 0};
    // A pause without output counts as success with nothing read, so callers need their own time
    // limit around this method.
    int r = ::poll(&p, 1, ms);
    if (r == 0) return true;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    // On Linux, reading the master after the child's side is closed fails with EIO instead of
    // returning 0, so both results mean the end.
    if (n <= 0) return false;
    ausgabe_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  int code_ = -1;
  // What has been read so far, including the terminal's echo of typed text, with \r\n where the
  // program wrote \n.
  std::string ausgabe_;
};

// Gives each test its own back office and its own temporary home. The libraries do not exist until
// a test calls bibliotheken or writes one itself, and the programs learn where they are through
// setpfad, as env leaves the two library variables empty.
class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    // "dj" comes first because the tests expect dj_id 1 for it. The other two accounts are there
    // for the collective test, which needs three different DJs.
    bo = std::make_unique<testing::Verdano>(
        testing::VerdanoStart{.konten = {{"dj", PASSWORT, "DJ \u00c4"},
                                         {"zweite", "zweite-pw", "Zweite"},
                                         {"dritte", "dritte-pw", "Dritte"}}});
    bo_port = bo->port();
    url = bo->url();
  }

  // djay: one evening with two titles (one known to the learned database)
  // and one evening without start times; Serato: one session.
  void bibliotheken() {
    {
      djay::test::DjaySchreiber w(djay_db);
      int n = 0;
      // Numbers the rows so that no two share a uuid, and turns seconds into microseconds: T0
      // becomes 1756847700000000. A missing time stays missing instead of becoming 0.
      auto v = [&](std::string s, std::string a, std::string t, std::optional<std::int64_t> st) {
        std::optional<Mikros> m;
        if (st) m = *st * 1000000;
        return djay::test::Verlauf{djay::test::uuid_aus(++n), std::move(s), std::move(a),
                                   std::move(t), m};
      };
      w.verlauf(v("abend-1", "Bekannt", "Titel", T0));
      w.verlauf(v("abend-1", "Unbekannt", "Titel \u00fc", T0 + 240));
      w.verlauf(v("abend-2", "Ohne", "Zeit", std::nullopt));
    }
    // The session starts one hour after the first djay evening. The 77 of the file name comes back
    // as the source_uuid "serato-77" in the back office.
    testhilfe::schreibe(serato + "/History/Sessions/77.session",
                        testhilfe::session_datei({{"S", "Eins", T0 + 3600}}));
    auto db = store::Db::schreiben(kelvo_db, store::BUSY_STANDARD);
    for (auto t : store::alle_tabellen()) store::lege_an(db, t);
    // The rows are keyed with keys::nkey of the same artist and title as the first djay row, so
    // that the upload can find them. "Unbekannt" gets no row.
    db.ausfuehren("INSERT INTO dj_track_features (nkey, bpm, keyidx) VALUES (?, 127.95, 2)",
                  {keys::nkey("Bekannt", "Titel")});
    db.ausfuehren("INSERT INTO track_energie (nkey, stufe) VALUES (?, 8)",
                  {keys::nkey("Bekannt", "Titel")});
  }

  // The address carries a trailing slash on purpose: the tests expect it without one in the status
  // and in the configuration file. For programs started through umgebung_mit, the empty values
  // remove the caller's variables, so a library on the test machine is not picked up by them.
  std::map<std::string, std::string> env() {
    return {{"HOME", heim.pfad()},
            {"RIROVIZOVA_CONF", conf},
            {"RIROVIZOVA_URL", url + "/"},
            {"KELVO_DB", kelvo_db},
            {"KELVO_RESSOURCEN", BIN + "/resources"},
            {"SERATO_DIR", ""},
            {"DJAY_DB", ""},
            {"LASTFM_KEY", ""}};
  }
  Ergebnis sync(const std::vector<std::string>& args, const std::string& eingabe = "") {
    return mit_pipe(BIN + "/rirovizova_sync", args, env(), eingabe);
  }
  // The service on a free port with this home; ready when it answers.
  std::unique_ptr<Prozess> starte_dienst(int& port) {
    port = testing::freier_port();
    auto p = std::make_unique<Prozess>(BIN + "/backend",
                                       std::vector<std::string>{std::to_string(port)}, env());
    // EXPECT and not ASSERT, since ASSERT works in functions returning void and this one returns
    // the process. The caller gets the object even if the service did not answer.
    EXPECT_TRUE(p->warte_auf_port(port)) << p->fehler();
    return p;
  }
  // Counts in the database file itself, independent of what the console program reports. COUNT
  // gives one row even for an empty table, so the value is there to be dereferenced.
  std::int64_t sitzungen_im_backoffice() {
    auto db = store::Db::lesen(bo->datenbank());
    auto st = db.prepare("SELECT COUNT(*) FROM sitzung");
    st.step();
    return *st.ganz(0);
  }

  // Must stay the first member: the paths below are built from it during construction, and it is
  // destroyed after them and after bo.
  TempOrdner heim;
  std::string conf = heim / "rirovizova.conf";
  std::string kelvo_db = heim / "kelvo.db";
  std::string djay_db = heim / "djay.db";
  std::string serato = heim / "_Serato_";
  std::unique_ptr<testing::Verdano> bo;
  int bo_port = 0;
  std::string url;
};

// Walks through the setup routes in the order of a new user: status, refused upload, login,
// folders, two uploads, logout. The steps build on each other, so moving one changes what the
// later ones have to answer.
TEST_F(Sync, SetupFlowThroughTheService) {
  bibliotheken();
  int port = testing::freier_port();
  Prozess dienst(BIN + "/backend", {std::to_string(port)}, env());
  ASSERT_TRUE(dienst.warte_auf_port(port)) << dienst.fehler();
  auto get = [&](const std::string& ziel) {
    std::string body;
    EXPECT_EQ(http_anfrage(port, "GET", ziel, {}, "", &body), 200) << ziel;
    return Json::parse(body);
  };
  auto post = [&](const std::string& ziel, const Json& daten) {
    std::string body;
    EXPECT_EQ(http_anfrage(port, "POST", ziel, {{"Content-Type", "application/json"}}, daten.dump(),
                           &body),
              200)
        << ziel;
    return Json::parse(body);
  };

  Json leer = get("/setup/status");
  // For this entry the number is enough; it is then removed so that the remaining answer can be
  // compared as a whole, which also catches additional keys.
  EXPECT_EQ(leer["programme"].size(), 3u);
  leer.erase("programme");
  EXPECT_EQ(leer, (Json{{"angemeldet", false},
                        {"name", ""},
                        {"djay", nullptr},
                        {"serato", nullptr},
                        {"mixxx", nullptr},
                        {"url", url}}));
  // Neither the status nor the refused requests around this check may leave a configuration file
  // behind; the first successful login creates it.
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_EQ(post("/setup/upload", Json::object()),
            Json::parse(R"({"ok":false,"fehler":"Nicht angemeldet."})"));

  EXPECT_EQ(
      post("/setup/login", Json{{"username", "dj"}, {"password", "geheim"}}),
      Json::parse(
          R"({"ok":false,"fehler":"Benutzername oder Passwort falsch (oder Zugang inaktiv)."})"));
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_EQ(post("/setup/login", Json{{"username", "dj"}, {"password", PASSWORT}}),
            (Json{{"ok", true}, {"name", "DJ \u00c4"}, {"dj_id", 1}}));
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the token, so its owner alone may read and
  // write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = lies(conf);
  EXPECT_NE(text.find("\nname = DJ \u00c4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nurl = " + url + "\n"), std::string::npos) << text;
  // Searches without the outer blanks, so a trimmed copy of the password would be found too.
  EXPECT_EQ(text.find("geh eim"), std::string::npos);
  // rfind with position 0 looks at the beginning alone, so this means that the text starts with
  // the section and the token.
  EXPECT_EQ(text.rfind("[verdano]\ntoken = ", 0), 0u) << text;
  EXPECT_EQ(text.find(PASSWORT), std::string::npos);
  EXPECT_EQ(dienst.ausgabe().find(PASSWORT), std::string::npos);
  EXPECT_EQ(dienst.fehler().find(PASSWORT), std::string::npos);

  EXPECT_EQ(post("/setup/upload", Json::object())["fehler"],
            "Keine Musik-Bibliothek gefunden - bitte Ordner w\u00e4hlen.");
  EXPECT_EQ(post("/setup/setpfad", Json{{"serato", serato}, {"djay", djay_db}}),
            Json::parse(R"({"ok":true})"));
  Json status = get("/setup/status");
  EXPECT_EQ(status["angemeldet"], true);
  EXPECT_EQ(status["name"], "DJ \u00c4");
  EXPECT_EQ(status["serato"], serato);
  EXPECT_EQ(status["djay"], djay_db);

  // Two djay evenings and one Serato session make 3; their titles add up as 2 + 1 + 1 = 4.
  EXPECT_EQ(post("/setup/upload", Json::object()),
            Json::parse(R"({"ok":true,"neu":3,"schon":0,"titel":4,
                            "stand":{"sessions":3,"titel":4},"gefunden":3})"));
  // Sending the same again moves the three sessions from neu to schon, while the totals in stand
  // do not grow.
  EXPECT_EQ(post("/setup/upload", Json::object()),
            Json::parse(R"({"ok":true,"neu":0,"schon":3,"titel":0,
                            "stand":{"sessions":3,"titel":4},"gefunden":3})"));
  // What the back office stored: the three sessions once, in the order
  // sent, the titles with what the learned database adds. The second
  // upload found all three already there.
  {
    auto db = store::Db::lesen(bo->datenbank());
    struct Gespeichert {
      std::int64_t id, titel;
      std::string source, source_uuid;
      std::optional<std::string> started_at;
    };
    std::vector<Gespeichert> sitzungen;
    auto st =
        db.prepare("SELECT id, titel, source, source_uuid, started_at FROM sitzung ORDER BY id");
    // The dereferenced columns must have a value. started_at stays optional because the evening
    // without times has NULL there, which the check for nullopt below relies on.
    while (st.step())
      sitzungen.push_back({*st.ganz(0), *st.ganz(1), *st.text(2), *st.text(3), st.text(4)});
    ASSERT_EQ(sitzungen.size(), 3u);
    EXPECT_EQ(sitzungen[0].source, "djay");
    EXPECT_EQ(sitzungen[0].started_at, "2025-09-02 21:15:00");
    EXPECT_EQ(sitzungen[0].titel, 2);
    EXPECT_EQ(sitzungen[1].started_at, std::nullopt);
    EXPECT_EQ(sitzungen[2].source, "serato");
    EXPECT_EQ(sitzungen[2].source_uuid, "serato-77");
    auto play = db.prepare(
        "SELECT position, played_at, artist, title, bpm, tonart, energie FROM play "
        "WHERE sitzung_id = ? ORDER BY nr");
    play.bind(1, sitzungen[0].id);
    ASSERT_TRUE(play.step());
    EXPECT_EQ(play.ganz(0), 1);
    EXPECT_EQ(play.text(1), "2025-09-02 21:15:00");
    EXPECT_EQ(play.text(2), "Bekannt");
    EXPECT_EQ(play.text(3), "Titel");
    // Tempo, key and energy come from the learned database: the stored 127.95, index 2 and level 8
    // arrive as 128.0, "3B" and 8.
    EXPECT_EQ(play.real(4), 128.0);
    EXPECT_EQ(play.text(5), "3B");
    EXPECT_EQ(play.ganz(6), 8);
    ASSERT_TRUE(play.step());
    EXPECT_EQ(play.text(3), "Titel \u00fc");
    EXPECT_FALSE(play.step());
  }

  // Logout is a command word only; the name stays.
  Ergebnis ab = sync({"abmelden"});
  EXPECT_EQ(ab.code, 0);
  EXPECT_EQ(ab.aus, "{\"ok\":true}\n");
  status = get("/setup/status");
  EXPECT_EQ(status["angemeldet"], false);
  EXPECT_EQ(status["name"], "DJ \u00c4");
  EXPECT_EQ(post("/setup/upload", Json::object())["fehler"], "Nicht angemeldet.");
  // A body that is JSON but no object is answered, not dropped.
  EXPECT_EQ(post("/setup/login", Json::array())["ok"], false);
}

TEST_F(Sync, CommandWordsFromAPipe) {
  bibliotheken();
  // Leading blanks and the final newline around the object must be accepted, while the blanks
  // inside the password string have to survive, or the login would fail.
  Ergebnis e = sync({"login"}, "  {\"username\":\"dj\",\"password\":\"" + PASSWORT + "\"}\n");
  EXPECT_EQ(e.code, 0);
  // Compared as text, so the order of the keys and the missing blanks are part of what is checked.
  EXPECT_EQ(e.aus, "{\"ok\":true,\"name\":\"DJ \u00c4\",\"dj_id\":1}\n");
  e = sync({"setpfad"}, Json{{"serato", serato}, {"djay", djay_db}}.dump());
  EXPECT_EQ(e.aus, "{\"ok\":true}\n");
  // Input that is no JSON object is refused with a message and exit code 1;
  // nothing is stored.
  for (const char* kaputt : {"kein json", "[1, 2]", "{\"serato\": "}) {
    e = sync({"setpfad"}, kaputt);
    EXPECT_EQ(e.code, 1) << kaputt;
    EXPECT_EQ(Json::parse(e.aus)["ok"], false) << kaputt;
    EXPECT_NE(e.fehler.find("rirovizova_sync setpfad: Eingabe ist kein"), std::string::npos)
        << e.fehler;
  }
  // The command word decides: --anmelden starts no login here, and the useless input is not
  // reported. The status also shows that the refused setpfad calls left the stored folders alone.
  e = sync({"status", "--anmelden"}, "kein json");
  Json status = Json::parse(e.aus);
  ASSERT_TRUE(status["programme"].is_array());
  EXPECT_EQ(status["programme"].size(), 3u);
  status.erase("programme");
  EXPECT_EQ(status, (Json{{"angemeldet", true},
                          {"name", "DJ \u00c4"},
                          {"djay", djay_db},
                          {"serato", serato},
                          {"mixxx", nullptr},
                          {"url", url}}));
  e = sync({"upload"});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(Json::parse(e.aus)["neu"], 3) << e.aus;
  // A refused login answers in JSON with exit code 0.
  e = sync({"login"}, "{\"username\":\"dj\",\"password\":\"falsch\"}");
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(Json::parse(e.aus)["ok"], false);
  // The refused login must not remove the token of the earlier one.
  EXPECT_NE(lies(conf).find("token = "), std::string::npos);
}

TEST_F(Sync, ConsoleRunLines) {
  bibliotheken();
  // No library anywhere: the hint where to enter it by hand.
  ASSERT_EQ(sync({"login"}, Json{{"username", "dj"}, {"password", PASSWORT}}.dump()).code, 0);
  Ergebnis e = sync({});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.aus,
            "djay  : \u2014 nicht gefunden\nSerato: \u2014 nicht gefunden\nMixxx : \u2014 nicht "
            "gefunden\n\n"
            "Keine Musik-Bibliothek gefunden. Trag den Ordner von Hand ein in " +
                conf +
                ":\n  [bibliothek]\n"
                "  djay_db       = <Pfad der djay-Bibliothek (MediaLibrary.db oder ihr Ordner)>\n"
                "  serato_ordner = <Pfad des Serato-Ordners (_Serato_)>\n"
                "  mixxx_db      = <Pfad der Mixxx-Bibliothek (mixxxdb.sqlite oder ihr Ordner)>\n");
  sync({"setpfad"}, Json{{"serato", serato}, {"djay", djay_db}}.dump());
  // The three lines that open the output of the following runs; what comes after them is where the
  // runs differ.
  const std::string kopf =
      "djay  : " + djay_db + "\nSerato: " + serato + "\nMixxx : \u2014 nicht gefunden\n";

  e = sync({"--zeigen"});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.aus, kopf + "3 Sessions, 4 Titel gefunden.\n");
  // --zeigen counts the local sessions but must not send them, although a valid token is stored.
  EXPECT_EQ(sitzungen_im_backoffice(), 0);

  e = sync({});
  EXPECT_EQ(e.code, 0) << e.fehler;
  EXPECT_EQ(e.aus, kopf +
                       "3 Sessions, 4 Titel gefunden.\n"
                       "Hochgeladen: 3 neue Sessions, 0 schon vorhanden, 4 Titel neu. "
                       "Auf dem Server: 3 Sessions / 4 Titel.\n");
  e = sync({});
  EXPECT_EQ(e.aus, kopf +
                       "3 Sessions, 4 Titel gefunden.\n"
                       "Hochgeladen: 0 neue Sessions, 3 schon vorhanden, 0 Titel neu. "
                       "Auf dem Server: 3 Sessions / 4 Titel.\n");

  // A token the back office does not know: reported, the file unchanged.
  std::string text = lies(conf);
  // "token = " has 8 characters, so pos is where the value starts. The replacement covers exactly
  // 64 characters and therefore needs a token of that length; otherwise it would eat into the next
  // line or leave a remainder.
  auto pos = text.find("token = ") + 8;
  text.replace(pos, 64, std::string(64, 'f'));
  { std::ofstream(conf, std::ios::binary) << text; }
  e = sync({});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.fehler, "Token abgelehnt - bitte neu anmelden: rirovizova_sync --anmelden\n");
  EXPECT_EQ(lies(conf), text);

  // Back office unreachable.
  bo->prozess().beende();
  e = sync({});
  EXPECT_EQ(e.code, 1);
  // The file still holds the unknown token, but with no server to refuse it the connection error
  // is what counts. The text after the prefix depends on the error, so just the beginning is
  // compared.
  EXPECT_EQ(e.fehler.rfind("Upload-Fehler: ", 0), 0u) << e.fehler;
}

TEST_F(Sync, ConsoleLoginOnATerminal) {
  bibliotheken();
  sync({"setpfad"}, Json{{"serato", serato}, {"djay", djay_db}}.dump());
  {
    // --zeigen without a token asks for the login first.
    Terminal t(BIN + "/rirovizova_sync", {"--zeigen"}, env());
    ASSERT_TRUE(t.warte_auf_text("Benutzername: ")) << t.ausgabe();
    EXPECT_NE(t.ausgabe().find("Anmeldung mit deinem Verdano-Login (127.0.0.1:" +
                               std::to_string(bo_port) + ")."),
              std::string::npos)
        << t.ausgabe();
    // The blanks around the name must be dropped for this login to succeed, whereas those in
    // PASSWORT have to be kept.
    t.tippe("  dj \n");
    ASSERT_TRUE(t.warte_auf_text("Passwort: ")) << t.ausgabe();
    t.tippe(PASSWORT + "\n");
    EXPECT_EQ(t.ende(), 0) << t.ausgabe();
    // The terminal echoes the typed newline as \r\n. The password must not appear in the same
    // output, which shows that the echo is off while it is typed.
    EXPECT_NE(t.ausgabe().find("  dj \r\n"), std::string::npos);  // the name echoes
    EXPECT_EQ(t.ausgabe().find("geh eim"), std::string::npos) << t.ausgabe();
    EXPECT_NE(
        t.ausgabe().find("Angemeldet als DJ \u00c4 (dj_id 1). Token gespeichert in " + conf + "."),
        std::string::npos)
        << t.ausgabe();
    EXPECT_NE(t.ausgabe().find("\r\n3 Sessions, 4 Titel gefunden.\r\n"), std::string::npos)
        << t.ausgabe();
  }
  std::string text = lies(conf);
  EXPECT_NE(text.find("url = " + url), std::string::npos);
  EXPECT_EQ(text.find("name ="), std::string::npos);  // the console login keeps no name
  EXPECT_EQ(text.find("geh eim"), std::string::npos);
  {
    // A wrong password: the back office's answer, exit code 1, the token kept.
    Terminal t(BIN + "/rirovizova_sync", {"status-nicht", "--anmelden"}, env());
    ASSERT_TRUE(t.warte_auf_text("Benutzername: "));
    t.tippe("dj\n");
    ASSERT_TRUE(t.warte_auf_text("Passwort: "));
    t.tippe("geheim\n");
    EXPECT_EQ(t.ende(), 1);
    EXPECT_NE(t.ausgabe().find("Anmeldung abgelehnt: {\"ok\":false,\"fehler\":\"Benutzername "
                               "oder Passwort falsch.\"}"),
              std::string::npos)
        << t.ausgabe();
    EXPECT_EQ(t.ausgabe().find("geheim"), std::string::npos) << t.ausgabe();
    EXPECT_EQ(lies(conf), text);
  }
  {
    // A command word with a terminal as input sends empty fields.
    Terminal t(BIN + "/rirovizova_sync", {"login"}, env());
    // Nothing is typed: the program has to finish without waiting for input. As with a pipe, the
    // refused login is an answer and so ends with code 0.
    EXPECT_EQ(t.ende(), 0);
    EXPECT_NE(t.ausgabe().find("{\"ok\":false,\"fehler\":\"Benutzername oder Passwort falsch "
                               "(oder Zugang inaktiv).\"}"),
              std::string::npos)
        << t.ausgabe();
  }
  // No connection: the console says so (input from a pipe, not a terminal).
  auto ohne = env();
  // A configuration file of its own keeps the stored address and token out of this run. Port 1 on
  // loopback is expected to have no listener, so the connection fails.
  ohne["RIROVIZOVA_CONF"] = heim / "andere.conf";
  ohne["RIROVIZOVA_URL"] = "http://127.0.0.1:1";
  Ergebnis e = mit_pipe(BIN + "/rirovizova_sync", {"--anmelden"}, ohne, "dj\npw\n");
  EXPECT_EQ(e.code, 1);
  // Both prompts stand on one line because input from a pipe is not echoed, and so no line break
  // comes between them.
  EXPECT_NE(e.aus.find("Benutzername: Passwort: Verbindungsfehler: "), std::string::npos) << e.aus;
}

// The app against the back office from the first login to the collective
// memory: a transition is collective once three different DJs (the back
// office's default) made it, and the service takes the collective memory at
// its start.
TEST_F(Sync, CollectiveMarksOnceEnoughDjsMadeTheTransition) {
  struct T {
    std::string artist, title;
  };
  const T alba{"Alba", "Morgen"}, bruno{"Bruno", "Mittag"}, cara{"Cara", "Abend"};
  {
    // Three titles of one family, tempo and key in the learned database; the
    // DJ played them in this order in one Serato session.
    auto db = store::Db::schreiben(kelvo_db, store::BUSY_STANDARD);
    for (auto t : store::alle_tabellen()) store::lege_an(db, t);
    for (const T& t : {alba, bruno, cara})
      db.ausfuehren(
          "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title, genre, familie) "
          "VALUES (?, 120, 1, ?, ?, 'Pop', 'pop')",
          {keys::nkey(t.artist, t.title), t.artist, t.title});
  }
  testhilfe::schreibe(serato + "/History/Sessions/1.session",
                      testhilfe::session_datei({{alba.artist, alba.title, T0},
                                                {bruno.artist, bruno.title, T0 + 240},
                                                {cara.artist, cara.title, T0 + 480}}));

  int port = 0;
  auto dienst = starte_dienst(port);
  auto post = [&](const std::string& ziel, const Json& daten) {
    std::string body;
    EXPECT_EQ(http_anfrage(port, "POST", ziel, {{"Content-Type", "application/json"}}, daten.dump(),
                           &body),
              200)
        << ziel;
    return Json::parse(body);
  };
  EXPECT_EQ(post("/setup/login", Json{{"username", "dj"}, {"password", PASSWORT}}),
            (Json{{"ok", true}, {"name", "DJ \u00c4"}, {"dj_id", 1}}));
  EXPECT_EQ(post("/setup/setpfad", Json{{"serato", serato}}), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(post("/setup/upload", Json::object()),
            Json::parse(R"({"ok":true,"neu":1,"schon":0,"titel":3,
                            "stand":{"sessions":1,"titel":3},"gefunden":1})"));
  EXPECT_EQ(post("/setup/upload", Json::object()),
            Json::parse(R"({"ok":true,"neu":0,"schon":1,"titel":0,
                            "stand":{"sessions":1,"titel":3},"gefunden":1})"));

  // Two more DJs upload through the back office's route: Bruno to Cara is
  // then made by three DJs, Alba to Bruno by two.
  auto sitzung = [](const std::string& uuid, const std::vector<T>& titel) {
    Json tracks = Json::array();
    // The position is the length of the list before the append plus one, which numbers the titles
    // 1, 2, 3.
    for (const T& t : titel)
      tracks.push_back(
          Json{{"position", tracks.size() + 1}, {"artist", t.artist}, {"title", t.title}});
    Json liste = Json::array();
    liste.push_back(Json{{"source", "djay"}, {"source_uuid", uuid}, {"tracks", std::move(tracks)}});
    return liste;
  };
  const std::string zweite = bo->anmelden("zweite", "zweite-pw");
  const std::string dritte = bo->anmelden("dritte", "dritte-pw");
  EXPECT_EQ(bo->hochladen(zweite, sitzung("z-1", {alba, bruno, cara}))["neu"], 1);
  EXPECT_EQ(bo->hochladen(dritte, sitzung("d-1", {bruno, cara}))["neu"], 1);
  // Alba to Bruno, made by two DJs so far, must be missing from this list altogether.
  EXPECT_EQ(
      bo->gemeinsam(dritte),
      Json::parse(
          R"({"uebergaenge":[{"von":"Bruno \u2014 Mittag","nach":"Cara \u2014 Abend","n":3}]})"));

  // How often all DJs made the transition to `nach`, as /fuer marks it for
  // `von`; none when `nach` is no suggestion.
  auto fuer = [&](const T& von) {
    std::string body;
    // Artist and title go into the address without encoding, so the names in T have to be plain
    // words without blanks or special characters.
    http_anfrage(port, "GET", "/fuer?artist=" + von.artist + "&title=" + von.title, {}, "", &body);
    return body;
  };
  auto gemeinsam = [&](const T& von, const T& nach) -> std::optional<std::int64_t> {
    // Parsing without exceptions matters because this is called in a polling loop: an answer that
    // is no JSON counts as no suggestion and is asked for again.
    const Json j = Json::parse(fuer(von), nullptr, false);
    if (!j.is_object() || !j.contains("vorschlaege")) return std::nullopt;
    for (const auto& v : j["vorschlaege"])
      if (v["artist"] == nach.artist && v["title"] == nach.title)
        return v["gemeinsam"].get<std::int64_t>();
    return std::nullopt;
  };
  // The collective memory arrives in the background after the start.
  auto warte_auf = [&](const T& von, const T& nach, std::int64_t n) {
    // Tries for about a minute, 600 times 100 ms plus the time of the requests. A missing
    // suggestion differs from n as well, so it keeps the loop going.
    for (int i = 0; i < 600 && gemeinsam(von, nach) != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return gemeinsam(von, nach) == n;
  };

  dienst->beende();
  // The new service runs on a newly chosen port. port is overwritten here and the lambdas hold it
  // by reference, so they reach the new process without being changed.
  dienst = starte_dienst(port);
  ASSERT_TRUE(warte_auf(bruno, cara, 3)) << fuer(bruno) << dienst->fehler();
  // Loaded together with it: two DJs are not enough.
  EXPECT_EQ(gemeinsam(alba, bruno), 0);
  // No session has these two next to each other; Bruno always lies between them, so there is no
  // transition to count.
  EXPECT_EQ(gemeinsam(alba, cara), 0);

  // A third DJ makes Alba to Bruno; the next start of the service marks it.
  EXPECT_EQ(bo->hochladen(dritte, sitzung("d-2", {alba, bruno}))["neu"], 1);
  dienst->beende();
  dienst = starte_dienst(port);
  ASSERT_TRUE(warte_auf(alba, bruno, 3)) << fuer(alba) << dienst->fehler();
  // The second start must still show the earlier count, neither lost nor raised by the new
  // session, which has no Bruno to Cara.
  EXPECT_EQ(gemeinsam(bruno, cara), 3);
  EXPECT_EQ(gemeinsam(alba, cara), 0);
}

}  // namespace
}  // namespace kelvo
