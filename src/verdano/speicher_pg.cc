// The PostgreSQL engine (libpq): a bounded pool of connections, every method
// one transaction, values only as parameters. Several server processes may
// share one database: races between them are settled by the database
// (unique keys with ON CONFLICT, row locks taken in key order); a deadlock or
// serialization failure is retried.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "verdano/speicher.h"

namespace kelvo::verdano {
namespace {

// Versioned schema: entry i brings the database from version i to i+1.
// Texts that are compared and ordered use the "C" collation, so the order is
// the bytes' order, as in SQLite, whatever the database's locale.
const std::vector<const char*> MIGRATIONEN = {
    R"SQL(
CREATE TABLE dj (
  id BIGSERIAL PRIMARY KEY,
  name TEXT COLLATE "C" NOT NULL UNIQUE,
  anzeige TEXT NOT NULL,
  passwort_hash TEXT NOT NULL,
  gesperrt BOOLEAN NOT NULL DEFAULT false,
  angelegt BIGINT NOT NULL);
CREATE TABLE token (
  digest TEXT COLLATE "C" PRIMARY KEY,
  dj_id BIGINT NOT NULL REFERENCES dj(id),
  angelegt BIGINT NOT NULL,
  zuletzt BIGINT);
CREATE INDEX token_dj ON token (dj_id);
CREATE TABLE fehlversuch (schluessel TEXT COLLATE "C" NOT NULL, zeit BIGINT NOT NULL);
CREATE INDEX fehlversuch_schluessel ON fehlversuch (schluessel, zeit);
CREATE INDEX fehlversuch_zeit ON fehlversuch (zeit);
CREATE TABLE sitzung (
  id BIGSERIAL PRIMARY KEY,
  dj_id BIGINT NOT NULL REFERENCES dj(id),
  source TEXT COLLATE "C" NOT NULL,
  source_uuid TEXT COLLATE "C" NOT NULL,
  started_at TEXT,
  ended_at TEXT,
  titel INTEGER NOT NULL,
  hochgeladen BIGINT NOT NULL,
  UNIQUE (dj_id, source, source_uuid));
CREATE TABLE play (
  sitzung_id BIGINT NOT NULL REFERENCES sitzung(id),
  nr INTEGER NOT NULL,
  dj_id BIGINT NOT NULL,
  position BIGINT NOT NULL,
  played_at TEXT,
  artist TEXT NOT NULL,
  title TEXT NOT NULL,
  bpm DOUBLE PRECISION,
  tonart TEXT,
  energie BIGINT,
  PRIMARY KEY (sitzung_id, nr));
CREATE TABLE uebergang_dj (
  von TEXT COLLATE "C" NOT NULL, nach TEXT COLLATE "C" NOT NULL,
  dj_id BIGINT NOT NULL, n BIGINT NOT NULL,
  PRIMARY KEY (von, nach, dj_id));
CREATE TABLE uebergang (
  von TEXT COLLATE "C" NOT NULL, nach TEXT COLLATE "C" NOT NULL,
  n BIGINT NOT NULL, djs BIGINT NOT NULL,
  PRIMARY KEY (von, nach));
CREATE INDEX uebergang_haeufig ON uebergang (n DESC, von, nach) WHERE djs >= 2;
CREATE TABLE bundle (
  id BIGSERIAL PRIMARY KEY,
  version TEXT NOT NULL,
  daten BYTEA NOT NULL,
  veroeffentlicht BIGINT NOT NULL);
)SQL",
    // Bookings, their customer links and wishes, web sessions, and the link
    // of an uploaded session to a booking.
    R"SQL(
CREATE TABLE buchung (
  id BIGSERIAL PRIMARY KEY,
  dj_id BIGINT NOT NULL REFERENCES dj(id),
  datum TEXT COLLATE "C" NOT NULL,
  occasion TEXT NOT NULL,
  kunde TEXT NOT NULL,
  ort TEXT NOT NULL,
  kontakt TEXT NOT NULL,
  gaeste BIGINT,
  ankunft TEXT NOT NULL,
  plan_json TEXT NOT NULL,
  version BIGINT NOT NULL,
  angelegt BIGINT NOT NULL,
  geaendert BIGINT NOT NULL);
CREATE INDEX buchung_dj ON buchung (dj_id, datum);
CREATE TABLE kundenlink (
  id BIGSERIAL PRIMARY KEY,
  buchung_id BIGINT NOT NULL REFERENCES buchung(id),
  digest TEXT COLLATE "C" NOT NULL UNIQUE,
  angelegt BIGINT NOT NULL,
  ablauf BIGINT NOT NULL,
  widerrufen INTEGER NOT NULL DEFAULT 0);
CREATE INDEX kundenlink_buchung ON kundenlink (buchung_id);
CREATE TABLE wunsch (
  id BIGSERIAL PRIMARY KEY,
  buchung_id BIGINT NOT NULL REFERENCES buchung(id),
  link_id BIGINT NOT NULL,
  art TEXT COLLATE "C" NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL,
  url TEXT NOT NULL,
  eingegangen BIGINT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0);
CREATE INDEX wunsch_buchung ON wunsch (buchung_id, status);
CREATE INDEX wunsch_link ON wunsch (link_id, eingegangen);
CREATE TABLE web_sitzung (
  digest TEXT COLLATE "C" PRIMARY KEY,
  dj_id BIGINT NOT NULL REFERENCES dj(id),
  csrf TEXT NOT NULL,
  angelegt BIGINT NOT NULL,
  ablauf BIGINT NOT NULL);
CREATE INDEX web_sitzung_ablauf ON web_sitzung (ablauf);
ALTER TABLE sitzung ADD COLUMN buchung_id BIGINT;
ALTER TABLE sitzung ADD COLUMN von_hand INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sitzung ADD COLUMN zeit BIGINT;
CREATE INDEX sitzung_buchung ON sitzung (buchung_id);
)SQL",
};

