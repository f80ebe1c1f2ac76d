// Shared by the back office's tests: a fresh, migrated storage on either
// engine ("sqlite": a file in a temporary folder, "postgresql": a fresh
// database in the shared test cluster), and raw SQL against it for tests
// that damage the data on purpose.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "store/db.h"
#include "tests/support/pg.h"
#include "tests/support/prozess.h"
#include "verdano/speicher.h"

namespace kelvo::verdano {

struct TestSpeicher {
  // Raises when the engine is unknown or PostgreSQL is not there, so the
  // test fails instead of running on nothing.
  explicit TestSpeicher(const std::string& engine, const SpeicherOptionen& o = {}) : art(engine) {
    if (art == "sqlite") {
      datenbank = ordner / "verdano.sqlite";
    } else if (art == "postgresql") {
      pg = std::make_unique<testing::PgDatenbank>();
      datenbank = pg->uri();
    } else {
      throw std::invalid_argument("unbekannte Engine " + art);
    }
    sp = oeffne_speicher(datenbank, o);
    sp->migriere();
  }

  void sql(const std::string& befehl) const {
    if (art == "sqlite") {
      store::Db::oeffne_uri(store::datei_uri(datenbank, ""), SQLITE_OPEN_READWRITE, 5000)
          .exec(befehl);
      return;
    }
    PGconn* c = PQconnectdb(datenbank.c_str());
    PGresult* r = PQexec(c, befehl.c_str());
    const bool gut = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string text = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!gut) throw std::runtime_error(befehl + ": " + text);
  }

  std::string art;
  testing::TempOrdner ordner;
  std::unique_ptr<testing::PgDatenbank> pg;
  std::string datenbank;  // file path or URI
  std::unique_ptr<Speicher> sp;
};

// Both engines, named after themselves in the test names.
inline auto beide_engines() { return ::testing::Values("sqlite", "postgresql"); }
inline std::string engine_name(const ::testing::TestParamInfo<std::string>& i) { return i.param; }

}  // namespace kelvo::verdano
