#pragma once
// The PostgreSQL server of the suite: VARTU_TEST_PG names it (a URI to its
// maintenance database; scripts/pg-test-server.sh starts one). Each test
// gets a database of its own, dropped at the end. Without the variable the
// PostgreSQL variants are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"

namespace vartu::test {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& i) {
  return i.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

inline std::string pgServer() {
  const char* v = std::getenv("VARTU_TEST_PG");
  return v ? v : "";
}

// `uri` with its database name replaced.
inline std::string withDatabase(const std::string& uri, const std::string& db) {
  size_t host = uri.find("://");
  size_t slash = uri.find('/', host == std::string::npos ? 0 : host + 3);
  size_t query = uri.find('?', slash == std::string::npos ? 0 : slash);
  std::string base = slash == std::string::npos ? uri.substr(0, query) : uri.substr(0, slash);
  return base + "/" + db + (query == std::string::npos ? "" : uri.substr(query));
}

class PgDatabase {
 public:
  PgDatabase() : admin_(pgServer()) {
    static std::atomic<int> seq{0};
    name_ = "vartu_t" + std::to_string(::getpid()) + "_" + std::to_string(++seq);
    admin_.execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    admin_.execute("CREATE DATABASE " + name_ + " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  }
  ~PgDatabase() {
    try {
      admin_.execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  std::string uri() const { return withDatabase(pgServer(), name_); }
  // A second connection, for what a test does behind the library's back.
  host::PostgresLibrary& admin() { return admin_; }
  // Ends every other connection to this test's database, as a server
  // restart or an administrator would.
  int terminateOthers() {
    auto r = admin_.query(
        "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = ?1 AND pid <> pg_backend_pid()",
        {Value::ofText(name_)});
    return static_cast<int>(r.at(0).at(0).number);
  }

 private:
  host::PostgresLibrary admin_;
  std::string name_;
};

// The data library of `backend` over the rows of the SQLite database at
// `sqlitePath`: that file itself, or a fresh server database loaded with
// its rows (kept alive by `holder`).
inline std::unique_ptr<host::SqlDatabase> openBackend(Backend backend, const std::string& sqlitePath,
                                                      std::unique_ptr<PgDatabase>& holder) {
  if (backend == Backend::Sqlite) return std::make_unique<host::SqliteLibrary>(sqlitePath);
  holder = std::make_unique<PgDatabase>();
  auto pg = std::make_unique<host::PostgresLibrary>(holder->uri());
  {
    host::SqliteLibrary source(sqlitePath);
    pg->importFrom(source);
  }
  return pg;
}

}  // namespace vartu::test

#define VARTU_SKIP_WITHOUT_PG(backend)                                                    \
  do {                                                                                    \
    if ((backend) == ::vartu::test::Backend::Postgres && ::vartu::test::pgServer().empty()) \
      GTEST_SKIP() << "no PostgreSQL server (VARTU_TEST_PG)";                             \
  } while (0)
