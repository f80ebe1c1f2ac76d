// Where the audio files of Mixxx's titles lie.
//
// Two maps built from Mixxx's library: library title key -> path of an
// existing file (so a Mixxx title's tags or audio can be read), and
// lower-cased path -> (artist, title) (so a file another program has loaded
// can be named by Mixxx's metadata). A title's file is the row of
// `track_locations` whose id is the title's `library.location`; its
// `location` column holds the full path. Both open their own connection
// (`verbindung`, busy time-out BUSY_LESEN) and raise store::DbFehler on
// opening or query errors; a database without `track_locations` gives empty
// maps. Titles with an empty title are left out. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kelvo::mixxx {

// A path lower-cased the way pfad_zu_namen keys it (full Unicode lower-case
// mapping). Pure.
std::string pfad_klein(std::string_view pfad);

// Library title key -> path of an existing file; of equal keys the first
// title (by library id) whose file exists wins.
std::unordered_map<std::string, std::string> pfad_map(const std::string& pfad);

// Lower-cased path -> (artist, title), whether or not the file exists; a
// later title with the same lower-cased path replaces an earlier one.
std::unordered_map<std::string, std::pair<std::string, std::string>> pfad_zu_namen(
    const std::string& pfad);

}  // namespace kelvo::mixxx
