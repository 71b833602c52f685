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

#include "vartu/host/sql_library.h"

namespace vartu::host {

class VARTU_HOST_API PostgresLibrary final : public SqlLibrary {
 public:
  // Existing: a base with the tables of an earlier version (quoted
  // upper-case names) is refused, saying what to do; Replacing: the caller
  // makes the tables anew beside them (vartu demo-db), so they are no reason.
  enum class Opening { Existing, Replacing };
  // Connects the calling thread at once, so that a server that is down or
  // a refused login is a DataError here and not at the first report.
  // Host statements may write placeholders ?1 (as for every engine) or $1.
  explicit PostgresLibrary(std::string uri, Opening opening = Opening::Existing);
  ~PostgresLibrary() override;

  // The URI with any password taken out, fit for messages.
  const std::string& target() const;

  // Replaces the rows of every table with those of `source`, read table by
  // table in key order, in one transaction: a failure leaves the old rows.
  void importFrom(DataLibrary& source);

 private:
  std::string target_;
};

// "postgresql://…" or "postgres://…".
VARTU_HOST_API bool isPostgresUri(std::string_view target);
// The URI without its password (user:secret@ and password=… both go).
VARTU_HOST_API std::string redactUri(std::string_view uri);

}  // namespace vartu::host
