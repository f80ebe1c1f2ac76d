/*
 * Maps each Tabelle value to its SQL name and its CREATE statement through two parallel switches,
 * and lists the values for callers that walk over all tables. lege_an hands the statement to the
 * connection; as an existing table is skipped, it can run before every write without touching
 * rows. A new table needs an entry in the enum, both switches and the list, since none is derived
 * from another. A changed column list reaches only databases that lack the table.
 */
#include "store/schema.h"

#include "store/db.h"

namespace kelvo::store {

// Callers splice this text into SQL, where a table name cannot be a bound parameter, so it must
// match the name inside ddl exactly. The view points at a string literal and stays valid for the
// whole run.
std::string_view name(Tabelle t) {
  switch (t) {
    case Tabelle::dj_track_features:
      return "dj_track_features";
    case Tabelle::online_info:
      return "online_info";
    case Tabelle::online_funde:
      return "online_funde";
    case Tabelle::online_cache:
      return "online_cache";
    case Tabelle::track_tags:
      return "track_tags";
    case Tabelle::vorlagen:
      return "vorlagen";
    case Tabelle::track_energie:
      return "track_energie";
    case Tabelle::track_anlass:
      return "track_anlass";
    case Tabelle::play:
      return "play";
    case Tabelle::event_link:
      return "event_link";
    case Tabelle::event_kontext:
      return "event_kontext";
  }
  // Reached only by a value outside the enumerators. Without a default case, a compiler that warns
  // about unhandled enumerators can report one forgotten above.
  return "";
}

std::string_view ddl(Tabelle t) {
  switch (t) {
    case Tabelle::dj_track_features:
      return "CREATE TABLE IF NOT EXISTS dj_track_features (nkey TEXT PRIMARY KEY, bpm REAL, "
             "keyidx INTEGER, artist TEXT, title TEXT, genre TEXT, familie TEXT, grp TEXT)";
    case Tabelle::online_info:
      return "CREATE TABLE IF NOT EXISTS online_info (nkey TEXT PRIMARY KEY, artist TEXT, "
             "title TEXT, hoerer INTEGER, abspielungen INTEGER, jahr INTEGER, jahr_quelle TEXT, "
             "genre_online TEXT, tags TEXT, key_camelot TEXT, bpm INTEGER, energie REAL, "
             "quelle TEXT, geholt_am TEXT)";
    case Tabelle::online_funde:
      // An insert that leaves out anzahl starts the count at 1.
      return "CREATE TABLE IF NOT EXISTS online_funde (nkey TEXT PRIMARY KEY, artist TEXT, "
             "title TEXT, bpm INTEGER, jahr INTEGER, hit TEXT, hoerer INTEGER, genre TEXT, "
             "vorhanden INTEGER, zuletzt TEXT, anzahl INTEGER DEFAULT 1)";
    case Tabelle::online_cache:
      return "CREATE TABLE IF NOT EXISTS online_cache (nkey TEXT PRIMARY KEY, roh TEXT, "
             "geholt_am TEXT)";
    case Tabelle::track_tags:
      return "CREATE TABLE IF NOT EXISTS track_tags (nkey TEXT PRIMARY KEY, artist TEXT, "
             "title TEXT, regionen TEXT, phasen TEXT, stimmungen TEXT, anlaesse TEXT, "
             "playlists INTEGER, quellen TEXT, stand TEXT)";
    case Tabelle::vorlagen:
      return "CREATE TABLE IF NOT EXISTS vorlagen (playlist_uuid TEXT PRIMARY KEY, name TEXT, "
             "regionen TEXT, phasen TEXT, stimmungen TEXT, anlaesse TEXT, stand TEXT)";
    case Tabelle::track_energie:
      return "CREATE TABLE IF NOT EXISTS track_energie (nkey TEXT PRIMARY KEY, roh REAL, "
             "stufe INTEGER, quelle TEXT, stand TEXT)";
    case Tabelle::track_anlass:
      // The counters default to 0, so an insert may name just some of them; phase and phase_name
      // then stay NULL.
      return "CREATE TABLE IF NOT EXISTS track_anlass (nkey TEXT PRIMARY KEY, "
             "hochzeit INTEGER DEFAULT 0, geburtstag INTEGER DEFAULT 0, club INTEGER DEFAULT 0, "
             "firma INTEGER DEFAULT 0, sonstige INTEGER DEFAULT 0, gesamt INTEGER DEFAULT 0, "
             "phase REAL, phase_name TEXT)";
    case Tabelle::play:
      // No key here: one session spans many rows, and the table itself does not refuse a repeated
      // position.
      return "CREATE TABLE IF NOT EXISTS play (session_uuid TEXT, position INTEGER, "
             "artist TEXT, title TEXT, played_at TEXT)";
    case Tabelle::event_link:
      return "CREATE TABLE IF NOT EXISTS event_link (session_uuid TEXT PRIMARY KEY, "
             "event_nr INTEGER, occasion TEXT, kunde TEXT, track_count INTEGER)";
    case Tabelle::event_kontext:
      return "CREATE TABLE IF NOT EXISTS event_kontext (event_id INTEGER PRIMARY KEY, "
             "datum TEXT, occasion TEXT, kunde TEXT, ort TEXT, kontakt TEXT, gaeste INTEGER, "
             "ankunft TEXT, plan_json TEXT, geladen_am TEXT)";
  }
  return "";
}

const std::vector<Tabelle>& alle_tabellen() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Tabelle> alle = {
      Tabelle::dj_track_features, Tabelle::online_info,   Tabelle::online_funde,
      Tabelle::online_cache,      Tabelle::track_tags,    Tabelle::vorlagen,
      Tabelle::track_energie,     Tabelle::track_anlass,  Tabelle::play,
      Tabelle::event_link,        Tabelle::event_kontext,
  };
  return alle;
}

// Needs a writable connection. Inside an open transaction the creation is undone with it, as
// SQLite's DDL is transactional.
void lege_an(Db& db, Tabelle t) { db.exec(ddl(t)); }

}  // namespace kelvo::store
