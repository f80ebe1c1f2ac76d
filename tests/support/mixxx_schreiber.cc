/*
 * Creates a Mixxx-shaped library database and fills it with tracks, playlists and crates. The
 * Aufbau flags decide which optional columns exist, and the same flags shape the SQL texts and the
 * bindings, so these must change together. The tables are made first, then the statements are
 * prepared against them. Rows are linked by the ids the insert methods return: a track or playlist
 * has to be written before an entry can name it.
 */
#include "tests/support/mixxx_schreiber.h"

#include <string>

namespace kelvo::mixxx::test {
namespace {

// Opens the file and makes what is missing. Existing tables are not altered, so a second writer on
// the same file needs the same Aufbau as the first.
store::Db anlegen(const std::string& pfad, const Aufbau& a) {
  store::Db db = store::Db::schreiben(pfad, 5000);
  if (a.wal) db.exec("PRAGMA journal_mode=WAL");
  db.exec(
      "CREATE TABLE IF NOT EXISTS settings (name TEXT UNIQUE NOT NULL, value TEXT, "
      "locked INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS track_locations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "location varchar(512) UNIQUE, filename varchar(512), directory varchar(512), "
      "filesize INTEGER, fs_deleted INTEGER, needs_verification INTEGER);"
      "CREATE TABLE IF NOT EXISTS Playlists (id INTEGER PRIMARY KEY, name varchar(48), "
      "position INTEGER, hidden INTEGER DEFAULT 0 NOT NULL, date_created datetime, "
      "date_modified datetime, locked INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS crates (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "name varchar(48) UNIQUE NOT NULL, count INTEGER DEFAULT 0, show INTEGER DEFAULT 1, "
      "locked INTEGER DEFAULT 0, autodj_source INTEGER DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS crate_tracks (crate_id INTEGER NOT NULL REFERENCES crates(id), "
      "track_id INTEGER NOT NULL REFERENCES library(id), UNIQUE (crate_id, track_id));");
  // The key_id column is added just when the flag asks for it; track_sql and track() follow the
  // same flag.
  db.exec(std::string(
              "CREATE TABLE IF NOT EXISTS library (id INTEGER PRIMARY KEY AUTOINCREMENT, "
              "artist varchar(64), title varchar(64), album varchar(64), year varchar(16), "
              "genre varchar(64), tracknumber varchar(3), "
              "location INTEGER REFERENCES track_locations(location), comment varchar(256), "
              "url varchar(256), duration FLOAT, bitrate INTEGER, samplerate INTEGER, "
              "cuepoint INTEGER, bpm FLOAT, wavesummaryhex BLOB, channels INTEGER, "
              "datetime_added DEFAULT CURRENT_TIMESTAMP, mixxx_deleted INTEGER, played INTEGER, "
              "header_parsed INTEGER DEFAULT 0, filetype varchar(8) DEFAULT '?', "
              "replaygain FLOAT DEFAULT 0, timesplayed INTEGER DEFAULT 0, "
              "rating INTEGER DEFAULT 0, key varchar(8) DEFAULT ''") +
          (a.key_id ? ", key_id INTEGER DEFAULT 0" : "") + ")");
  db.exec(std::string("CREATE TABLE IF NOT EXISTS PlaylistTracks (id INTEGER PRIMARY KEY, "
                      "playlist_id INTEGER REFERENCES Playlists(id), "
                      "track_id INTEGER REFERENCES library(id), position INTEGER") +
          (a.pl_datetime_added ? ", pl_datetime_added" : "") + ")");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_PlaylistTracks_playlist_id_track_id "
      "ON PlaylistTracks (playlist_id, track_id);"
      "CREATE INDEX IF NOT EXISTS idx_PlaylistTracks_track_id ON PlaylistTracks (track_id);"
      "CREATE INDEX IF NOT EXISTS idx_crate_tracks_track_id ON crate_tracks (track_id);");
  // The missing column decides: without pl_datetime_added the version is 14, whatever key_id says;
  // with it but without key_id it is 18; with both it is 39.
  const int version = !a.pl_datetime_added ? 14 : !a.key_id ? 18 : 39;
  // The name is UNIQUE, so opening a file again replaces the version row instead of adding a
  // second one.
  db.ausfuehren("INSERT OR REPLACE INTO settings (name, value) VALUES ('mixxx.schema.version', ?)",
                {std::to_string(version)});
  return db;
}

// The order of the columns fixes the parameter numbers used in track(): 1 to 8 are always there,
// key_id is the ninth if present. The counters played and timesplayed are written as 0.
std::string track_sql(const Aufbau& a) {
  return std::string(
             "INSERT INTO library (artist, title, year, genre, location, bpm, key, "
             "mixxx_deleted, played, timesplayed") +
         (a.key_id ? ", key_id" : "") + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0" +
         (a.key_id ? ", ?" : "") + ")";
}

std::string eintrag_sql(const Aufbau& a) {
  return a.pl_datetime_added
             ? "INSERT INTO PlaylistTracks (playlist_id, track_id, position, pl_datetime_added) "
               "VALUES (?, ?, ?, ?)"
             : "INSERT INTO PlaylistTracks (playlist_id, track_id, position) VALUES (?, ?, ?)";
}

}  // namespace

