#pragma once
// The demo database: a small maintenance company with equipment, crews,
// preventive programme, history, readings, accidents, fuel loads and
// external repairs, every table filled. The same SOURCE_DATE_EPOCH gives
// the same database.
#include <string>
#include <string_view>

#include "vartu/host/export.h"

namespace vartu::host {

// `scale` is about the number of operating-unit readings (UOM); the other
// large tables grow with it. The file is written beside `path` and renamed
// into place, so a failed build leaves no half database; an existing file
// at `path` is replaced only by a complete one. A PostgreSQL URI loads the
// demo into that database instead, its tables replaced in one transaction.
// Throws DataError.
VARTU_HOST_API void buildDemoDatabase(const std::string& path, int scale = 200);

// The demo database with one table made large for benchmarks: "TCO" with
// `rows` fuels. Fuel codes hold two characters, so beyond a few thousand
// rows they repeat; that table's key index is then not unique, and each
// row's description ("Combustible 0000001") tells the rows apart.
// Throws DataError (std::invalid_argument for a table it cannot enlarge).
VARTU_HOST_API void buildScaledTable(const std::string& path, std::string_view prefix, long long rows);

}  // namespace vartu::host
