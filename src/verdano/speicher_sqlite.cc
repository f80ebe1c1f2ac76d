// The SQLite engine: one file in WAL mode, a connection per call with a busy
// time-out, every write under BEGIN IMMEDIATE so writers queue instead of
// failing half way. synchronous=NORMAL: a crash of the process loses
// nothing committed; a power cut may lose the newest uploads, which the app
// sends again with its next upload (it always sends the whole history).
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "store/db.h"
#include "verdano/speicher.h"

namespace fs = std::filesystem;

namespace kelvo::verdano {
namespace {

using store::Db;
using store::DbFehler;
using store::Stmt;

// Versioned schema: entry i brings the database from version i to i+1.
const std::vector<const char*> MIGRATIONEN = {
    R"SQL(
CREATE TABLE dj (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  anzeige TEXT NOT NULL,
  passwort_hash TEXT NOT NULL,
  gesperrt INTEGER NOT NULL DEFAULT 0,
  angelegt INTEGER NOT NULL);
CREATE TABLE token (
  digest TEXT PRIMARY KEY,
  dj_id INTEGER NOT NULL REFERENCES dj(id),
  angelegt INTEGER NOT NULL,
  zuletzt INTEGER);
CREATE INDEX token_dj ON token (dj_id);
CREATE TABLE fehlversuch (schluessel TEXT NOT NULL, zeit INTEGER NOT NULL);
CREATE INDEX fehlversuch_schluessel ON fehlversuch (schluessel, zeit);
CREATE INDEX fehlversuch_zeit ON fehlversuch (zeit);
CREATE TABLE sitzung (
  id INTEGER PRIMARY KEY,
  dj_id INTEGER NOT NULL REFERENCES dj(id),
  source TEXT NOT NULL,
  source_uuid TEXT NOT NULL,
  started_at TEXT,
  ended_at TEXT,
  titel INTEGER NOT NULL,
  hochgeladen INTEGER NOT NULL,
  UNIQUE (dj_id, source, source_uuid));
CREATE TABLE play (
  sitzung_id INTEGER NOT NULL REFERENCES sitzung(id),
  nr INTEGER NOT NULL,
  dj_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  played_at TEXT,
  artist TEXT NOT NULL,
  title TEXT NOT NULL,
  bpm REAL,
  tonart TEXT,
  energie INTEGER,
  PRIMARY KEY (sitzung_id, nr)) WITHOUT ROWID;
CREATE TABLE uebergang_dj (
  von TEXT NOT NULL, nach TEXT NOT NULL, dj_id INTEGER NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (von, nach, dj_id)) WITHOUT ROWID;
CREATE TABLE uebergang (
  von TEXT NOT NULL, nach TEXT NOT NULL, n INTEGER NOT NULL, djs INTEGER NOT NULL,
  PRIMARY KEY (von, nach)) WITHOUT ROWID;
CREATE INDEX uebergang_haeufig ON uebergang (n DESC, von, nach);
CREATE TABLE bundle (
  id INTEGER PRIMARY KEY,
  version TEXT NOT NULL,
  daten BLOB NOT NULL,
  veroeffentlicht INTEGER NOT NULL);
)SQL",
    // Bookings, their customer links and wishes, web sessions, and the link
    // of an uploaded session to a booking.
    R"SQL(
CREATE TABLE buchung (
  id INTEGER PRIMARY KEY,
  dj_id INTEGER NOT NULL REFERENCES dj(id),
  datum TEXT NOT NULL,
  occasion TEXT NOT NULL,
  kunde TEXT NOT NULL,
  ort TEXT NOT NULL,
  kontakt TEXT NOT NULL,
  gaeste INTEGER,
  ankunft TEXT NOT NULL,
  plan_json TEXT NOT NULL,
  version INTEGER NOT NULL,
  angelegt INTEGER NOT NULL,
  geaendert INTEGER NOT NULL);
CREATE INDEX buchung_dj ON buchung (dj_id, datum);
CREATE TABLE kundenlink (
  id INTEGER PRIMARY KEY,
  buchung_id INTEGER NOT NULL REFERENCES buchung(id),
  digest TEXT NOT NULL UNIQUE,
  angelegt INTEGER NOT NULL,
  ablauf INTEGER NOT NULL,
  widerrufen INTEGER NOT NULL DEFAULT 0);
CREATE INDEX kundenlink_buchung ON kundenlink (buchung_id);
CREATE TABLE wunsch (
  id INTEGER PRIMARY KEY,
  buchung_id INTEGER NOT NULL REFERENCES buchung(id),
  link_id INTEGER NOT NULL,
  art TEXT NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL,
  url TEXT NOT NULL,
  eingegangen INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0);
CREATE INDEX wunsch_buchung ON wunsch (buchung_id, status);
CREATE INDEX wunsch_link ON wunsch (link_id, eingegangen);
CREATE TABLE web_sitzung (
  digest TEXT PRIMARY KEY,
  dj_id INTEGER NOT NULL REFERENCES dj(id),
  csrf TEXT NOT NULL,
  angelegt INTEGER NOT NULL,
  ablauf INTEGER NOT NULL);
CREATE INDEX web_sitzung_ablauf ON web_sitzung (ablauf);
ALTER TABLE sitzung ADD COLUMN buchung_id INTEGER;
ALTER TABLE sitzung ADD COLUMN von_hand INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sitzung ADD COLUMN zeit INTEGER;
CREATE INDEX sitzung_buchung ON sitzung (buchung_id);
)SQL",
};

