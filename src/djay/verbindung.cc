#include "djay/verbindung.h"

#include <filesystem>
#include <system_error>

namespace kelvo::djay {

std::string djay_uri(const std::string& pfad) {
  std::error_code ec;
  auto wal_groesse = std::filesystem::file_size(pfad + "-wal", ec);
  // While djay runs, its newest writes are only in the log; immutable would
  // not see them.
  bool wal = !ec && wal_groesse > 0;
  return store::datei_uri(pfad, wal ? "mode=ro" : "immutable=1");
}

store::Db djay_verbindung(const std::string& pfad, int busy_ms) {
  std::error_code ec;
  // An empty database would read as "no history" instead of "no djay", and
  // no open of djay's file may create one; so a missing file is an opening
  // error before SQLite is asked.
  if (!std::filesystem::is_regular_file(pfad, ec))
    throw store::DbFehler("unable to open database file: " + pfad);
  return store::Db::oeffne_uri(djay_uri(pfad), SQLITE_OPEN_READONLY, busy_ms);
}

}  // namespace kelvo::djay