// A failed statement: SQLSTATE and message.
struct PgFehler : SpeicherWeg {
  PgFehler(std::string zustand, const std::string& text)
      : SpeicherWeg(text), sqlstate(std::move(zustand)) {}
  std::string sqlstate;
};

using Param = std::optional<std::string>;

class Ergebnis {
 public:
  explicit Ergebnis(PGresult* r) : r_(r) {}
  Ergebnis(Ergebnis&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Ergebnis(const Ergebnis&) = delete;
  Ergebnis& operator=(const Ergebnis&) = delete;
  ~Ergebnis() { PQclear(r_); }
  int zeilen() const { return PQntuples(r_); }
  int spalten() const { return PQnfields(r_); }
  std::int64_t geaendert() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::stoll(n) : 0;
  }
  bool null(int z, int s) const { return PQgetisnull(r_, z, s) != 0; }
  std::string text(int z, int s) const {
    return std::string(PQgetvalue(r_, z, s), static_cast<std::size_t>(PQgetlength(r_, z, s)));
  }
  std::int64_t ganz(int z, int s) const { return null(z, s) ? 0 : std::stoll(text(z, s)); }
  std::optional<std::int64_t> ganz_opt(int z, int s) const {
    if (null(z, s)) return std::nullopt;
    return std::stoll(text(z, s));
  }
  std::optional<std::string> text_opt(int z, int s) const {
    if (null(z, s)) return std::nullopt;
    return text(z, s);
  }

 private:
  PGresult* r_;
};

