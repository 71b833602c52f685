#pragma once
// The tables of the dictionary as SQL: one table per prefix, one column per
// field, one index per key.
#include <string>

#include "vartu/host/export.h"

namespace vartu::host {

// CREATE TABLE / CREATE INDEX statements for every table, each ending ";\n".
VARTU_HOST_API std::string ddl(bool postgres);

}  // namespace vartu::host
