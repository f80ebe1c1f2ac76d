/*
 * Starts child programs with posix_spawn, follows them by polling, and talks to servers over
 * loopback TCP. Prozess sends the child's output to files in a temporary folder of its own, so it
 * can be read during the run and after it. laeuft() is the one place that collects the exit
 * status, kept in status_; waiting, port checks and stopping go through it. VirtuelleAnzeige
 * builds on Prozess, and http_anfrage() on verbinde().
 */
#include "tests/support/prozess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvo::testing {
namespace {

std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool verbindet(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

int freier_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 in the bind, so the system picks a free one; getsockname() then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

TempOrdner::TempOrdner() {
  std::string vorlage = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
  if (!::mkdtemp(vorlage.data())) throw std::runtime_error("mkdtemp");
  pfad_ = vorlage;
}

TempOrdner::~TempOrdner() {
  std::error_code ec;
  std::filesystem::remove_all(pfad_, ec);
}

Prozess::Prozess(const std::string& programm, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> umgebung;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) umgebung[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty())
      umgebung.erase(k);
    else
      umgebung[k] = v;
  }
  std::vector<std::string> env_texte;
  for (const auto& [k, v] : umgebung) env_texte.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_texte, which must be complete by now: a later push_back could move
  // its strings. The null pointer added below ends the list.
  for (auto& s : env_texte) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_texte{programm};
  argv_texte.insert(argv_texte.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_texte) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (ordner_ / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (ordner_ / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int rc = posix_spawn(&pid_, programm.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("posix_spawn " + programm + ": " + std::strerror(rc));
}

Prozess::~Prozess() {
  // The child is stopped here, before the member ordner_ removes the folder holding its output
  // files.
  if (laeuft()) beende(SIGKILL, 5);
}

bool Prozess::laeuft() {
  // Once the status is collected, the system may give the pid to another process, so it must not
  // be waited for again.
  if (status_ != -1 || pid_ <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // Exit codes run from 0 to 255, so -1 stays free for "not ended yet". A child killed by
    // SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

bool Prozess::warte_auf_port(int port, double sek, int takt_ms) {
  auto frist = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(sek * 1000));
  while (std::chrono::steady_clock::now() < frist) {
    // Checked before the port, so a child that fails at start ends the wait early instead of using
    // up `sek`.
    if (!laeuft()) return false;
    if (verbindet(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(takt_ms));
  }
  return false;
}

int Prozess::warte(double sek) {
  auto frist = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(sek * 1000));
  while (laeuft()) {
    if (std::chrono::steady_clock::now() > frist) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

// A child that has already ended gets no signal and its stored status is returned. One that
// outlasts `sek` is killed with SIGKILL and given another 5 seconds to be collected.
int Prozess::beende(int signal, double sek) {
  if (laeuft()) ::kill(pid_, signal);
  int s = warte(sek);
  if (s == -1) {
    ::kill(pid_, SIGKILL);
    s = warte(5);
  }
  return s;
}

std::string Prozess::ausgabe() const { return lies(ordner_ / "stdout"); }
std::string Prozess::fehler() const { return lies(ordner_ / "stderr"); }

// The command's exit status is dropped, and a failed popen() looks the same as a command without
// output.
std::string befehl(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

VirtuelleAnzeige::VirtuelleAnzeige()
    : xvfb_("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "800x900x24", "-nolisten", "tcp"},
            {}) {
  // Xvfb writes the display number it took once it is ready.
  for (int i = 0; i < 100 && anzeige_.empty(); ++i) {
    // At most 100 rounds of 100 ms, about 10 seconds; if no number shows up by then, anzeige_
    // stays empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string nr = xvfb_.ausgabe();
    while (!nr.empty() && nr.back() == '\n') nr.pop_back();
    if (!nr.empty()) anzeige_ = ":" + nr;
  }
}

int verbinde(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

int http_anfrage(int port, const std::string& methode, const std::string& ziel,
                 const std::map<std::string, std::string>& kopfzeilen, const std::string& body,
                 std::string* antwort_body, std::string* antwort_kopf) {
  const int s = verbinde(port);
  if (s < 0) return -1;
  std::string req = methode + " " + ziel + " HTTP/1.1\r\n";
  bool hat_host = false, hat_laenge = false;
  for (const auto& [k, v] : kopfzeilen) {
    // A Host entry with an empty value leaves the header out altogether: it sets hat_host, so the
    // default below is not added either.
    if (k == "Host") hat_host = true;
    if (k == "Content-Length") hat_laenge = true;
    if (!v.empty() || k != "Host") req += k + ": " + v + "\r\n";
  }
  if (!hat_host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // A length given by the caller is sent as it is, even if it differs from the body. A POST with
  // an empty body still gets "Content-Length: 0".
  if (!hat_laenge && (!body.empty() || methode == "POST"))
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asks the server to close after its answer, since the loop below reads until the connection
  // ends and does not evaluate a length.
  req += "Connection: close\r\n\r\n" + body;
  ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string antwort;
  char buf[65536];
  timeval tv{30, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (true) {
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    antwort.append(buf, static_cast<std::size_t>(n));
  }
  ::close(s);
  auto ende = antwort.find("\r\n\r\n");
  // 0 means connected but without a complete HTTP head in the answer, -1 above means no
  // connection; both leave the output strings untouched.
  if (antwort.rfind("HTTP/", 0) != 0 || ende == std::string::npos) return 0;
  if (antwort_kopf) *antwort_kopf = antwort.substr(0, ende);
  if (antwort_body) *antwort_body = antwort.substr(ende + 4);
  // In "HTTP/1.1 404 Not Found" the first blank is at 8, so atoi() starts at 9, reads 404 and
  // stops at the next blank.
  return std::atoi(antwort.c_str() + antwort.find(' ') + 1);
}

}  // namespace kelvo::testing
