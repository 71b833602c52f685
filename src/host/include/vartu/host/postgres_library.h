#pragma once
// The data library on a PostgreSQL server: one connection per thread,
// opened on the thread's first use and closed when the thread ends or the
// library goes away. Views stream through server-side cursors read in
// batches, so a view over millions of rows keeps memory flat; a cursor
// belongs to the thread that made it.
//
// The target is a libpq connection URI ("postgresql://user@host:5432/db").
// The password comes from the URI, from PGPASSFILE or ~/.pgpass, or from
// PGPASSWORD; it never appears in an error text.
#include <memory>
#include <string>

#include "vartu/host/sql_database.h"

namespace vartu::host {

class VARTU_HOST_API PostgresLibrary final : public SqlDatabase {
 public:
  // Connects the calling thread at once, so that a server that is down or
  // a refused login is a DataError here and not at the first report.
  explicit PostgresLibrary(std::string uri);
  ~PostgresLibrary() override;
  PostgresLibrary(const PostgresLibrary&) = delete;
  PostgresLibrary& operator=(const PostgresLibrary&) = delete;

  void open(TableId table, bool withRelated) override;
  void close(TableId table) override;
  bool fetch(KeyRef key) override;
  std::unique_ptr<Cursor> view(const ViewSpec& viewSpec) override;
  std::pair<Value, Value> range(const ViewSpec& viewSpec, FieldRef field) override;
  std::unique_ptr<Cursor> sql(TableId table, std::string_view statement) override;

  // Placeholders may be written ?1 (as for every engine) or $1.
  std::vector<std::vector<Value>> query(std::string_view sql, const std::vector<Value>& params = {}) override;
  long long execute(std::string_view sql, const std::vector<Value>& params = {}) override;
  SqlDialect dialect() const override { return SqlDialect::Postgres; }

  // The URI with any password taken out, fit for messages.
  const std::string& target() const;
  int openCount(TableId table) const;
  int connectionCount() const;

  // Creates the tables and indexes that are missing.
  void createSchema();
  // Replaces the rows of every table with those of `source`, read table by
  // table in key order, in one transaction: a failure leaves the old rows.
  void importFrom(DataLibrary& source);

  struct Shared;
  struct Connection;

 private:
  std::shared_ptr<Connection> connection() const;
  std::shared_ptr<Shared> shared_;
};

// "postgresql://…" or "postgres://…".
VARTU_HOST_API bool isPostgresUri(std::string_view target);
// The URI without its password (user:secret@ and password=… both go).
VARTU_HOST_API std::string redactUri(std::string_view uri);

}  // namespace vartu::host
