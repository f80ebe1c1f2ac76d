/*
 * Runs the verdano program for tests in two ways: as a server child held by a Verdano object, and
 * as single commands that have ended when the call returns. Both take their options from
 * einstellungen_, so they work on the same database. The constructor fills that list first,
 * creates accounts and publishes bundles by command, then starts the server and learns its port
 * from the first output line. The HTTP methods use that port and turn an answer other than 200
 * into an exception.
 */
#include "tests/support/verdano_test.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace kelvo::testing {
namespace {

const std::string PROGRAMM = std::string(KELVO_BIN_DIR) + "/verdano";
const std::string START = "Verdano auf http://127.0.0.1:";

std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

// The current environment without any VERDANO_ setting of the caller, so
// only what the test passes counts.
std::map<std::string, std::string> ohne_eigene_einstellungen() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto gleich = s.find('=');
    // The map holds just the VERDANO_ names, each with an empty value, and nothing else from the
    // environment. verdano_befehl instead builds a complete environment and leaves these names
    // out.
    if (gleich != std::string::npos && s.rfind("VERDANO_", 0) == 0) env[s.substr(0, gleich)] = "";
  }
  return env;
}

}  // namespace

// The member order matters: ordner_ is constructed before the path that uses it, and p_ is
// destroyed before ordner_, so the process object goes before its database folder.
Verdano::Verdano(const VerdanoStart& s) : datenbank_(ordner_ / "verdano.sqlite") {
  einstellungen_ = {"--datenbank", datenbank_, "--passwort-ops", "1", "--passwort-mem", "8"};
  if (!s.code_schluessel.empty()) {
    einstellungen_.push_back("--code-schluessel");
    einstellungen_.push_back(s.code_schluessel);
  }
  einstellungen_.insert(einstellungen_.end(), s.einstellungen.begin(), s.einstellungen.end());

  // Both calls go through befehl, so einstellungen_ must be complete by now, including the
  // caller's own settings.
  for (const auto& k : s.konten) konto_anlegen(k);
  for (const auto& b : s.bundles) bundle_veroeffentlichen(b);

  // Port 0 lets the system pick a free port; the real number comes back in the start line.
  std::vector<std::string> args{"serve", "--adresse", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), einstellungen_.begin(), einstellungen_.end());
  p_ = std::make_unique<Prozess>(PROGRAMM, args, ohne_eigene_einstellungen());
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string zeile;
  // Waits for a whole line, so a port number still being written is not read in part. A process
  // that has ended stops the wait at once instead of after 30 seconds.
  for (;;) {
    const std::string aus = p_->ausgabe();
    if (auto ende = aus.find('\n'); ende != std::string::npos) {
      zeile = aus.substr(0, ende);
      break;
    }
    if (!p_->laeuft() || std::chrono::steady_clock::now() > frist)
      throw std::runtime_error("verdano serve startet nicht:\n" + aus + p_->fehler());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (zeile.rfind(START, 0) != 0 || zeile.find(" (sqlite)") == std::string::npos)
    throw std::runtime_error("unerwartete Startzeile von verdano serve: " + zeile);
  // stoi stops at the first character that is no digit, so a rest of "40123 (sqlite)" gives 40123.
  port_ = std::stoi(zeile.substr(START.size()));
  url_ = "http://127.0.0.1:" + std::to_string(port_);
  if (!p_->warte_auf_port(port_))
    throw std::runtime_error("verdano serve nimmt keine Verbindung an:\n" + p_->fehler());
}

VerdanoAusgang verdano_befehl(const std::vector<std::string>& args, const std::string& eingabe) {
  TempOrdner o;
  std::vector<std::string> argv_texte{PROGRAMM};
  argv_texte.insert(argv_texte.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These are pointers into argv_texte, which must not change until posix_spawn has returned.
  for (auto& a : argv_texte) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texte;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("VERDANO_", 0) != 0) env_texte.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& t : env_texte) envp.push_back(t.data());
  envp.push_back(nullptr);

  // Standard input from a file: a command that ends without reading it
  // leaves no writer behind.
  { std::ofstream(o / "ein", std::ios::binary) << eingabe; }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (o / "ein").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (o / "aus").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (o / "fehler").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, PROGRAMM.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself and need not set errno.
  if (rc != 0) throw std::runtime_error("posix_spawn " + PROGRAMM + ": " + std::strerror(rc));
  int st = 0;
  ::waitpid(pid, &st, 0);
  VerdanoAusgang a;
  // A command ended by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
  a.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  a.aus = lies(o / "aus");
  a.fehler = lies(o / "fehler");
  return a;
}

VerdanoAusgang Verdano::befehl(const std::vector<std::string>& args,
                               const std::string& eingabe) const {
  std::vector<std::string> mit = args;
  mit.insert(mit.end(), einstellungen_.begin(), einstellungen_.end());
  return verdano_befehl(mit, eingabe);
}

void Verdano::konto_anlegen(const VerdanoKonto& k) const {
  const VerdanoAusgang a =
      befehl({"dj-anlegen", k.name, k.anzeige, "--passwort-stdin"}, k.passwort + "\n");
  if (a.code != 0)
    throw std::runtime_error("verdano dj-anlegen " + k.name + ": " + a.aus + a.fehler);
}

std::string Verdano::bundle_veroeffentlichen(const std::string& archiv) const {
  const VerdanoAusgang a = befehl({"bundle-veroeffentlichen", archiv});
  const std::string anfang = "Bundle ";
  if (a.code != 0 || a.aus.rfind(anfang, 0) != 0)
    throw std::runtime_error("verdano bundle-veroeffentlichen " + archiv + ": " + a.aus + a.fehler);
  // Takes the word after "Bundle ": in "Bundle ab12 neu" the next blank is at 11, and 11 - 7
  // leaves the four characters "ab12".
  return a.aus.substr(anfang.size(), a.aus.find(' ', anfang.size()) - anfang.size());
}

namespace {

Json verlange(int status, const std::string& body, const std::string& was) {
  if (status != 200)
    throw std::runtime_error(was + ": HTTP " + std::to_string(status) + " " + body);
  return Json::parse(body);
}

}  // namespace

std::string Verdano::anmelden(const std::string& name, const std::string& passwort) const {
  std::string body;
  const int status =
      http_anfrage(port_, "POST", "/api/?route=dj-anmelden", {{"Content-Type", "application/json"}},
                   Json{{"username", name}, {"password", passwort}}.dump(), &body);
  // An answer of 200 without a token raises as well, because null does not convert to a string.
  return verlange(status, body, "Anmeldung " + name)["token"].get<std::string>();
}

Json Verdano::hochladen(const std::string& token, const Json& sessions) const {
  std::string body;
  const int status = http_anfrage(port_, "POST", "/api/?route=dj-sessions/upload",
                                  {{"Content-Type", "application/json"}, {"X-Upload-Token", token}},
                                  Json{{"sessions", sessions}}.dump(), &body);
  return verlange(status, body, "Upload");
}

Json Verdano::gemeinsam(const std::string& token) const {
  std::string body;
  const int status = http_anfrage(port_, "GET", "/api/?route=dj-sessions/collective",
                                  {{"X-Upload-Token", token}}, "", &body);
  return verlange(status, body, "Gemeinsame Uebergaenge");
}

}  // namespace kelvo::testing