std::string zahl(std::int64_t v) { return std::to_string(v); }
std::string kommazahl(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
Param opt_zahl(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return zahl(*v);
}
Param opt_kommazahl(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return kommazahl(*v);
}

class Verbindung {
 public:
  explicit Verbindung(PGconn* c) : c_(c) {}

  // Runs one statement with text parameters; `binaer` marks parameters sent
  // as raw bytes, `binaer_ergebnis` asks for raw result bytes.
  Ergebnis los(const std::string& sql, const std::vector<Param>& p = {},
               const std::vector<bool>& binaer = {}, bool binaer_ergebnis = false) {
    std::vector<const char*> werte(p.size());
    std::vector<int> laengen(p.size()), formate(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      werte[i] = p[i] ? p[i]->c_str() : nullptr;
      laengen[i] = p[i] ? static_cast<int>(p[i]->size()) : 0;
      formate[i] = i < binaer.size() && binaer[i] ? 1 : 0;
    }
    // Without parameters the simple protocol, which also runs several
    // statements in one text (the migrations).
    PGresult* r =
        p.empty() && !binaer_ergebnis
            ? PQexec(c_, sql.c_str())
            : PQexecParams(c_, sql.c_str(), static_cast<int>(p.size()), nullptr, werte.data(),
                           laengen.data(), formate.data(), binaer_ergebnis ? 1 : 0);
    Ergebnis e(r);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* zustand = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      std::string text = PQerrorMessage(c_);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      throw PgFehler(zustand ? zustand : "", text.empty() ? "PostgreSQL-Fehler" : text);
    }
    return e;
  }

  bool gut() const { return PQstatus(c_) == CONNECTION_OK; }
  bool in_transaktion() const { return PQtransactionStatus(c_) != PQTRANS_IDLE; }
  PGconn* roh() const { return c_; }

 private:
  PGconn* c_;
};

// At most `groesse` connections; a caller waits up to `warte_ms` for a free
// one. A connection that broke is closed and replaced by a new one on the
// next call, so the engine recovers when the database comes back.
class Pool {
 public:
  Pool(std::string uri, SpeicherOptionen o) : uri_(std::move(uri)), o_(o) {}
  ~Pool() {
    for (PGconn* c : frei_) PQfinish(c);
  }

  class Ausleihe {
   public:
    Ausleihe(Pool& p, PGconn* c) : p_(p), v_(c) {}
    ~Ausleihe() { p_.zurueck(v_.roh()); }
    Ausleihe(const Ausleihe&) = delete;
    Ausleihe& operator=(const Ausleihe&) = delete;
    Verbindung& operator*() { return v_; }
    Verbindung* operator->() { return &v_; }

   private:
    Pool& p_;
    Verbindung v_;
  };

