#pragma once
// The host's choice of data library from one text: a PostgreSQL connection
// URI picks the server, anything else is an SQLite database file.
#include <memory>
#include <string>

#include "vartu/host/sql_database.h"

namespace vartu::host {

// "postgresql://user@host/db" or "postgres://…" → PostgresLibrary; a path →
// SqliteLibrary on that file. Throws DataError when it cannot connect or open.
VARTU_HOST_API std::unique_ptr<SqlDatabase> openDatabase(const std::string& target);

}  // namespace vartu::host
