// djay's playlists: their names, their members and the artist and title of
// every media item, as readers of playlist names (the tag factory, the
// template picker) take them from djay's database.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/geordnet.h"

namespace kelvo::djay {

// What djay's database says about playlists, read once per run.
struct DjayDaten {
  // media item id -> (artist, title), each empty when missing
  std::unordered_map<std::string, std::pair<std::string, std::string>> medien;
  // playlist id -> name, in the order the rows were read (a later row with
  // the same id replaces the name and keeps the place)
  GeordneteMap<std::string> playlists;
  // playlist id -> member item ids in row order (a title listed twice
  // counts twice)
  std::unordered_map<std::string, std::vector<std::string>> mitglieder;

  // The members of a playlist; empty for an unknown id.
  const std::vector<std::string>& mitglieder_von(const std::string& playlist) const;
};

// The djay data of the database at `djay_db`, or none when that file does
// not exist (then nothing is opened). Opened by djay's connection rule with
// SQLite's default wait of 5 s while djay writes; a database without djay's
// table `database2` gives empty data. Raises store::DbFehler (a locked or
// damaged file) and djay::FastCoderFehler (a record the reader cannot
// handle). Any thread; its own connection.
std::optional<DjayDaten> djay_daten(const std::string& djay_db);

}  // namespace kelvo::djay
