#pragma once
// The tables of the dictionary as SQL: one table per prefix, one column per
// field, one index per key.
#include <string>

#include "vartu/host/export.h"

struct sqlite3;

namespace vartu::host {

// CREATE TABLE / CREATE INDEX statements for every table, each ending ";\n".
VARTU_HOST_API std::string ddl(bool postgres);

// Creates what is missing of the schema in an open SQLite database; a
// database that already has it is left as it is. Throws DataError.
VARTU_HOST_API void createSchema(sqlite3* db);

}  // namespace vartu::host
