#include "vartu/host/database.h"

#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"

namespace vartu::host {

std::unique_ptr<SqlDatabase> openDatabase(const std::string& target) {
  if (isPostgresUri(target)) return std::make_unique<PostgresLibrary>(target);
  return std::make_unique<SqliteLibrary>(target);
}

}  // namespace vartu::host