// "$1" … as SQLite's numbered parameters "?1" ….
std::string nummeriert(const std::string& sql) {
  // Only a dollar sign directly before a digit changes: "id = $12" becomes "id = ?12", while a
  // lone "$" or "$x" stays as it is. Each replacement swaps one character for another, so the
  // reserved size is exact.
  std::string out;
  out.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')
      out += '?';
    else
      out += sql[i];
  }
  return out;
}

// Lends an already open connection to callers that write their SQL with "$1" parameters. It
// neither opens nor commits anything; sql_transaktion does that around it.
class SqliteSql final : public Sql {
 public:
  explicit SqliteSql(Db& db) : db_(db) {}
  std::vector<Zeile> abfrage(const std::string& sql, const std::vector<store::Wert>& p) override {
    auto st = db_.prepare(nummeriert(sql));
    st.bind_alle(p);
    std::vector<Zeile> out;
    while (st.step()) {
      // Each column is read through text(), so numbers reach the caller as text too. The row is
      // filled completely before the next step(), which moves the statement on.
      Zeile z(static_cast<std::size_t>(st.spalten()));
      for (int i = 0; i < st.spalten(); ++i) z[static_cast<std::size_t>(i)] = st.text(i);
      out.push_back(std::move(z));
    }
    return out;
  }
  // Returns the affected row count that ausfuehren reports, the same count passwort_setzen
  // compares with 1.
  std::int64_t aendere(const std::string& sql, const std::vector<store::Wert>& p) override {
    return db_.ausfuehren(nummeriert(sql), p);
  }

 private:
  // Borrowed, not owned: the object must not outlive the connection it was built on.
  Db& db_;
};

// Between calls only the path and the options are kept. The methods that run SQL go through lese
// or schreibe, except migriere and erreichbar, which use schuetze directly; groesse looks at the
// files without opening the database.
class SqliteSpeicher final : public Speicher {
 public:
  SqliteSpeicher(std::string pfad, SpeicherOptionen o) : pfad_(std::move(pfad)), o_(o) {}

  // Opens the existing file read-write; never creates it, so a database
  // that went away answers as unreachable instead of starting empty.
  Db oeffne() {
    Db db = Db::oeffne_uri(store::datei_uri(pfad_, ""), SQLITE_OPEN_READWRITE, o_.warte_ms);
    // This setting belongs to the connection and not to the file, so it has to be repeated on
    // every open. WAL mode, by contrast, is stored in the file and is set once in migriere.
    db.exec("PRAGMA synchronous=NORMAL");
    return db;
  }

