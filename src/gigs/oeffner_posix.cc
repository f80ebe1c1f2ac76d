// The folder opener for macOS and Linux: one child process through
// posix_spawnp with an argument vector.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/meldung.h"
#include "gigs/oeffner.h"

extern char** environ;

namespace kelvo::gigs {
namespace {

#ifdef __APPLE__
constexpr const char* OEFFNER = "open";
#else
constexpr const char* OEFFNER = "xdg-open";
#endif

}  // namespace

void ordner_oeffnen(const std::string& pfad) {
  posix_spawn_file_actions_t aktionen;
  if (posix_spawn_file_actions_init(&aktionen) != 0) return;
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The file manager may outlive the service: it must not hold the
  // service's listening socket or database files open.
  posix_spawn_file_actions_addclosefrom_np(&aktionen, 3);
#endif
  std::string programm = OEFFNER;
  std::string ziel = pfad;
  char* argv[] = {programm.data(), ziel.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, OEFFNER, &aktionen, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&aktionen);
  if (rc != 0 || pid <= 0) return;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by nobody until the service ends.
    melde("Dateimanager", "kein Thread, der auf sein Ende wartet");
  }
}

}  // namespace kelvo::gigs
