// The back office's storage: one small interface, two engines with the same
// behaviour — SQLite (one file, the default) and PostgreSQL (a shared
// deployment that several server processes use at once).
//
// The server keeps no state between requests: accounts, tokens, failed
// logins, sessions, the collective memory and the bundles all live here.
// Every method is one transaction. A database that cannot be reached (or a
// file that cannot be written) raises SpeicherWeg; the server answers 503.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/db.h"

namespace kelvo::verdano {

// The database is not reachable or refuses to write; nothing was stored.
struct SpeicherWeg : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// An account of that name exists already.
struct KontoGibtEs : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Seconds since the epoch (UTC); the callers pass the time in, so tests and
// the throttle agree on it.
using Sekunden = std::int64_t;

struct Anmeldedaten {
  std::int64_t id = 0;
  std::string anzeige;
  std::string hash;  // Argon2id string of crypto_pwhash_str
  bool gesperrt = false;
};

struct Konto {
  std::int64_t id = 0;
  std::string name, anzeige;
  bool gesperrt = false;
  Sekunden angelegt = 0;
  std::int64_t tokens = 0;          // valid tokens
  std::optional<Sekunden> zuletzt;  // newest use of any token
  std::int64_t sessions = 0, titel = 0;
};

struct Titel {
  std::int64_t position = 0;
  std::optional<std::string> played_at;
  std::string artist, title;
  std::optional<double> bpm;
  std::optional<std::string> tonart;
  std::optional<std::int64_t> energie;
};

struct Sitzung {
  std::string source, source_uuid;
  std::optional<std::string> started_at, ended_at;
  std::vector<Titel> titel;  // in position order
};

struct UploadStand {
  std::int64_t neu = 0, schon = 0, titel = 0;   // of this upload
  std::int64_t sessions = 0, titel_gesamt = 0;  // the DJ's totals afterwards
};

struct Uebergang {
  std::string von, nach;  // display keys
  std::int64_t n = 0;     // how often all DJs made it
  bool operator==(const Uebergang&) const = default;
};

// One result row: every column as text (numbers in decimal), none for NULL.
using Zeile = std::vector<std::optional<std::string>>;

// Statements inside a transaction of either engine, for the parts written
// once for both (bookings, web sessions): parameters are written $1, $2, …
// and always bound, never spliced into the text.
class Sql {
 public:
  virtual ~Sql() = default;
  virtual std::vector<Zeile> abfrage(const std::string& sql,
                                     const std::vector<store::Wert>& p = {}) = 0;
  // The number of rows the statement changed.
  virtual std::int64_t aendere(const std::string& sql, const std::vector<store::Wert>& p = {}) = 0;
};

class Speicher {
 public:
  virtual ~Speicher() = default;

  // Brings the schema to the newest version (versioned migrations, each in
  // one transaction). Called once at start by every program.
  virtual void migriere() = 0;
  // Whether the database answers (health route).
  virtual bool erreichbar() = 0;
  // "sqlite" or "postgresql".
  virtual std::string art() const = 0;

  // Accounts (operator commands).
  virtual std::int64_t dj_anlegen(const std::string& name, const std::string& anzeige,
                                  const std::string& hash, Sekunden jetzt) = 0;
  virtual bool passwort_setzen(const std::string& name, const std::string& hash) = 0;
  virtual bool sperren(const std::string& name, bool gesperrt) = 0;
  virtual std::vector<Konto> konten() = 0;
  // Removes every token of the DJ; the number removed, none for an unknown name.
  virtual std::optional<std::int64_t> tokens_widerrufen(const std::string& name) = 0;

