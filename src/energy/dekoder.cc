/*
 * Runs an external decoder as a child process and turns its standard output into float samples.
 * dekodiere fixes a byte cap, has dekoder_argumente build the command line, and passes both to
 * fuehre_aus, which spawns the child, reads a pipe under one deadline and leaves the reaping to
 * ernte. ffmpeg_programm and im_suchpfad choose the program beforehand. Apart from the process
 * environment, which is only read, calls share nothing: each has its own pipe and child.
 */
#include "energy/dekoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/plattform.h"
#include "energy/messung.h"

extern char** environ;

namespace kelvo::energy {
namespace {

using Uhr = std::chrono::steady_clock;

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Resetting to -1 keeps the destructor from closing the number again, which another thread may
  // have been given meanwhile.
  void zu() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Waits for the child until `frist`; kills and reaps it after that. True when
// it ended by itself.
bool ernte(pid_t pid, Uhr::time_point frist) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Looked at before the deadline, so a child that has already ended counts as ended even when
    // `frist` is past. An error such as ECHILD also ends the wait, as there is nothing left to
    // reap.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Uhr::now() >= frist) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace

std::optional<std::string> im_suchpfad(std::string_view name, std::string_view suchpfad) {
  std::size_t anfang = 0;
  for (;;) {
    std::size_t ende = suchpfad.find(':', anfang);
    std::string_view ordner = suchpfad.substr(
        anfang, ende == std::string_view::npos ? std::string_view::npos : ende - anfang);
    // An empty entry means the current directory: "a::b" tries a, then ., then b.
    std::string kandidat =
        (ordner.empty() ? std::string(".") : std::string(ordner)) + "/" + std::string(name);
    struct stat st {};
    if (::stat(kandidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(kandidat.c_str(), X_OK) == 0)
      return kandidat;
    if (ende == std::string_view::npos) return std::nullopt;
    anfang = ende + 1;
  }
}

std::string ffmpeg_programm(const std::optional<std::string>& gesetzt,
                            const std::optional<std::string>& suchpfad) {
  if (gesetzt && !gesetzt->empty()) return *gesetzt;
  if (diese_plattform() == Plattform::mac) return FFMPEG;
  if (suchpfad && !suchpfad->empty())
    if (auto p = im_suchpfad("ffmpeg", *suchpfad)) return *p;
  return "ffmpeg";
}

std::optional<Ausgabe> fuehre_aus(const std::string& programm, const std::vector<std::string>& args,
                                  std::chrono::milliseconds zeitlimit, std::size_t max_bytes) {
  const auto frist = Uhr::now() + zeitlimit;
  int rohr[2];
  // Close-on-exec matters with several decoding threads: a child spawned by another thread would
  // otherwise inherit this write end and hold back the end of output here.
  if (::pipe2(rohr, O_CLOEXEC) != 0) return std::nullopt;
  Fd lesen{rohr[0]}, schreiben{rohr[1]};

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&aktionen, schreiben.fd, 1);
  posix_spawn_file_actions_addopen(&aktionen, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> argv_texte;
  argv_texte.reserve(args.size() + 1);
  argv_texte.push_back(programm);
  argv_texte.insert(argv_texte.end(), args.begin(), args.end());
  // The pointers are taken only after argv_texte is complete, because a reallocation would leave
  // them dangling.
  std::vector<char*> argv;
  for (auto& a : argv_texte) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int fehler = ::posix_spawn(&pid, programm.c_str(), &aktionen, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  // The parent's copy of the write end must go before reading, or read would never report the end
  // of output.
  schreiben.zu();
  if (fehler != 0) return std::nullopt;

  Ausgabe aus;
  bool rechtzeitig = false;
  char puffer[1 << 16];
  for (;;) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(frist - Uhr::now());
    if (rest.count() <= 0) break;
    pollfd p{lesen.fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(rest.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(lesen.fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rechtzeitig = true;  // end of output
      break;
    }
    // Cannot underflow, since the loop ends once the cap is reached. With a cap of 10, 8 bytes
    // held and 5 read, only 2 are appended.
    std::size_t platz = max_bytes - aus.daten.size();
    aus.daten.append(puffer, std::min<std::size_t>(platz, static_cast<std::size_t>(n)));
    if (aus.daten.size() >= max_bytes) {
      rechtzeitig = true;  // enough: the child is stopped below
      ::kill(pid, SIGKILL);
      break;
    }
  }
  lesen.zu();
  // After a full read the child has the rest of the time limit to exit; otherwise the deadline is
  // now, which gives one check and then the kill.
  bool beendet = ernte(pid, rechtzeitig ? frist : Uhr::now());
  aus.rechtzeitig = rechtzeitig && (beendet || aus.daten.size() >= max_bytes);
  return aus;
}

std::vector<std::string> dekoder_argumente(const std::string& pfad, std::optional<int> start,
                                           int dauer) {
  std::vector<std::string> a{"-v", "quiet"};
  if (start) {
    a.push_back("-ss");
    a.push_back(std::to_string(*start));
  }
  a.push_back("-t");
  a.push_back(std::to_string(dauer));
  a.push_back("-i");
  a.push_back(pfad);
  for (const char* s : {"-ac", "1", "-ar", "22050", "-f", "f32le", "-"}) a.push_back(s);
  return a;
}

std::optional<std::vector<float>> dekodiere(const std::string& programm, const std::string& pfad,
                                            std::optional<int> start, int dauer,
                                            std::chrono::milliseconds zeitlimit) {
  // The decoder stops after `dauer` seconds; one second more is room for its
  // rounding, beyond that the output is cut.
  const std::size_t max_bytes = static_cast<std::size_t>(dauer + 1) * SR * sizeof(float);
  auto aus = fuehre_aus(programm, dekoder_argumente(pfad, start, dauer), zeitlimit, max_bytes);
  if (!aus || !aus->rechtzeitig) return std::nullopt;
  if (aus->daten.size() >= max_bytes)
    aus->daten.resize(aus->daten.size() - aus->daten.size() % sizeof(float));
  // 5 bytes leave a remainder of 1 and give none, while no bytes at all give an empty vector,
  // which is not a failure here.
  if (aus->daten.size() % sizeof(float) != 0) return std::nullopt;
  static_assert(std::endian::native == std::endian::little, "f32le samples are read as they are");
  std::vector<float> samples(aus->daten.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), aus->daten.data(), aus->daten.size());
  return samples;
}

}  // namespace kelvo::energy
