// What a DJ program's database looked like at a read, so that a poll in
// which nothing changed is answered from the last read instead of reading
// the database again.
//
// The signature of a database is taken from the file system only, without
// opening a connection (djay's file is opened immutable when no write-ahead
// log lies beside it, and such a connection would never see a change): the
// identity, size and modification time of the file and of its "-wal" and "-journal"
// files, whether "-shm" exists, the change counter in the database header (grows with
// every commit outside WAL mode), the "-wal" header (checkpoint sequence and
// salts change whenever the log restarts) and the wal-index header at the
// start of "-shm" (its change counter and last frame grow with every commit
// in WAL mode). Signatures are only compared for equality, so a clock going
// backwards changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvo {

struct DateiStand {
  bool da = false;
  std::uint64_t geraet = 0, inode = 0;
  // No change time: SQLite running as root hands the log files to the
  // database's owner when it opens them, which touches it at every read.
  std::int64_t groesse = 0, mtime_ns = 0;
  bool operator==(const DateiStand&) const = default;
};

struct Signatur {
  DateiStand db, wal, shm, journal;
  std::array<unsigned char, 4> zaehler{};    // database header, bytes 24-27
  std::array<unsigned char, 32> wal_kopf{};  // "-wal" header
  std::array<unsigned char, 48> shm_kopf{};  // first wal-index header in "-shm"
  bool operator==(const Signatur&) const = default;
};

// The identity, size and modification time of the file at `pfad` now;
// `da` false when nothing is there. Never raises.
DateiStand datei_stand(const std::string& pfad);

// The signature of the database at `pfad` now. Never raises; files that are
// missing or unreadable count as absent.
Signatur signatur(const std::string& pfad);

// The last read of one source (a database, a folder) and its signature
// (`signatur` by default). `lies` answers from the last read when the
// source's path and signature are what they were; otherwise it reads with
// `lesen` and keeps the result when the signature did not change during the
// read (a change during it is read again at the next call). What `lesen`
// raises reaches the caller and nothing is kept. Any thread; the lock covers
// only the hand-over of the kept result.
template <class T, class S = Signatur>
class Beobachter {
 public:
  using SignaturVon = S (*)(const std::string&);
  explicit Beobachter(SignaturVon sig = &signatur) : sig_(sig) {}

  T lies(const std::string& pfad, const std::function<T()>& lesen) {
    const S vor = sig_(pfad);
    {
      std::lock_guard l(m_);
      if (letzte_ && letzte_->pfad == pfad && letzte_->sig == vor) return letzte_->wert;
    }
    T wert = lesen();
    if (sig_(pfad) == vor) {
      std::lock_guard l(m_);
      letzte_ = Eintrag{pfad, vor, wert};
    }
    return wert;
  }

 private:
  struct Eintrag {
    std::string pfad;
    S sig;
    T wert;
  };
  SignaturVon sig_;
  std::mutex m_;
  std::optional<Eintrag> letzte_;
};

}  // namespace kelvo
