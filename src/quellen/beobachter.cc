#include "quellen/beobachter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <exception>

#include "serato/live.h"
#include "serato/ordner.h"
#include "serato/sessions.h"

namespace kelvo::quellen {
namespace {

DateiStand stand(const std::string& pfad) {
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
  s.db = stand(pfad);
  s.wal = stand(pfad + "-wal");
  // Of "-shm" only its header: readers write their marks into it (and so
  // touch its times), writers the header.
  s.shm.da = stand(pfad + "-shm").da;
  s.journal = stand(pfad + "-journal");
  if (s.db.da) lies_bytes(pfad, 24, s.zaehler);
  if (s.wal.da) lies_bytes(pfad + "-wal", 0, s.wal_kopf);
  if (s.shm.da) lies_bytes(pfad + "-shm", 0, s.shm_kopf);
  return s;
}

SeratoSignatur serato_signatur(const std::string& ordner) {
  SeratoSignatur s;
  try {
    // The count first: a lookup that fails during the look shows in the
    // signature taken after the read.
    s.streams_ohne_titel = serato::streams_ohne_titel();
    s.log = serato::neuestes_log(ordner).value_or("");
    s.session = serato::aktuelle_datei(ordner).value_or("");
  } catch (const std::exception&) {
    return SeratoSignatur{};  // a file gone between listing and look
  }
  if (!s.log.empty()) s.log_stand = stand(s.log);
  if (!s.session.empty()) s.session_stand = stand(s.session);
  s.master = signatur(serato::master_datei(ordner));
  s.bekannt = true;
  return s;
}

}  // namespace kelvo::quellen
