#include "base/beobachter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <exception>

namespace kelvo {

DateiStand datei_stand(const std::string& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return {};
  DateiStand d;
  d.da = true;
  d.geraet = static_cast<std::uint64_t>(st.st_dev);
  d.inode = static_cast<std::uint64_t>(st.st_ino);
  d.groesse = static_cast<std::int64_t>(st.st_size);
  d.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return d;
}

namespace {

// `n` bytes of the file from `ab`; zeros where the file is shorter or absent.
template <std::size_t N>
void lies_bytes(const std::string& pfad, off_t ab, std::array<unsigned char, N>& ziel) {
  ziel.fill(0);
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!::pread(fd, ziel.data(), N, ab);
  ::close(fd);
}

}  // namespace

Signatur signatur(const std::string& pfad) {
  Signatur s;
  s.db = datei_stand(pfad);
  s.wal = datei_stand(pfad + "-wal");
  // Of "-shm" only its header: readers write their marks into it (and so
  // touch its times), writers the header.
  s.shm.da = datei_stand(pfad + "-shm").da;
  s.journal = datei_stand(pfad + "-journal");
  if (s.db.da) lies_bytes(pfad, 24, s.zaehler);
  if (s.wal.da) lies_bytes(pfad + "-wal", 0, s.wal_kopf);
  if (s.shm.da) lies_bytes(pfad + "-shm", 0, s.shm_kopf);
  return s;
}

}  // namespace kelvo