  // Translates the SQLite layer's DbFehler into SpeicherWeg, so callers of the interface need not
  // know the engine. Exceptions of other types pass through unchanged.
  template <class F>
  auto schuetze(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const DbFehler& e) {
      throw SpeicherWeg(e.what());
    }
  }

  // Runs f on a fresh connection without an explicit transaction. The connection closes when f
  // returns, so f must hand back finished values and never a statement or a view into a row.
  template <class F>
  auto lese(F&& f) {
    return schuetze([&] {
      Db db = oeffne();
      return f(db);
    });
  }

  // Runs f inside one write transaction: its return commits, any exception undoes everything. The
  // result is held in a variable until COMMIT is through, so f cannot return void; lambdas with
  // nothing to report return 0. Statements local to f are finalised before the COMMIT.
  template <class F>
  auto schreibe(F&& f) {
    return schuetze([&] {
      Db db = oeffne();
      db.exec("BEGIN IMMEDIATE");
      try {
        // A failing COMMIT lands in the same handler as a failing f, so the caller gets a result
        // only for data that was committed.
        auto r = f(db);
        db.exec("COMMIT");
        return r;
      } catch (...) {
        try {
          db.exec("ROLLBACK");
        } catch (const DbFehler&) {
          // The connection closes below, which rolls back as well.
        }
        // Rethrows the original error even if ROLLBACK failed too, so the caller learns the cause
        // and not the follow-up.
        throw;
      }
    });
  }

  std::string art() const override { return "sqlite"; }

  // The one place that may create the file; the other methods expect it to exist with its tables.
  // The file mode is narrowed to the owner before WAL mode and the tables are set up. A repeated
  // run on a current database changes no tables.
  void migriere() override {
    schuetze([&] {
      Db db = Db::oeffne_uri(store::datei_uri(pfad_, ""),
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, o_.warte_ms);
      ::chmod(pfad_.c_str(), 0600);
      db.exec("PRAGMA journal_mode=WAL");
      db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      // One transaction per schema step, so a failure in a later step keeps the earlier ones. A
      // new file runs entry 0 and records 1, runs entry 1 and records 2, then finds 2 >= 2 and
      // stops.
      for (;;) {
        db.exec("BEGIN IMMEDIATE");
        try {
          // Read under the write lock: if two processes start together, the second waits and then
          // sees the version the first has recorded, instead of running the same step twice. On an
          // empty table max() gives NULL, which counts as version 0.
          auto st = db.prepare("SELECT max(version) FROM schema_version");
          st.step();
          const std::size_t v = static_cast<std::size_t>(st.ganz(0).value_or(0));
          if (v >= MIGRATIONEN.size()) {
            db.exec("COMMIT");
            return;
          }
          // The tables and the version row commit together. Entries that have already run are
          // skipped by number, so a schema change must be appended as a new entry; editing an old
          // one would not reach existing databases.
          db.exec(MIGRATIONEN[v]);
          db.ausfuehren("INSERT INTO schema_version (version) VALUES (?)",
                        {static_cast<std::int64_t>(v + 1)});
          db.exec("COMMIT");
        } catch (...) {
          db.exec("ROLLBACK");
          throw;
        }
      }
    });
  }

  bool erreichbar() override {
    try {
      return schuetze([&] {
        Db db = oeffne();
        // Queries a real table because SQLite can open a file without reading its contents.
        // count(*) yields a row even for an empty table, so step() is true whenever the query
        // works.
        auto st = db.prepare("SELECT count(*) FROM schema_version");
        return st.step();
      });
    } catch (const SpeicherWeg&) {
      return false;
    }
  }

  std::int64_t dj_anlegen(const std::string& name, const std::string& anzeige,
                          const std::string& hash, Sekunden jetzt) override {
    return schreibe([&](Db& db) -> std::int64_t {
      // The check and the insert share one write transaction, so no other writer can take the name
      // in between. The exception thrown here also rolls the transaction back.
      auto st = db.prepare("SELECT 1 FROM dj WHERE name = ?");
      st.bind(1, name);
      if (st.step()) throw KontoGibtEs("Den DJ " + name + " gibt es schon.");
      db.ausfuehren(
          "INSERT INTO dj (name, anzeige, passwort_hash, gesperrt, angelegt) VALUES (?, ?, ?, 0, "
          "?)",
          {name, anzeige, hash, jetzt});
      return sqlite3_last_insert_rowid(db.roh());
    });
  }

  bool passwort_setzen(const std::string& name, const std::string& hash) override {
    return schreibe([&](Db& db) {
      // SQLite counts matched rows even if the new value equals the old one. As name is unique,
      // the count is 0 or 1, and 0 means there is no such account.
      if (db.ausfuehren("UPDATE dj SET passwort_hash = ? WHERE name = ?", {hash, name}) != 1)
        return false;
      // A new password ends every browser session of the account.
      db.ausfuehren("DELETE FROM web_sitzung WHERE dj_id = (SELECT id FROM dj WHERE name = ?)",
                    {name});
      return true;
    });
  }

  // Only sets the flag and leaves tokens in place. dj_zum_token refuses them while the flag is
  // set, and they work again once it is cleared.
  bool sperren(const std::string& name, bool gesperrt) override {
    return schreibe([&](Db& db) {
      return db.ausfuehren("UPDATE dj SET gesperrt = ? WHERE name = ?",
                           {std::int64_t{gesperrt}, name}) == 1;
    });
  }

  std::vector<Konto> konten() override {
    return lese([&](Db& db) {
      std::vector<Konto> out;
      auto st = db.prepare(SQL_KONTEN);
      // The columns are read by position, so the order in SQL_KONTEN must match the fields of
      // Konto. Column 6 is passed on as an optional, so NULL stays distinct from 0; the other
      // numbers fall back to 0.
      while (st.step())
        out.push_back(Konto{*st.ganz(0), st.text_oder_leer(1), st.text_oder_leer(2),
                            st.ganz(3).value_or(0) != 0, st.ganz(4).value_or(0),
                            st.ganz(5).value_or(0), st.ganz(6), st.ganz(7).value_or(0),
                            st.ganz(8).value_or(0)});
      return out;
    });
  }

  // Ends web sessions as well as tokens but counts only the tokens: two sessions and three tokens
  // give 3. An empty result means no such account, while 0 means an account that had no tokens.
  std::optional<std::int64_t> tokens_widerrufen(const std::string& name) override {
    return schreibe([&](Db& db) -> std::optional<std::int64_t> {
      auto st = db.prepare("SELECT id FROM dj WHERE name = ?");
      st.bind(1, name);
      if (!st.step()) return std::nullopt;
      db.ausfuehren("DELETE FROM web_sitzung WHERE dj_id = ?", {*st.ganz(0)});
      return db.ausfuehren("DELETE FROM token WHERE dj_id = ?", {*st.ganz(0)});
    });
  }

  // Locked accounts are returned too, with their flag set, so the caller has to check it; an empty
  // result means only that the name is unknown.
  std::optional<Anmeldedaten> anmeldedaten(const std::string& name) override {
    return lese([&](Db& db) -> std::optional<Anmeldedaten> {
      auto st = db.prepare("SELECT id, anzeige, passwort_hash, gesperrt FROM dj WHERE name = ?");
      st.bind(1, name);
      if (!st.step()) return std::nullopt;
      return Anmeldedaten{*st.ganz(0), st.text_oder_leer(1), st.text_oder_leer(2),
                          st.ganz(3).value_or(0) != 0};
    });
  }

  void token_anlegen(std::int64_t dj, const std::string& digest, Sekunden jetzt) override {
    schreibe([&](Db& db) {
      db.ausfuehren("INSERT INTO token (digest, dj_id, angelegt, zuletzt) VALUES (?, ?, ?, ?)",
                    {digest, dj, jetzt, jetzt});
      return 0;
    });
  }

  std::optional<std::int64_t> dj_zum_token(const std::string& digest, Sekunden jetzt) override {
    // The lookup is a plain read, so it need not queue for the write lock. Unknown tokens and
    // tokens of locked accounts give the same empty result.
    auto treffer = lese([&](Db& db) -> std::optional<std::pair<std::int64_t, Sekunden>> {
      auto st = db.prepare(
          "SELECT t.dj_id, coalesce(t.zuletzt, 0) FROM token t JOIN dj d ON d.id = t.dj_id"
          " WHERE t.digest = ? AND d.gesperrt = 0");
      st.bind(1, digest);
      if (!st.step()) return std::nullopt;
      return std::pair{*st.ganz(0), st.ganz(1).value_or(0)};
    });
    // Limits the writes for a busy token to about one a minute. With jetzt = 1000, a stamp of 940
    // is left alone and one of 939 is renewed. A NULL stamp was read as 0 and is therefore
    // renewed.
    if (treffer && treffer->second < jetzt - 60) {
      schreibe([&](Db& db) {
        return db.ausfuehren("UPDATE token SET zuletzt = ? WHERE digest = ?", {jetzt, digest});
      });
    }
    if (!treffer) return std::nullopt;
    return treffer->first;
  }

  std::int64_t fehlversuche(const std::string& schluessel, Sekunden seit) override {
    return lese([&](Db& db) {
      auto st = db.prepare("SELECT count(*) FROM fehlversuch WHERE schluessel = ? AND zeit >= ?");
      st.bind(1, schluessel).bind(2, seit);
      st.step();
      return st.ganz(0).value_or(0);
    });
  }

  // Stores one row per key, so a single failed attempt can count under several keys. Rows older
  // than alt are deleted first; alt must not lie after the seit that callers pass to fehlversuche,
  // or that count would miss rows.
  void fehlversuch(const std::vector<std::string>& schluessel, Sekunden jetzt,
                   Sekunden alt) override {
    schreibe([&](Db& db) {
      db.ausfuehren("DELETE FROM fehlversuch WHERE zeit < ?", {alt});
      auto st = db.prepare("INSERT INTO fehlversuch (schluessel, zeit) VALUES (?, ?)");
      for (const auto& s : schluessel) {
        // The prepared statement is reused, and it must be reset before new values can be bound.
        st.reset();
        st.bind(1, s).bind(2, jetzt);
        st.step();
      }
      return 0;
    });
  }

  // Takes in a whole history at once: new sessions are stored with their titles, known ones are
  // only counted. Transitions are gathered over all new sessions and then added to the per-DJ and
  // the overall table. It is one transaction, so the sums cannot drift from the sessions if
  // something fails midway.
  UploadStand hochladen(std::int64_t dj, const std::vector<Sitzung>& sitzungen,
                        Sekunden jetzt) override {
    return schreibe([&](Db& db) {
      UploadStand u;
      Paare paare;
      auto neu = db.prepare(
          "INSERT OR IGNORE INTO sitzung (dj_id, source, source_uuid, started_at, ended_at, titel,"
          " hochgeladen) VALUES (?, ?, ?, ?, ?, ?, ?)");
      auto play = db.prepare(
          "INSERT INTO play (sitzung_id, nr, dj_id, position, played_at, artist, title, bpm,"
          " tonart, energie) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      for (const auto& s : sitzungen) {
        neu.reset();
        neu.bind(1, dj).bind(2, s.source).bind(3, s.source_uuid);
        neu.bind_opt(4, s.started_at).bind_opt(5, s.ended_at);
        neu.bind(6, static_cast<std::int64_t>(s.titel.size())).bind(7, jetzt);
        neu.step();
        // No changed row means the insert was ignored, normally because this DJ, source and
        // source_uuid are already stored. Skipping the rest keeps a resent history from counting
        // its transitions twice. Changed titles of a known session are not taken over.
        if (sqlite3_changes(db.roh()) == 0) {
          ++u.schon;
          continue;
        }
        // Valid only after a real insert; after an ignored one it would still give the id of an
        // earlier session.
        const std::int64_t id = sqlite3_last_insert_rowid(db.roh());
        ++u.neu;
        u.titel += static_cast<std::int64_t>(s.titel.size());
        // Own count from 1, because nr is part of the primary key and the uploaded position could
        // repeat.
        std::int64_t nr = 0;
        for (const auto& t : s.titel) {
          play.reset();
          play.bind(1, id).bind(2, ++nr).bind(3, dj).bind(4, t.position);
          play.bind_opt(5, t.played_at).bind(6, t.artist).bind(7, t.title);
          play.bind_opt(8, t.bpm).bind_opt(9, t.tonart).bind_opt(10, t.energie);
          play.step();
        }
        zaehle_uebergaenge(s, paare);
      }
      auto eigen = db.prepare(
          "INSERT OR IGNORE INTO uebergang_dj (von, nach, dj_id, n) VALUES (?, ?, ?, ?)");
      auto eigen_mehr =
          db.prepare("UPDATE uebergang_dj SET n = n + ? WHERE von = ? AND nach = ? AND dj_id = ?");
      auto alle = db.prepare(
          "INSERT INTO uebergang (von, nach, n, djs) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (von, nach) DO UPDATE SET n = n + excluded.n, djs = djs + excluded.djs");
      for (const auto& [paar, n] : paare) {
        eigen.reset();
        eigen.bind(1, paar.first).bind(2, paar.second).bind(3, dj).bind(4, n);
        eigen.step();
        // Must be read before the next write on this connection, which overwrites the count. 1
        // means this DJ had no row for the pair yet, so the DJ is new to it.
        const bool erster = sqlite3_changes(db.roh()) == 1;
        if (!erster) {
          eigen_mehr.reset();
          eigen_mehr.bind(1, n).bind(2, paar.first).bind(3, paar.second).bind(4, dj);
          eigen_mehr.step();
        }
        alle.reset();
        // djs grows only on a DJ's first row for the pair. Say the overall row has n = 5, djs = 2
        // and this upload brings 3: a DJ already counted makes it 8 and 2, a new one 8 and 3.
        alle.bind(1, paar.first).bind(2, paar.second).bind(3, n).bind(4, std::int64_t{erster});
        alle.step();
      }
      // Runs in the same transaction after the inserts, so the totals include this upload. sum()
      // over no rows is NULL, hence the coalesce.
      auto stand =
          db.prepare("SELECT count(*), coalesce(sum(titel), 0) FROM sitzung WHERE dj_id = ?");
      stand.bind(1, dj);
      stand.step();
      u.sessions = stand.ganz(0).value_or(0);
      u.titel_gesamt = stand.ganz(1).value_or(0);
      return u;
    });
  }

  std::vector<Uebergang> gemeinsam(std::int64_t mindest_djs, std::int64_t hoechstens) override {
    return lese([&](Db& db) {
      std::vector<Uebergang> out;
      // von and nach break ties in n, so the cut at LIMIT is the same each time for the same data.
      // The order matches the index uebergang_haeufig, which lets SQLite stop early instead of
      // sorting the table.
      auto st = db.prepare(
          "SELECT von, nach, n FROM uebergang WHERE djs >= ? ORDER BY n DESC, von, nach LIMIT ?");
      st.bind(1, mindest_djs).bind(2, hoechstens);
      while (st.step()) out.push_back({st.text_oder_leer(0), st.text_oder_leer(1), *st.ganz(2)});
      return out;
    });
  }

  // Adds a row and leaves older bundles in place; the two readers below take the one with the
  // highest id, whatever its version text says.
  void bundle_ablegen(const std::string& version, const std::string& daten,
                      Sekunden jetzt) override {
    schreibe([&](Db& db) {
      auto st = db.prepare("INSERT INTO bundle (version, daten, veroeffentlicht) VALUES (?, ?, ?)");
      st.bind(1, version);
      // Bound with an explicit length, so zero bytes in the data survive. SQLITE_TRANSIENT makes
      // SQLite take its own copy.
      sqlite3_bind_blob64(st.roh(), 2, daten.data(), daten.size(), SQLITE_TRANSIENT);
      st.bind(3, jetzt);
      st.step();
      return 0;
    });
  }

  std::optional<std::string> bundle_version() override {
    return lese([&](Db& db) -> std::optional<std::string> {
      auto st = db.prepare("SELECT version FROM bundle ORDER BY id DESC LIMIT 1");
      if (!st.step()) return std::nullopt;
      return st.text(0);
    });
  }

  std::optional<std::string> bundle_daten() override {
    return lese([&](Db& db) -> std::optional<std::string> {
      auto st = db.prepare("SELECT daten FROM bundle ORDER BY id DESC LIMIT 1");
      if (!st.step()) return std::nullopt;
      // Builds a string of its own, since the statement's memory is gone once the connection
      // closes.
      return std::string(st.blob(0));
    });
  }

  // Everything f does through the Sql object commits or rolls back together. The object is valid
  // only during the call. f must not call a writing method of this store: that would open a second
  // connection and wait for the lock this one holds until the time-out.
  void sql_transaktion(const std::function<void(Sql&)>& f) override {
    schreibe([&](Db& db) {
      SqliteSql sql(db);
      f(sql);
      return 0;
    });
  }

  // Returns one text per finding, incomplete sessions first and then wrong transition sums; an
  // empty list means neither query found anything.
  std::vector<std::string> pruefen() override {
    return lese([&](Db& db) {
      std::vector<std::string> out;
      auto st = db.prepare(SQL_SESSIONS_UNVOLLSTAENDIG);
      while (st.step())
        out.push_back(
            befund_session(st.text_oder_leer(0), st.text_oder_leer(1), st.text_oder_leer(2)));
      auto ue = db.prepare(SQL_SUMMEN_FALSCH);
      while (ue.step()) out.push_back(befund_uebergang(ue.text_oder_leer(0), ue.text_oder_leer(1)));
      return out;
    });
  }

  // Counts the WAL file as well, because recent commits can sit there before they reach the main
  // file. A file that is missing or cannot be read adds 0 instead of failing.
  std::int64_t groesse() override {
    std::error_code ec;
    std::int64_t n = 0;
    for (const char* endung : {"", "-wal"}) {
      auto g = fs::file_size(pfad_ + endung, ec);
      if (!ec) n += static_cast<std::int64_t>(g);
    }
    return n;
  }

 private:
  // Also the base for the name of the WAL file in groesse.
  std::string pfad_;
  SpeicherOptionen o_;
};

}  // namespace

// Opens nothing yet, so a wrong path shows up only at the first call. For a new database migriere
// has to run before the other methods.
std::unique_ptr<Speicher> oeffne_sqlite(const std::string& pfad, const SpeicherOptionen& o) {
  return std::make_unique<SqliteSpeicher>(pfad, o);
}

}  // namespace kelvo::verdano
