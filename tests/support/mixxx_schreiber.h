// Test support: writes Mixxx-shaped library databases.
//
// The tables follow Mixxx's published schema (`res/schema.xml`): `library`,
// `track_locations`, `Playlists`, `PlaylistTracks`, `crates`,
// `crate_tracks`, `settings`, with the indexes of schema 34. Options leave
// out what older schema versions lack (key_id before 19,
// pl_datetime_added before 15) or switch the file to write-ahead logging.
// It is independent of the reader: tests, benchmarks and the demo library
// write with it what Mixxx would have written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/db.h"

namespace kelvo::mixxx::test {

// The schema's shape.
struct Aufbau {
  bool key_id = true;             // library.key_id (schema 19)
  bool pl_datetime_added = true;  // PlaylistTracks.pl_datetime_added (schema 15)
  // Write-ahead logging, as a user may have switched it on: the "-wal" file
  // stays beside the database while this writer is open and goes with it.
  bool wal = false;
};

// One title of the library; none writes NULL.
struct Track {
  std::optional<std::string> artist, title;
  std::optional<double> bpm;
  std::optional<std::int64_t> key_id;  // left out without the column
  std::optional<std::string> key;      // the key text
  std::optional<std::string> genre, year;
  std::optional<std::string> pfad;  // track_locations.location; none: no location row
  bool deleted = false;             // mixxx_deleted 1
};

// A Mixxx-shaped database at a path; created with its tables when missing.
class MixxxSchreiber {
 public:
  explicit MixxxSchreiber(const std::string& pfad, Aufbau aufbau = {});

  // Adds a title (and its location row); returns its library id.
  std::int64_t track(const Track& t);
  // Adds a playlist: hidden 0 a normal one, 1 the Auto DJ queue, 2 a set
  // log. Returns its id.
  std::int64_t playlist(std::string_view name, int hidden = 0);
  std::int64_t set_log(std::string_view name) { return playlist(name, 2); }
  // Appends a title to a playlist at the next position (from 1);
  // `zeit` is the pl_datetime_added text (none: NULL). Returns the entry's
  // id.
  std::int64_t eintrag(std::int64_t playlist, std::int64_t track,
                       std::optional<std::string> zeit = std::nullopt);
  // Adds a crate; returns its id.
  std::int64_t kiste(std::string_view name);
  void kiste_track(std::int64_t kiste, std::int64_t track);

  // Bulk writing in one transaction.
  void beginne() { db_.exec("BEGIN"); }
  void beende() { db_.exec("COMMIT"); }

  store::Db& db() { return db_; }

 private:
  Aufbau aufbau_;
  store::Db db_;
  store::Stmt ort_, track_, eintrag_;
  std::unordered_map<std::int64_t, std::int64_t> naechste_position_;
};

}  // namespace kelvo::mixxx::test
