/*
 * Creates and drops PostgreSQL databases for tests, either inside a shared cluster or as a whole
 * cluster per object. PgDatenbank sends its SQL through libpq to the administrative URI read from
 * a file. PgCluster runs a shell script on a temporary folder and then reads the URI from there.
 * Setup failures raise std::runtime_error, while the destructors do not report theirs.
 */
#include "tests/support/pg.h"

#include <libpq-fe.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/prozess.h"

namespace fs = std::filesystem;

namespace kelvo::testing {
namespace {

std::string lies_uri(const std::string& datei) {
  std::ifstream in(datei);
  std::string uri;
  std::getline(in, uri);
  if (uri.empty())
    throw std::runtime_error("kein PostgreSQL-Cluster: " + datei +
                             " fehlt (CTest-Fixture postgres, scripts/pg_cluster.sh)");
  return uri;
}

void sql(const std::string& uri, const std::string& befehl) {
  PGconn* c = PQconnectdb(uri.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string text = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL: " + text);
  }
  PGresult* r = PQexec(c, befehl.c_str());
  const bool gut = PQresultStatus(r) == PGRES_COMMAND_OK;
  // The message belongs to the connection, so it must be copied before PQfinish() frees it.
  std::string text = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!gut) throw std::runtime_error("PostgreSQL: " + text);
}

// The URI with its database name ("/postgres") replaced.
std::string mit_datenbank(const std::string& uri, const std::string& name) {
  const auto p = uri.find("/postgres?");
  if (p == std::string::npos) throw std::runtime_error("unerwartete URI: " + uri);
  // Keeps the slash and goes on at the question mark, 9 characters after p: "/postgres?x" becomes
  // "/t42_1?x".
  return uri.substr(0, p + 1) + name + uri.substr(p + 9);
}

const std::string SKRIPT = std::string(KELVO_SOURCE_DIR) + "/scripts/pg_cluster.sh";

}  // namespace

PgDatenbank::PgDatenbank() : verwaltung_(lies_uri(KELVO_PG_URI_DATEI)) {
  static std::atomic<int> nr{0};
  // The process id separates test programs running at the same time, the counter the objects
  // within one program.
  name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(++nr);
  sql(verwaltung_, "CREATE DATABASE " + name_);
  uri_ = mit_datenbank(verwaltung_, name_);
}

PgDatenbank::~PgDatenbank() {
  try {
    sql(verwaltung_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster goes away after the tests anyway.
  }
}

PgCluster::PgCluster() {
  std::string vorlage = (fs::temp_directory_path() / "kelvo-pgc-XXXXXX").string();
  if (!mkdtemp(vorlage.data())) throw std::runtime_error("kein temporaerer Ordner");
  ordner_ = vorlage;
  start();
  uri_ = lies_uri(ordner_ + "/uri");
}

PgCluster::~PgCluster() {
  befehl("bash " + SKRIPT + " weg " + ordner_ + " 2>&1");
  std::error_code ec;
  fs::remove_all(ordner_, ec);
}

void PgCluster::start() {
  // befehl() returns output but no exit status, so the echo behind "&&" is what reports success.
  const std::string aus =
      befehl("bash " + SKRIPT + " start " + ordner_ + " 2>&1 && echo GESTARTET");
  if (aus.find("GESTARTET") == std::string::npos)
    throw std::runtime_error("PostgreSQL startet nicht: " + aus);
}

void PgCluster::stop() { befehl("bash " + SKRIPT + " stop " + ordner_ + " 2>&1"); }

}  // namespace kelvo::testing