  // Login.
  virtual std::optional<Anmeldedaten> anmeldedaten(const std::string& name) = 0;
  virtual void token_anlegen(std::int64_t dj, const std::string& digest, Sekunden jetzt) = 0;
  // The DJ of a token digest when the token is valid and the account not
  // locked; records the use (at most once a minute per token).
  virtual std::optional<std::int64_t> dj_zum_token(const std::string& digest, Sekunden jetzt) = 0;
  // Failed logins under each key (account, client address) since `seit`.
  virtual std::int64_t fehlversuche(const std::string& schluessel, Sekunden seit) = 0;
  // Records one failed login under each key; drops records older than `alt`.
  virtual void fehlversuch(const std::vector<std::string>& schluessel, Sekunden jetzt,
                           Sekunden alt) = 0;

  // Stores the sessions the DJ does not have yet, whole, and adds their
  // transitions to the collective memory, in one transaction. A session the
  // DJ has (same source and source_uuid) counts as `schon`, also when another
  // upload stores it at the same moment.
  virtual UploadStand hochladen(std::int64_t dj, const std::vector<Sitzung>& sitzungen,
                                Sekunden jetzt) = 0;
  // The transitions made by at least `mindest_djs` different DJs, the `hoechstens`
  // most frequent (equal counts: by von, nach).
  virtual std::vector<Uebergang> gemeinsam(std::int64_t mindest_djs, std::int64_t hoechstens) = 0;

  // Logic bundles: the newest published one is served.
  virtual void bundle_ablegen(const std::string& version, const std::string& daten,
                              Sekunden jetzt) = 0;
  virtual std::optional<std::string> bundle_version() = 0;
  virtual std::optional<std::string> bundle_daten() = 0;

  // Runs `f` in one writing transaction. SQLite takes the write lock first;
  // PostgreSQL runs it again on a deadlock or serialization failure, so `f`
  // must have no effect outside the database. An exception rolls back.
  virtual void sql_transaktion(const std::function<void(Sql&)>& f) = 0;

  // Consistency findings for the operator (empty when all is well): sessions
  // whose stored titles differ from their count, transition totals that
  // differ from the per-DJ rows.
  virtual std::vector<std::string> pruefen() = 0;
  // Size of the database in bytes.
  virtual std::int64_t groesse() = 0;
};

struct SpeicherOptionen {
  int pool = 8;          // PostgreSQL connections at most
  int warte_ms = 10000;  // wait for a free connection / SQLite's busy time-out
};

// The engine for a database setting: "postgresql://…" or "postgres://…" (a
// libpq connection URI) opens PostgreSQL, anything else is the path of an
// SQLite file (created by migriere, never by the other calls).
std::unique_ptr<Speicher> oeffne_speicher(const std::string& datenbank,
                                          const SpeicherOptionen& o = {});

// The transitions of one session: consecutive titles by position, as display
// keys; a title followed by itself is no transition.
std::vector<std::pair<std::string, std::string>> uebergaenge_von(const Sitzung& s);

// For the engines: transitions counted per (von, nach), in key order — the
// order in which both engines lock the shared rows, so two uploads never
// wait for each other crosswise.
using Paare = std::map<std::pair<std::string, std::string>, std::int64_t>;
void zaehle_uebergaenge(const Sitzung& s, Paare& paare);

// Statements both engines run as they stand (no parameters): every account
// with its counts; sessions whose stored titles differ from their count (id,
// count, stored); transitions whose totals differ from the per-DJ rows (von,
// nach). And the operator's lines for the last two.
extern const char* const SQL_KONTEN;
extern const char* const SQL_SESSIONS_UNVOLLSTAENDIG;
extern const char* const SQL_SUMMEN_FALSCH;
std::string befund_session(const std::string& id, const std::string& gemeldet,
                           const std::string& gespeichert);
std::string befund_uebergang(const std::string& von, const std::string& nach);

std::unique_ptr<Speicher> oeffne_sqlite(const std::string& pfad, const SpeicherOptionen& o);
std::unique_ptr<Speicher> oeffne_postgres(const std::string& uri, const SpeicherOptionen& o);

}  // namespace kelvo::verdano
