// Test support: PostgreSQL databases for the back office's tests.
//
// The shared cluster is started by the CTest fixture "postgres"
// (scripts/pg_cluster.sh); its URI is in the file KELVO_PG_URI_DATEI. A
// test that stops its database starts a cluster of its own (PgCluster).
#pragma once

#include <string>

namespace kelvo::testing {

// A fresh, empty database in the shared cluster, dropped by the destructor.
// Raises std::runtime_error when the cluster is not there (a test that
// needs PostgreSQL fails; it never skips).
class PgDatenbank {
 public:
  PgDatenbank();
  ~PgDatenbank();
  PgDatenbank(const PgDatenbank&) = delete;
  PgDatenbank& operator=(const PgDatenbank&) = delete;
  // libpq URI of the database.
  const std::string& uri() const { return uri_; }

 private:
  std::string verwaltung_, name_, uri_;
};

// A cluster of the test's own in a temporary folder: started by the
// constructor, removed by the destructor; stop() and start() stop and start
// the server with its data kept.
class PgCluster {
 public:
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;
  void start();
  void stop();
  // libpq URI of the cluster's "postgres" database.
  const std::string& uri() const { return uri_; }

 private:
  std::string ordner_, uri_;
};

}  // namespace kelvo::testing