// The statements need the tables from anlegen, so db_ must be initialised before them.
MixxxSchreiber::MixxxSchreiber(const std::string& pfad, Aufbau aufbau)
    : aufbau_(aufbau),
      db_(anlegen(pfad, aufbau)),
      ort_(db_.prepare("INSERT INTO track_locations (location, filename, directory, filesize, "
                       "fs_deleted, needs_verification) VALUES (?, ?, ?, 0, 0, 0)")),
      track_(db_.prepare(track_sql(aufbau))),
      eintrag_(db_.prepare(eintrag_sql(aufbau))) {}

// Writes the location row first, because the library row stores its id. A track without a path
// gets no location row. Locations are UNIQUE, so two tracks cannot share a path.
std::int64_t MixxxSchreiber::track(const Track& t) {
  std::optional<std::int64_t> ort;
  if (t.pfad) {
    // "/m/a.mp3" is split into the file name "a.mp3" and the directory "/m". A path without a
    // slash is all file name, with an empty directory.
    const auto schnitt = t.pfad->rfind('/');
    ort_.reset();
    ort_.bind(1, *t.pfad);
    ort_.bind(2, schnitt == std::string::npos ? *t.pfad : t.pfad->substr(schnitt + 1));
    ort_.bind(3, schnitt == std::string::npos ? std::string() : t.pfad->substr(0, schnitt));
    ort_.step();
    ort = sqlite3_last_insert_rowid(db_.roh());
  }
  track_.reset();
  track_.bind_opt(1, t.artist).bind_opt(2, t.title).bind_opt(3, t.year).bind_opt(4, t.genre);
  track_.bind_opt(5, ort).bind_opt(6, t.bpm).bind_opt(7, t.key);
  track_.bind(8, std::int64_t{t.deleted ? 1 : 0});
  // Without the column the statement has no ninth parameter to bind.
  if (aufbau_.key_id) track_.bind_opt(9, t.key_id);
  track_.step();
  return sqlite3_last_insert_rowid(db_.roh());
}

// The subquery puts a new playlist after the last one: position 1 in an empty table, otherwise the
// maximum plus 1.
std::int64_t MixxxSchreiber::playlist(std::string_view name, int hidden) {
  db_.ausfuehren(
      "INSERT INTO Playlists (name, position, hidden, date_created, date_modified) "
      "VALUES (?, (SELECT COALESCE(MAX(position), 0) + 1 FROM Playlists), ?, "
      "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
      {std::string(name), std::int64_t{hidden}});
  return sqlite3_last_insert_rowid(db_.roh());
}

// Appends a track to a playlist and returns the row's id. The same track may be added repeatedly.
// The time is ignored if the Aufbau has no column for it.
std::int64_t MixxxSchreiber::eintrag(std::int64_t playlist, std::int64_t track,
                                     std::optional<std::string> zeit) {
  // A playlist written by an earlier writer goes on after its last entry.
  if (!naechste_position_.count(playlist)) {
    // The map holds the last position used. It is read from the table once per playlist, so rows
    // added later by another writer are not noticed.
    auto st =
        db_.prepare("SELECT coalesce(max(position), 0) FROM PlaylistTracks WHERE playlist_id = ?");
    st.bind(1, playlist);
    st.step();
    naechste_position_[playlist] = st.ganz(0).value_or(0);
  }
  eintrag_.reset();
  // The increment comes before the binding: with a stored maximum of 3 the next entries get 4 and
  // 5, and an empty playlist starts at 1.
  eintrag_.bind(1, playlist).bind(2, track).bind(3, ++naechste_position_[playlist]);
  if (aufbau_.pl_datetime_added) eintrag_.bind_opt(4, zeit);
  eintrag_.step();
  return sqlite3_last_insert_rowid(db_.roh());
}

// Crate names are UNIQUE in the table, unlike playlist names.
std::int64_t MixxxSchreiber::kiste(std::string_view name) {
  db_.ausfuehren("INSERT INTO crates (name) VALUES (?)", {std::string(name)});
  return sqlite3_last_insert_rowid(db_.roh());
}

// The pair of crate and track is UNIQUE, so a crate holds a track at most once.
void MixxxSchreiber::kiste_track(std::int64_t kiste, std::int64_t track) {
  db_.ausfuehren("INSERT INTO crate_tracks (crate_id, track_id) VALUES (?, ?)", {kiste, track});
}

}  // namespace kelvo::mixxx::test
