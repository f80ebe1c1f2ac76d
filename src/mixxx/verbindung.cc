#include "mixxx/verbindung.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/datei.h"
#include "base/text.h"

namespace kelvo::mixxx {

std::string mixxx_uri(const std::string& pfad) {
  // Bytes 18 and 19 of the header are the file format's write and read
  // versions: 1 for the rollback journal, 2 for write-ahead logging.
  char kopf[20] = {};
  bool wal = false;
  if (const int fd = oeffne_datei(pfad); fd >= 0) {
    wal = ::pread(fd, kopf, sizeof kopf, 0) == static_cast<ssize_t>(sizeof kopf) && kopf[18] == 2 &&
          kopf[19] == 2;
    ::close(fd);
  }
  std::error_code ec;
  const bool schreiber = std::filesystem::exists(pfad + "-wal", ec);
  return store::datei_uri(pfad, wal && !schreiber ? "immutable=1" : "mode=ro");
}

store::Db verbindung(const std::string& pfad, int busy_ms) {
  std::error_code ec;
  // No open of Mixxx's file may create one: an empty database would read as
  // an empty library instead of a missing one.
  if (!std::filesystem::is_regular_file(pfad, ec))
    throw store::DbFehler("unable to open database file: " + pfad);
  store::Db db = store::Db::oeffne_uri(mixxx_uri(pfad), SQLITE_OPEN_READONLY, busy_ms);
  // SQLite reads the file only at the first statement: this one raises for a
  // file that is no database and waits out a writer's lock.
  if (!db.hat_tabelle("library")) throw store::DbFehler("keine Mixxx-Datenbank: " + pfad);
  return db;
}

std::set<std::string> spalten(store::Db& db, std::string_view tabelle) {
  std::set<std::string> namen;
  auto st = db.prepare("SELECT name FROM pragma_table_info(?)");
  st.bind(1, tabelle);
  while (st.step()) namen.insert(ascii_klein(st.text_oder_leer(0)));
  return namen;
}

std::map<std::string, std::set<std::string>> spalten(
    store::Db& db, std::initializer_list<std::string_view> tabellen) {
  std::map<std::string, std::set<std::string>> namen;
  if (tabellen.size() == 0) return namen;
  std::string sql =
      "SELECT lower(m.name), lower(p.name) FROM sqlite_master m, pragma_table_info(m.name) p "
      "WHERE m.type = 'table' AND lower(m.name) IN (?";
  for (std::size_t i = 1; i < tabellen.size(); ++i) sql += ", ?";
  auto st = db.prepare(sql + ")");
  int i = 0;
  for (std::string_view t : tabellen) st.bind(++i, ascii_klein(t));
  while (st.step()) namen[st.text_oder_leer(0)].insert(st.text_oder_leer(1));
  return namen;
}

}  // namespace kelvo::mixxx
