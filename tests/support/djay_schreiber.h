// Test support: writes djay-shaped media library databases.
//
// djay's database is proprietary, so tests, benchmarks and the demo library
// use this writer. It creates `database2 (key, collection, data)` and encodes
// history items, media items, analysed data, file locations and playlists as
// FastCoder blobs laid out the way djay writes them (class marker, texts
// followed by their field names, a zero filler before float32 values,
// padding zeros before float64 values). It is deliberately independent of
// the reader: the reader's own edge cases are written as literal bytes in its
// tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/zeit.h"
#include "store/db.h"

namespace kelvo::djay::test {

// A played title of djay's history.
struct Verlauf {
  std::string uuid;     // the item's own identifier (36 characters)
  std::string session;  // sessionUUID; empty: the field is left out
  std::string artist, title;
  std::optional<Mikros> start;  // startTime; none: the field is left out
  int deck = 1;
};

// Blob encoders. Texts must not contain a 0x00 byte.
std::string verlauf_blob(const Verlauf& v);
std::string medium_blob(std::string_view uuid, std::string_view artist, std::string_view title,
                        std::optional<std::string_view> grouping = std::nullopt);
std::string analyse_blob(std::string_view id, std::string_view artist, std::string_view title,
                         std::optional<float> bpm, std::optional<int> keyidx);
std::string ort_blob(std::string_view id32, std::string_view datei_url);
std::string playlist_blob(std::string_view uuid, std::string_view name);
std::string playlist_eintrag_blob(std::string_view uuid, std::string_view playlist_uuid,
                                  std::string_view medium_uuid);

// A 36-character identifier (8-4-4-4-12 hexadecimal) made from a number.
std::string uuid_aus(std::uint64_t n);
// A 32-character lower-case hexadecimal identifier made from a number.
std::string id32_aus(std::uint64_t n);
// A "file://" URL of an absolute path with blanks and non-ASCII bytes
// percent-encoded, as djay writes them.
std::string datei_url(std::string_view pfad);

// A djay-shaped database at a path; created (with its table) when missing.
class DjaySchreiber {
 public:
  // `wal`: switch the file to write-ahead logging, as a running djay has it;
  // the log stays non-empty while this writer is open.
  explicit DjaySchreiber(const std::string& pfad, bool wal = false);

  // Appends one row; returns its rowid. Each call commits on its own unless
  // a transaction is open.
  std::int64_t einfuegen(std::string_view collection, std::string_view blob);

  std::int64_t verlauf(const Verlauf& v) {
    return einfuegen("historySessionItems", verlauf_blob(v));
  }
  std::int64_t medium(std::string_view uuid, std::string_view artist, std::string_view title,
                      std::optional<std::string_view> grouping = std::nullopt) {
    return einfuegen("mediaItems", medium_blob(uuid, artist, title, grouping));
  }
  std::int64_t analyse(std::string_view id, std::string_view artist, std::string_view title,
                       std::optional<float> bpm, std::optional<int> keyidx) {
    return einfuegen("mediaItemAnalyzedData", analyse_blob(id, artist, title, bpm, keyidx));
  }
  std::int64_t ort(std::string_view id32, std::string_view url) {
    return einfuegen("localMediaItemLocations", ort_blob(id32, url));
  }
  std::int64_t playlist(std::string_view uuid, std::string_view name) {
    return einfuegen("mediaItemPlaylists", playlist_blob(uuid, name));
  }
  std::int64_t playlist_eintrag(std::string_view uuid, std::string_view playlist_uuid,
                                std::string_view medium_uuid) {
    return einfuegen("mediaItemPlaylistItems",
                     playlist_eintrag_blob(uuid, playlist_uuid, medium_uuid));
  }

  // Bulk writing in one transaction.
  void beginne() { db_.exec("BEGIN"); }
  void beende() { db_.exec("COMMIT"); }

  store::Db& db() { return db_; }

 private:
  store::Db db_;
  store::Stmt einfuegen_;
  std::int64_t schluessel_ = 0;
};

}  // namespace kelvo::djay::test
