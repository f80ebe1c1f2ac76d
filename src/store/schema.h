// Every table of the learned database, defined once.
//
// Each writer creates its table when it is missing with `lege_an` before its
// first write; readers never create tables. The template database delivered
// with the program holds all of them, empty.
#pragma once

#include <string_view>
#include <vector>

namespace kelvo::store {

class Db;

enum class Tabelle {
  dj_track_features,
  online_info,
  online_funde,
  online_cache,
  track_tags,
  vorlagen,
  track_energie,
  track_anlass,
  play,
  event_link,
  event_kontext,
};

// The table's name.
std::string_view name(Tabelle t);
// Its CREATE TABLE IF NOT EXISTS statement.
std::string_view ddl(Tabelle t);
// All tables, in the order above.
const std::vector<Tabelle>& alle_tabellen();
// Creates the table when it does not exist.
void lege_an(Db& db, Tabelle t);

// Busy time-outs of the writers, in milliseconds.
inline constexpr int BUSY_FEATURE_RUECKSCHREIBEN = 3000;
inline constexpr int BUSY_ONLINE = 10000;
inline constexpr int BUSY_KATALOG = 10000;
inline constexpr int BUSY_ANLASS = 10000;
inline constexpr int BUSY_BUCHUNGEN = 10000;
inline constexpr int BUSY_TAGS = 15000;
inline constexpr int BUSY_ENERGIE = 15000;
inline constexpr int BUSY_STANDARD = 5000;  // SQLite's default wait, as Python uses it

}  // namespace kelvo::store
