// Builds the empty template of the learned database: every table, no rows.
#include <filesystem>
#include <iostream>

#include "store/db.h"
#include "store/schema.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Aufruf: vorlage_db <ziel.db>" << std::endl;
    return 2;
  }
  std::filesystem::remove(argv[1]);
  try {
    auto db = kelvo::store::Db::schreiben(argv[1], kelvo::store::BUSY_STANDARD);
    for (auto t : kelvo::store::alle_tabellen()) kelvo::store::lege_an(db, t);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
