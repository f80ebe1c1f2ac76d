/*
 * Wraps SQLite connections, prepared statements and transactions in objects that release their
 * handles when they go out of scope. A Db opens the connection, its statements are bound, stepped
 * and read through Stmt, and failing result codes from opening, preparing, binding, stepping and
 * executing become DbFehler. Columns are readable only after step() has returned true. A
 * Transaktion borrows its Db by reference, so the Db must outlive it.
 */
#include "store/db.h"

namespace kelvo::store {
namespace {

// Must run directly after the failing call, because sqlite3_errmsg describes the most recent call
// on the connection; without a connection only the generic text for `rc` is available.
[[noreturn]] void fehler(sqlite3* db, int rc) {
  throw DbFehler(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // The length is passed because a string_view need not end in a null byte. With no tail pointer,
  // only the first statement in `sql` is compiled and anything after it is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) fehler(db, rc);
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind_alle(const std::vector<Wert>& werte) {
  for (std::size_t i = 0; i < werte.size(); ++i) bind(static_cast<int>(i + 1), werte[i]);
  return *this;
}

Stmt& Stmt::bind(int i, const Wert& w) {
  if (std::holds_alternative<std::monostate>(w)) return bind_null(i);
  if (auto* v = std::get_if<std::int64_t>(&w)) return bind(i, *v);
  if (auto* v = std::get_if<double>(&w)) return bind_real(i, *v);
  return bind(i, std::string_view(std::get<std::string>(w)));
}

Stmt& Stmt::bind(int i, std::string_view s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may die
  // before step().
  int rc = sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fehler(db_, rc);
  return *this;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  int rc = sqlite3_bind_int64(st_, i, v);
  if (rc != SQLITE_OK) fehler(db_, rc);
  return *this;
}

Stmt& Stmt::bind_real(int i, double v) {
  int rc = sqlite3_bind_double(st_, i, v);
  if (rc != SQLITE_OK) fehler(db_, rc);
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  int rc = sqlite3_bind_null(st_, i);
  if (rc != SQLITE_OK) fehler(db_, rc);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fehler(db_, rc);
}

void Stmt::reset() {
  // sqlite3_reset keeps the bound values, hence the separate clearing; parameters not bound again
  // are then NULL.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Stmt::ist_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

std::optional<std::string> Stmt::text(int col) const {
  if (ist_null(col)) return std::nullopt;
  // The text is fetched before its size: sqlite3_column_text may convert the value to UTF-8, and
  // the byte count must describe the converted form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  int n = sqlite3_column_bytes(st_, col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

std::string Stmt::text_oder_leer(int col) const { return text(col).value_or(""); }

std::optional<double> Stmt::real(int col) const {
  if (ist_null(col)) return std::nullopt;
  return sqlite3_column_double(st_, col);
}

std::optional<std::int64_t> Stmt::ganz(int col) const {
  if (ist_null(col)) return std::nullopt;
  return sqlite3_column_int64(st_, col);
}

std::string_view Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  if (!p || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

int Stmt::spalten() const { return sqlite3_column_count(st_); }

Db Db::oeffne_uri(const std::string& uri, int flags, int busy_ms) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before closing because it belongs to the handle, which SQLite usually
    // supplies even when opening fails.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw DbFehler(msg);
  }
  sqlite3_busy_timeout(db, busy_ms);
  return Db(db);
}

Db Db::lesen(const std::string& pfad, int busy_ms) {
  return oeffne_uri(datei_uri(pfad, "mode=ro"), SQLITE_OPEN_READONLY, busy_ms);
}

Db Db::schreiben(const std::string& pfad, int busy_ms) {
  return oeffne_uri(datei_uri(pfad, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busy_ms);
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    // sqlite3_close_v2 defers the real close until the remaining statements are finalized, so a
    // Stmt may outlive its Db.
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

void Db::exec(std::string_view sql) {
  std::string s(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    throw DbFehler(text);
  }
}

int Db::ausfuehren(std::string_view sql, const std::vector<Wert>& werte) {
  Stmt st(db_, sql);
  st.bind_alle(werte);
  // Rows are discarded, but stepping to the end is what completes the statement.
  while (st.step()) {
  }
  return sqlite3_changes(db_);
}

bool Db::hat_tabelle(std::string_view name) {
  Stmt st(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  st.bind(1, name);
  return st.step();
}

std::string datei_uri(const std::string& pfad, std::string_view query) {
  std::string uri = "file:";
  // For example, "a?b#1" with "mode=ro" becomes "file:a%3fb%231?mode=ro"; unescaped, the first "?"
  // would end the path.
  for (char ch : pfad) {
    switch (ch) {
      case '?':
        uri += "%3f";
        break;
      case '#':
        uri += "%23";
        break;
      case '%':
        uri += "%25";
        break;
      default:
        uri.push_back(ch);
    }
  }
  if (!query.empty()) {
    uri.push_back('?');
    uri.append(query);
  }
  return uri;
}

Transaktion::Transaktion(Db& db, Art art) : db_(db) {
  db_.exec(art == Art::sofort ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaktion::~Transaktion() {
  if (!offen_) return;
  // Destructors are noexcept by default, so an exception escaping here would terminate the
  // program.
  try {
    db_.exec("ROLLBACK");
  } catch (const DbFehler&) {
  }
}

void Transaktion::commit() {
  db_.exec("COMMIT");
  offen_ = false;
}

}  // namespace kelvo::store
