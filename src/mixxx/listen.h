// Mixxx's crates and playlists with their titles, as the tag factory reads
// playlist and crate names.
//
// Playlists are the rows of `Playlists` with hidden = 0 (1 is the Auto DJ
// queue, 2 a set log), their titles the rows of `PlaylistTracks` in position
// order; crates are the rows of `crates`, their titles the rows of
// `crate_tracks` in the order they were added.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mixxx/verbindung.h"

namespace kelvo::mixxx {

// A playlist or crate: its name and its titles as (artist, title).
struct Liste {
  std::string name;
  bool kiste = false;  // a crate
  std::vector<std::pair<std::string, std::string>> titel;
  bool operator==(const Liste&) const = default;
};

// The playlists (by position, then id), then the crates (by id), each with
// its titles that are in the library, not hidden by the user
// (mixxx_deleted 1) and have a title; a title listed twice counts twice.
// Lists without such titles are kept, empty. A database without playlist or
// crate tables has none of them. Raises store::DbFehler. Any thread; the
// caller's connection (opened with `verbindung`).
std::vector<Liste> listen(store::Db& db);

}  // namespace kelvo::mixxx
