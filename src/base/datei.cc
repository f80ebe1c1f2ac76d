/*
 * Opens files without blocking and passes on only descriptors of regular files, with errno as the
 * error channel. lies_datei_ganz builds on oeffne_datei, and datei_fehlertext words the errno
 * either leaves behind.
 */
#include "base/datei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

int oeffne_datei(const std::string& pfad) {
  // O_NONBLOCK: opening a FIFO without a writer would wait forever; O_NOCTTY:
  // a terminal at the path never becomes ours.
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  int fehler = 0;
  if (::fstat(fd, &st) != 0)
    fehler = errno;
  else if (!S_ISREG(st.st_mode))
    fehler = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (const int f = ::fcntl(fd, F_GETFL); f < 0 || ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK) < 0)
    fehler = errno;
  // O_NONBLOCK was needed only for the open and is already cleared on success.
  if (fehler) {
    ::close(fd);
    // close may overwrite errno, so the saved value is set after it.
    errno = fehler;
    return -1;
  }
  return fd;
}

std::optional<std::string> lies_datei_ganz(const std::string& pfad) {
  const int fd = oeffne_datei(pfad);
  if (fd < 0) return std::nullopt;
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n > 0) {
      inhalt.append(puffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // End of file; an empty file gives an empty string, not none.
      break;
    } else if (errno != EINTR) {
      // EINTR falls through and reads again.
      const int fehler = errno;
      ::close(fd);
      errno = fehler;
      return std::nullopt;
    }
  }
  ::close(fd);
  return inhalt;
}

std::string datei_fehlertext(int fehler) {
  if (fehler == EINVAL) return "keine normale Datei";
  return std::strerror(fehler);
}

}  // namespace kelvo
