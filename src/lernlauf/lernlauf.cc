/*
 * Runs child programs one after the other with their output in one log, and drives the systemd
 * user timer through systemctl. Steps and systemctl calls take the same path: starte spawns the
 * child with its output on an open descriptor, then warte polls it until it ends or its time is
 * up. A missing status means the child gave none in time, so callers keep it apart from a status
 * other than 0. The descriptor's file offset is shared between runner and child.
 */
#include "lernlauf/lernlauf.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/text.h"
#include "engine/lernlog.h"

// The children get the runner's whole environment; systemctl --user needs it to find the user's
// session (XDG_RUNTIME_DIR).
extern char** environ;

namespace fs = std::filesystem;

namespace kelvo::lernlauf {
namespace {

using Uhr = std::chrono::steady_clock;

// Waits for `pid` until `frist`; the exit status (128+signal when killed by
// one), or none after the time limit, when the child was ended.
std::optional<int> warte(pid_t pid, std::chrono::seconds frist) {
  // A steady clock, so setting the system time neither shortens nor stretches the limit.
  const auto ende = Uhr::now() + frist;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return std::nullopt;
    // Checked only after waitpid, so a child that has ended by this poll still gives its status,
    // even past the deadline.
    if (Uhr::now() >= ende) {
      ::kill(pid, SIGTERM);
      const auto hart = Uhr::now() + std::chrono::seconds(10);
      // Ends as soon as waitpid no longer answers 0; that call also reaps the child, so no zombie
      // stays behind in either branch.
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Uhr::now() >= hart) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // None even if the child exits with 0 after SIGTERM: it ran past its limit.
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

// Starts `befehl` with standard input from /dev/null and standard output
// and error on `fd`; `pfad` true: the program is searched on PATH. The
// child's id, or none with `fehler` set.
std::optional<pid_t> starte(const std::vector<std::string>& befehl, int fd, bool pfad,
                            std::string& fehler) {
  // The pointers lead into the strings of `befehl`, which must stay unchanged until the spawn
  // returns; the list has to end with a null pointer.
  std::vector<char*> argv;
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Both streams become copies of one descriptor, so output and error text land in the file in the
  // order written. The copies stay open across exec, while `fd` itself closes there (its openers
  // set O_CLOEXEC).
  posix_spawn_file_actions_adddup2(&fa, fd, 1);
  posix_spawn_file_actions_adddup2(&fa, fd, 2);
  pid_t pid = -1;
  const int rc = pfad ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) {
    fehler = std::strerror(rc);
    return std::nullopt;
  }
  return pid;
}

// Writes on after a partial write or an interrupting signal; any other error drops the rest
// silently, so a full disk costs log lines but does not stop the steps.
void schreibe(int fd, const std::string& text) {
  std::size_t weg = 0;
  while (weg < text.size()) {
    const ssize_t n = ::write(fd, text.data() + weg, text.size() - weg);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    weg += static_cast<std::size_t>(n);
  }
}

std::string jetzt_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Joined by spaces without quoting: meant for reading in the log, not for running again.
std::string verbunden(const std::vector<std::string>& teile) {
  std::string s;
  for (const auto& t : teile) s += (s.empty() ? "" : " ") + t;
  return s;
}

}  // namespace

std::vector<Schritt> schritte(const std::vector<konfig::DjProgramm>& programme,
                              const konfig::Bibliotheksorte& orte) {
  std::vector<Schritt> s;
  for (const konfig::DjProgramm& p : programme)
    if (orte.gefunden(p.id)) s.insert(s.end(), p.lernschritte.begin(), p.lernschritte.end());
  // begin() and end() come from two calls, which works because the function returns the same
  // static vector each time.
  s.insert(s.end(), GEMEINSAME_SCHRITTE().begin(), GEMEINSAME_SCHRITTE().end());
  return s;
}

const std::vector<Schritt>& GEMEINSAME_SCHRITTE() {
  static const std::vector<Schritt> s = {
      {"Anreicherung", {"entdecken", "--anreichern"}},
      {"Energie", {"energie"}},
      {"Tags", {"tags"}},
      {"Anlass-Profil", {"anlass"}},
  };
  return s;
}

int fuehre_aus(const Lauf& lauf) {
  std::error_code ec;
  // An error here is not raised; the open below then fails and its errno gives the message.
  fs::create_directories(fs::path(lauf.log).parent_path(), ec);
  const int fd =
      ::open(lauf.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(lauf.log + ": " + std::strerror(errno));
  schreibe(fd, engine::lernlog::beginn(jetzt_text()));
  int fehler = 0;
  for (const Schritt& s : lauf.schritte) {
    schreibe(fd, engine::lernlog::schritt(s.name, verbunden(s.befehl)));
    std::vector<std::string> befehl = s.befehl;
    // Only the copy gets the folder, so the log shows the short command. `befehl` must hold at
    // least the program name.
    befehl[0] = (fs::path(lauf.programmordner) / befehl[0]).string();
    std::string warum;
    auto pid = starte(befehl, fd, false, warum);
    if (!pid) {
      schreibe(fd, engine::lernlog::fehler(s.name + " nicht startbar: " + warum));
      ++fehler;
      continue;
    }
    const auto status = warte(*pid, lauf.frist);
    if (!status) {
      schreibe(fd, engine::lernlog::fehler(s.name + " nach " + std::to_string(lauf.frist.count()) +
                                           " s abgebrochen"));
      ++fehler;
    } else if (*status != 0) {
      schreibe(fd,
               engine::lernlog::fehler(s.name + " endete mit Status " + std::to_string(*status)));
      ++fehler;
    }
  }
  const int n = static_cast<int>(lauf.schritte.size());
  // A step counts as failed at most once, so the difference is the number that succeeded: 5 steps
  // with 3 failures give "2 von 5".
  schreibe(fd, engine::lernlog::ende(n - fehler, n));
  ::close(fd);
  return fehler;
}

std::vector<std::string> schalt_befehl(bool an) {
  // --now also starts or stops the timer at once; without it the change would only count from the
  // next start of the user's session.
  return {"systemctl", "--user", an ? "enable" : "disable", "--now", TIMER};
}

std::optional<int> fuehre_befehl_aus(const std::vector<std::string>& befehl, std::string& ausgabe,
                                     std::chrono::seconds frist) {
  // The output goes to a temporary file, not a pipe: nobody reads while warte polls, and a full
  // pipe would block the child. The file is unlinked right after opening and vanishes with its
  // last descriptor.
  ausgabe.clear();
  char vorlage[] = "/tmp/kelvo-lernlauf-XXXXXX";
  const int fd = ::mkostemp(vorlage, O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::unlink(vorlage);
  std::string warum;
  auto pid = starte(befehl, fd, true, warum);
  std::optional<int> status;
  if (pid) status = warte(*pid, frist);
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  // The child's writes moved the shared offset to the end, hence the rewind before reading. 16
  // full buffers of 4096 bytes reach the 64 KiB limit.
  while (ausgabe.size() < (64u << 10) && (n = ::read(fd, buf, sizeof buf)) > 0)
    ausgabe.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // Without a child the file is empty, so the caller gets the system's reason instead. After a
  // timeout `ausgabe` keeps what was printed until then.
  if (!pid) ausgabe = warum;
  return status;
}

std::optional<bool> ist_an() {
  std::string aus;
  const auto status = fuehre_befehl_aus({"systemctl", "--user", "is-enabled", TIMER}, aus);
  if (!status) return std::nullopt;
  const std::string s = trim(aus);
  // Both must hold: systemctl also exits with 0 for states such as "static", which give none here.
  if (*status == 0 && s == "enabled") return true;
  // "disabled" (exit 1) is a clear answer; anything else (no bus, unit
  // missing) is not.
  if (s == "disabled") return false;
  return std::nullopt;
}

void schalte(bool an) {
  std::string aus;
  const auto status = fuehre_befehl_aus(schalt_befehl(an), aus);
  if (status && *status == 0) return;
  std::string text = trim(aus);
  // A silent failure still needs a text: exit status 1 without output gives "systemctl endete mit
  // Status 1".
  if (text.empty())
    text = status ? "systemctl endete mit Status " + std::to_string(*status)
                  : "systemctl nicht ausfuehrbar";
  throw std::runtime_error("Lernlauf nicht umgeschaltet: " + text);
}

}  // namespace kelvo::lernlauf