  std::unique_ptr<Ausleihe> nimm() {
    std::unique_lock l(m_);
    if (!cv_.wait_for(l, std::chrono::milliseconds(o_.warte_ms),
                      [&] { return !frei_.empty() || offen_ < o_.pool; }))
      throw SpeicherWeg("keine freie Datenbankverbindung");
    if (!frei_.empty()) {
      PGconn* c = frei_.back();
      frei_.pop_back();
      return std::make_unique<Ausleihe>(*this, c);
    }
    ++offen_;
    l.unlock();
    const char* schluessel[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const std::string warte = std::to_string(std::max(1, o_.warte_ms / 1000));
    const char* werte[] = {uri_.c_str(), warte.c_str(), "verdano", nullptr};
    PGconn* c = PQconnectdbParams(schluessel, werte, 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
      std::string text = c ? PQerrorMessage(c) : "kein Speicher";
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      PQfinish(c);
      {
        std::lock_guard g(m_);
        --offen_;
      }
      cv_.notify_one();
      throw SpeicherWeg("PostgreSQL nicht erreichbar: " + text);
    }
    // Notices ("relation exists, skipping") are no news for the operator.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return std::make_unique<Ausleihe>(*this, c);
  }

 private:
  void zurueck(PGconn* c) {
    const bool gut = PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE;
    {
      std::lock_guard l(m_);
      if (gut)
        frei_.push_back(c);
      else
        --offen_;
    }
    if (!gut) PQfinish(c);
    cv_.notify_one();
  }

  std::string uri_;
  SpeicherOptionen o_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<PGconn*> frei_;
  int offen_ = 0;
};

// "INSERT ... VALUES ($1, …), (…)" for `zeilen` rows of `spalten` values.
std::string werte_liste(std::size_t zeilen, std::size_t spalten) {
  std::string s;
  std::size_t n = 0;
  for (std::size_t z = 0; z < zeilen; ++z) {
    s += z ? ",(" : "(";
    for (std::size_t sp = 0; sp < spalten; ++sp) {
      if (sp) s += ',';
      s += '$' + std::to_string(++n);
    }
    s += ')';
  }
  return s;
}

// A PostgreSQL array literal of texts: every element in double quotes with
// its quotes and backslashes escaped, NULL for a missing value.
std::string feld(const std::vector<Param>& werte) {
  std::size_t n = 2;
  for (const auto& w : werte) n += (w ? w->size() + 3 : 5);
  std::string s;
  s.reserve(n);
  s += '{';
  for (std::size_t i = 0; i < werte.size(); ++i) {
    if (i) s += ',';
    if (!werte[i]) {
      s += "NULL";
      continue;
    }
    s += '"';
    for (char c : *werte[i]) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  s += '}';
  return s;
}

class PgSql final : public Sql {
 public:
  explicit PgSql(Verbindung& v) : v_(v) {}
  std::vector<Zeile> abfrage(const std::string& sql, const std::vector<store::Wert>& p) override {
    auto e = v_.los(sql, params(p));
    std::vector<Zeile> out(static_cast<std::size_t>(e.zeilen()));
    const int spalten = e.spalten();
    for (int z = 0; z < e.zeilen(); ++z) {
      auto& zeile = out[static_cast<std::size_t>(z)];
      zeile.reserve(static_cast<std::size_t>(spalten));
      for (int s = 0; s < spalten; ++s) zeile.push_back(e.text_opt(z, s));
    }
    return out;
  }
  std::int64_t aendere(const std::string& sql, const std::vector<store::Wert>& p) override {
    return v_.los(sql, params(p)).geaendert();
  }

 private:
  static std::vector<Param> params(const std::vector<store::Wert>& p) {
    std::vector<Param> out;
    out.reserve(p.size());
    for (const auto& w : p) {
      if (auto* i = std::get_if<std::int64_t>(&w))
        out.emplace_back(zahl(*i));
      else if (auto* d = std::get_if<double>(&w))
        out.emplace_back(kommazahl(*d));
      else if (auto* t = std::get_if<std::string>(&w))
        out.emplace_back(*t);
      else
        out.emplace_back(std::nullopt);
    }
    return out;
  }
  Verbindung& v_;
};

// Rows per statement so that no statement carries more than this many values.
constexpr std::size_t MAX_PARAMETER = 30000;

class PgSpeicher final : public Speicher {
 public:
  PgSpeicher(std::string uri, SpeicherOptionen o)
      : pool_(std::move(uri), o), pool_groesse_(o.pool) {}

  std::string art() const override { return "postgresql"; }

  void migriere() override {
    transaktion([&](Verbindung& v) {
      // One migrating process at a time, also across servers.
      v.los("SELECT pg_advisory_xact_lock(74736)");
      v.los("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      auto r = v.los("SELECT coalesce(max(version), 0) FROM schema_version");
      for (std::size_t i = static_cast<std::size_t>(r.ganz(0, 0)); i < MIGRATIONEN.size(); ++i) {
        v.los(MIGRATIONEN[i]);
        v.los("INSERT INTO schema_version (version) VALUES ($1)",
              {zahl(static_cast<std::int64_t>(i + 1))});
      }
      return 0;
    });
  }

  bool erreichbar() override {
    try {
      return transaktion([](Verbindung& v) {
        v.los("SELECT 1");
        return true;
      });
    } catch (const SpeicherWeg&) {
      return false;
    }
  }

  std::int64_t dj_anlegen(const std::string& name, const std::string& anzeige,
                          const std::string& hash, Sekunden jetzt) override {
    return transaktion([&](Verbindung& v) {
      auto r = v.los(
          "INSERT INTO dj (name, anzeige, passwort_hash, gesperrt, angelegt)"
          " VALUES ($1, $2, $3, false, $4) ON CONFLICT (name) DO NOTHING RETURNING id",
          {name, anzeige, hash, zahl(jetzt)});
      if (r.zeilen() == 0) throw KontoGibtEs("Den DJ " + name + " gibt es schon.");
      return r.ganz(0, 0);
    });
  }

  bool passwort_setzen(const std::string& name, const std::string& hash) override {
    return transaktion([&](Verbindung& v) {
      auto r = v.los("UPDATE dj SET passwort_hash = $1 WHERE name = $2 RETURNING id", {hash, name});
      if (r.zeilen() != 1) return false;
      // A new password ends every browser session of the account.
      v.los("DELETE FROM web_sitzung WHERE dj_id = $1", {r.text(0, 0)});
      return true;
    });
  }

  bool sperren(const std::string& name, bool gesperrt) override {
    return transaktion([&](Verbindung& v) {
      return v.los("UPDATE dj SET gesperrt = $1 WHERE name = $2 RETURNING id",
                   {gesperrt ? "true" : "false", name})
                 .zeilen() == 1;
    });
  }

  std::vector<Konto> konten() override {
    return transaktion([&](Verbindung& v) {
      auto r = v.los(SQL_KONTEN);
      std::vector<Konto> out;
      for (int z = 0; z < r.zeilen(); ++z)
        out.push_back(Konto{r.ganz(z, 0), r.text(z, 1), r.text(z, 2), r.text(z, 3) == "t",
                            r.ganz(z, 4), r.ganz(z, 5), r.ganz_opt(z, 6), r.ganz(z, 7),
                            r.ganz(z, 8)});
      return out;
    });
  }

  std::optional<std::int64_t> tokens_widerrufen(const std::string& name) override {
    return transaktion([&](Verbindung& v) -> std::optional<std::int64_t> {
      auto r = v.los("SELECT id FROM dj WHERE name = $1", {name});
      if (r.zeilen() == 0) return std::nullopt;
      v.los("DELETE FROM web_sitzung WHERE dj_id = $1", {r.text(0, 0)});
      return v.los("DELETE FROM token WHERE dj_id = $1 RETURNING 1", {r.text(0, 0)}).zeilen();
    });
  }

  std::optional<Anmeldedaten> anmeldedaten(const std::string& name) override {
    return transaktion([&](Verbindung& v) -> std::optional<Anmeldedaten> {
      auto r = v.los("SELECT id, anzeige, passwort_hash, gesperrt FROM dj WHERE name = $1", {name});
      if (r.zeilen() == 0) return std::nullopt;
      return Anmeldedaten{r.ganz(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3) == "t"};
    });
  }

  void token_anlegen(std::int64_t dj, const std::string& digest, Sekunden jetzt) override {
    transaktion([&](Verbindung& v) {
      v.los("INSERT INTO token (digest, dj_id, angelegt, zuletzt) VALUES ($1, $2, $3, $3)",
            {digest, zahl(dj), zahl(jetzt)});
      return 0;
    });
  }

  std::optional<std::int64_t> dj_zum_token(const std::string& digest, Sekunden jetzt) override {
    auto treffer =
        transaktion([&](Verbindung& v) -> std::optional<std::pair<std::int64_t, Sekunden>> {
          auto r = v.los(
              "SELECT t.dj_id, coalesce(t.zuletzt, 0) FROM token t JOIN dj d ON d.id = t.dj_id"
              " WHERE t.digest = $1 AND NOT d.gesperrt",
              {digest});
          if (r.zeilen() == 0) return std::nullopt;
          return std::pair{r.ganz(0, 0), r.ganz(0, 1)};
        });
    if (treffer && treffer->second < jetzt - 60) {
      try {
        transaktion([&](Verbindung& v) {
          v.los("UPDATE token SET zuletzt = $1 WHERE digest = $2", {zahl(jetzt), digest});
          return 0;
        });
      } catch (const PgFehler& e) {
        // A server on a read replica (the collective route) cannot record
        // the use; the primary's servers do.
        if (e.sqlstate != "25006") throw;
      }
    }
    if (!treffer) return std::nullopt;
    return treffer->first;
  }

  std::int64_t fehlversuche(const std::string& schluessel, Sekunden seit) override {
    return transaktion([&](Verbindung& v) {
      return v
          .los("SELECT count(*) FROM fehlversuch WHERE schluessel = $1 AND zeit >= $2",
               {schluessel, zahl(seit)})
          .ganz(0, 0);
    });
  }

  void fehlversuch(const std::vector<std::string>& schluessel, Sekunden jetzt,
                   Sekunden alt) override {
    transaktion([&](Verbindung& v) {
      v.los("DELETE FROM fehlversuch WHERE zeit < $1", {zahl(alt)});
      for (const auto& s : schluessel)
        v.los("INSERT INTO fehlversuch (schluessel, zeit) VALUES ($1, $2)", {s, zahl(jetzt)});
      return 0;
    });
  }

  UploadStand hochladen(std::int64_t dj, const std::vector<Sitzung>& sitzungen,
                        Sekunden jetzt) override {
    return transaktion([&](Verbindung& v) {
      UploadStand u;
      const std::string dj_text = zahl(dj), jetzt_text = zahl(jetzt);
      // Sessions in batches; a session another upload holds (or stores at
      // this moment) returns no id. Repeats inside one body count once.
      std::vector<std::pair<std::int64_t, const Sitzung*>> neue;
      constexpr std::size_t SP = 7;
      const std::size_t stueck = MAX_PARAMETER / SP;
      for (std::size_t a = 0; a < sitzungen.size(); a += stueck) {
        const std::size_t e = std::min(sitzungen.size(), a + stueck);
        std::vector<Param> p;
        p.reserve((e - a) * SP);
        for (std::size_t i = a; i < e; ++i) {
          const auto& s = sitzungen[i];
          p.insert(p.end(), {dj_text, s.source, s.source_uuid, s.started_at, s.ended_at,
                             zahl(static_cast<std::int64_t>(s.titel.size())), jetzt_text});
        }
        auto r = v.los(
            "INSERT INTO sitzung (dj_id, source, source_uuid, started_at, ended_at, titel,"
            " hochgeladen) VALUES " +
                werte_liste(e - a, SP) +
                " ON CONFLICT (dj_id, source, source_uuid) DO NOTHING"
                " RETURNING id, source, source_uuid",
            p);
        std::map<std::pair<std::string, std::string>, std::int64_t> ids;
        for (int z = 0; z < r.zeilen(); ++z) ids[{r.text(z, 1), r.text(z, 2)}] = r.ganz(z, 0);
        for (std::size_t i = a; i < e; ++i) {
          auto it = ids.find({sitzungen[i].source, sitzungen[i].source_uuid});
          if (it == ids.end()) {
            ++u.schon;
            continue;
          }
          neue.emplace_back(it->second, &sitzungen[i]);
          ids.erase(it);
        }
      }
      u.neu = static_cast<std::int64_t>(neue.size());

      // Plays of the new sessions: one array per column, so the statement
      // stays the same size whatever the number of rows.
      std::vector<std::vector<Param>> spalten(10);
      Paare paare;
      for (const auto& [id, s] : neue) {
        const std::string id_text = zahl(id);
        std::int64_t nr = 0;
        for (const auto& t : s->titel) {
          const Param zeile[] = {id_text,     zahl(++nr),         dj_text, zahl(t.position),
                                 t.played_at, t.artist,           t.title, opt_kommazahl(t.bpm),
                                 t.tonart,    opt_zahl(t.energie)};
          for (std::size_t i = 0; i < 10; ++i) spalten[i].push_back(zeile[i]);
        }
        u.titel += static_cast<std::int64_t>(s->titel.size());
        zaehle_uebergaenge(*s, paare);
      }
      if (!neue.empty()) {
        std::vector<Param> p;
        for (const auto& sp : spalten) p.push_back(feld(sp));
        v.los(
            "INSERT INTO play (sitzung_id, nr, dj_id, position, played_at, artist, title, bpm,"
            " tonart, energie) SELECT * FROM unnest($1::bigint[], $2::integer[], $3::bigint[],"
            " $4::bigint[], $5::text[], $6::text[], $7::text[], $8::float8[], $9::text[],"
            " $10::bigint[])",
            p);
      }

      // Transitions: the DJ's own rows first (xmax = 0 marks a row this
      // statement inserted, i.e. a DJ new to the transition), then the
      // shared totals, both in key order (the arrays' order).
      if (!paare.empty()) {
        std::vector<Param> von, nach, n;
        for (const auto& [paar, k] : paare) {
          von.push_back(paar.first);
          nach.push_back(paar.second);
          n.push_back(zahl(k));
        }
        const std::string von_feld = feld(von), nach_feld = feld(nach), n_feld = feld(n);
        auto r = v.los(
            "INSERT INTO uebergang_dj (von, nach, dj_id, n) SELECT u.von, u.nach, $3, u.n"
            " FROM unnest($1::text[], $2::text[], $4::bigint[]) WITH ORDINALITY AS u(von, nach, n, "
            "i)"
            " ORDER BY u.i"
            " ON CONFLICT (von, nach, dj_id) DO UPDATE SET n = uebergang_dj.n + EXCLUDED.n"
            " RETURNING von, nach, (xmax = 0)",
            {von_feld, nach_feld, dj_text, n_feld});
        std::set<std::pair<std::string, std::string>> neu_fuer_dj;
        for (int z = 0; z < r.zeilen(); ++z)
          if (r.text(z, 2) == "t") neu_fuer_dj.emplace(r.text(z, 0), r.text(z, 1));
        std::vector<Param> djs;
        for (const auto& e : paare) djs.push_back(neu_fuer_dj.count(e.first) ? "1" : "0");
        v.los(
            "INSERT INTO uebergang (von, nach, n, djs) SELECT u.von, u.nach, u.n, u.djs"
            " FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[]) WITH ORDINALITY"
            " AS u(von, nach, n, djs, i) ORDER BY u.i"
            " ON CONFLICT (von, nach) DO UPDATE SET n = uebergang.n + EXCLUDED.n,"
            " djs = uebergang.djs + EXCLUDED.djs",
            {von_feld, nach_feld, n_feld, feld(djs)});
      }

      auto r = v.los("SELECT count(*), coalesce(sum(titel), 0) FROM sitzung WHERE dj_id = $1",
                     {dj_text});
      u.sessions = r.ganz(0, 0);
      u.titel_gesamt = r.ganz(0, 1);
      return u;
    });
  }

  std::vector<Uebergang> gemeinsam(std::int64_t mindest_djs, std::int64_t hoechstens) override {
    return transaktion([&](Verbindung& v) {
      // The walk down the frequency index, stopping after N rows. The index
      // holds only transitions of two DJs or more (most transitions are one
      // DJ's, and their upserts then leave it alone); K is written into the
      // statement as a number, so the planner sees that the index covers
      // djs >= K. From its statistics it sometimes expects few such rows
      // and takes a full scan with a sort instead, several times slower on a
      // large table; without a sort it has only the index. (K = 1 scans.)
      v.los("SET LOCAL enable_sort = off");
      auto r = v.los("SELECT von, nach, n FROM uebergang WHERE djs >= " + zahl(mindest_djs) +
                         " ORDER BY n DESC, von, nach LIMIT $1",
                     {zahl(hoechstens)});
      std::vector<Uebergang> out;
      out.reserve(static_cast<std::size_t>(r.zeilen()));
      for (int z = 0; z < r.zeilen(); ++z)
        out.push_back({r.text(z, 0), r.text(z, 1), r.ganz(z, 2)});
      return out;
    });
  }

  void bundle_ablegen(const std::string& version, const std::string& daten,
                      Sekunden jetzt) override {
    transaktion([&](Verbindung& v) {
      v.los("INSERT INTO bundle (version, daten, veroeffentlicht) VALUES ($1, $2, $3)",
            {version, daten, zahl(jetzt)}, {false, true, false});
      return 0;
    });
  }

  std::optional<std::string> bundle_version() override {
    return transaktion([&](Verbindung& v) -> std::optional<std::string> {
      auto r = v.los("SELECT version FROM bundle ORDER BY id DESC LIMIT 1");
      if (r.zeilen() == 0) return std::nullopt;
      return r.text(0, 0);
    });
  }

  std::optional<std::string> bundle_daten() override {
    return transaktion([&](Verbindung& v) -> std::optional<std::string> {
      auto r = v.los("SELECT daten FROM bundle ORDER BY id DESC LIMIT 1", {}, {}, true);
      if (r.zeilen() == 0) return std::nullopt;
      return r.text(0, 0);
    });
  }

  std::vector<std::string> pruefen() override {
    return transaktion([&](Verbindung& v) {
      std::vector<std::string> out;
      auto r = v.los(SQL_SESSIONS_UNVOLLSTAENDIG);
      for (int z = 0; z < r.zeilen(); ++z)
        out.push_back(befund_session(r.text(z, 0), r.text(z, 1), r.text(z, 2)));
      auto u = v.los(SQL_SUMMEN_FALSCH);
      for (int z = 0; z < u.zeilen(); ++z)
        out.push_back(befund_uebergang(u.text(z, 0), u.text(z, 1)));
      return out;
    });
  }

  std::int64_t groesse() override {
    return transaktion([&](Verbindung& v) {
      return v.los("SELECT pg_database_size(current_database())").ganz(0, 0);
    });
  }

 private:
  // A connection with its transaction begun. An idle connection that the
  // server closed meanwhile (a restart of the database) fails at BEGIN,
  // before anything ran: it is dropped and the next one taken, at most as
  // many times as the pool holds connections.
  std::unique_ptr<Pool::Ausleihe> beginne() {
    for (int verworfen = 0;; ++verworfen) {
      auto ausleihe = pool_.nimm();
      try {
        (**ausleihe).los("BEGIN");
        return ausleihe;
      } catch (const PgFehler&) {
        if ((**ausleihe).gut() || verworfen >= pool_groesse_) throw;
      }
    }
  }

  void sql_transaktion(const std::function<void(Sql&)>& f) override {
    transaktion([&](Verbindung& v) {
      PgSql sql(v);
      f(sql);
      return 0;
    });
  }

  // Runs `f` in one transaction; a deadlock or serialization failure is
  // retried a few times, any other failure rolls back and is raised.
  template <class F>
  auto transaktion(F&& f) -> std::invoke_result_t<F&, Verbindung&> {
    for (int versuch = 1;; ++versuch) {
      auto ausleihe = beginne();
      Verbindung& v = **ausleihe;
      auto zurueckrollen = [&] {
        if (v.gut() && v.in_transaktion()) PQclear(PQexec(v.roh(), "ROLLBACK"));
      };
      try {
        auto r = f(v);
        v.los("COMMIT");
        return r;
      } catch (const PgFehler& e) {
        zurueckrollen();
        const bool nochmal = e.sqlstate == "40001" || e.sqlstate == "40P01";
        if (!nochmal || versuch >= 5) throw;
      } catch (...) {
        zurueckrollen();
        throw;
      }
    }
  }

  Pool pool_;
  int pool_groesse_;
};

}  // namespace

std::unique_ptr<Speicher> oeffne_postgres(const std::string& uri, const SpeicherOptionen& o) {
  return std::make_unique<PgSpeicher>(uri, o);
}

}  // namespace kelvo::verdano
