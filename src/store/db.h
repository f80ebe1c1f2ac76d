// A thin RAII layer over SQLite used for the learned database and for djay's
// library.
//
// Connections are opened per call and closed when the Db goes out of scope.
// Every value reaches SQL through a bound parameter. Errors raise DbFehler
// with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::store {

struct DbFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value bound to a statement parameter.
using Wert = std::variant<std::monostate, std::int64_t, double, std::string>;

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binds parameters 1..n in order (monostate binds NULL).
  Stmt& bind_alle(const std::vector<Wert>& werte);
  Stmt& bind(int i, const Wert& w);
  Stmt& bind(int i, std::string_view s);
  Stmt& bind(int i, const std::string& s) { return bind(i, std::string_view(s)); }
  Stmt& bind(int i, const char* s) { return bind(i, std::string_view(s)); }
  Stmt& bind(int i, std::int64_t v);
  Stmt& bind_real(int i, double v);
  Stmt& bind_null(int i);
  template <class T>
  Stmt& bind_opt(int i, const std::optional<T>& v) {
    if (!v) return bind_null(i);
    if constexpr (std::is_floating_point_v<T>)
      return bind_real(i, *v);
    else if constexpr (std::is_integral_v<T>)
      return bind(i, static_cast<std::int64_t>(*v));
    else
      return bind(i, std::string_view(*v));
  }

  // Advances to the next row; false when done. Raises on error.
  bool step();
  void reset();

  bool ist_null(int col) const;
  std::optional<std::string> text(int col) const;
  std::string text_oder_leer(int col) const;
  std::optional<double> real(int col) const;
  std::optional<std::int64_t> ganz(int col) const;
  // A blob column's bytes (valid until the next step).
  std::string_view blob(int col) const;
  int spalten() const;

  sqlite3_stmt* roh() const { return st_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Db {
 public:
  // Opens by URI with the given flags; busy time-out in milliseconds.
  static Db oeffne_uri(const std::string& uri, int flags, int busy_ms);
  // The learned database read-only: "file:<path>?mode=ro". Never creates.
  static Db lesen(const std::string& pfad, int busy_ms = 5000);
  // The learned database read-write (created when missing) with a busy time-out.
  static Db schreiben(const std::string& pfad, int busy_ms);

  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  Db& operator=(Db&& o) noexcept;
  ~Db();

  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  // Runs a statement with bound values; returns the number of changed rows.
  int ausfuehren(std::string_view sql, const std::vector<Wert>& werte = {});
  bool hat_tabelle(std::string_view name);
  sqlite3* roh() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A transaction for the life of a scope: begun when made ("BEGIN", or
// "BEGIN IMMEDIATE" to take the write lock at once), rolled back when the
// scope is left without `commit()` (by an error or a return). A failing
// rollback is passed over: closing the connection rolls back as well, and the
// error that left the scope is the one to report.
class Transaktion {
 public:
  enum class Art { aufgeschoben, sofort };
  explicit Transaktion(Db& db, Art art = Art::aufgeschoben);
  Transaktion(const Transaktion&) = delete;
  Transaktion& operator=(const Transaktion&) = delete;
  ~Transaktion();
  // Commits; raises DbFehler (the transaction then stays open and is rolled
  // back with the scope).
  void commit();

 private:
  Db& db_;
  bool offen_ = true;
};

// "file:" URI of a path with the characters SQLite treats specially in a URI
// ("?", "#", "%") escaped, plus the given query.
std::string datei_uri(const std::string& pfad, std::string_view query);

}  // namespace kelvo::store
