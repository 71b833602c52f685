#include "vartu/host/schema.h"

#include <sqlite3.h>

#include "sqlgen.h"
#include "vartu/host/subscriptions.h"

namespace vartu::host {

// The dictionary's tables, then the subscriptions' own.
std::string ddl(bool postgres) {
  return sqlgen::ddl(postgres ? SqlDialect::Postgres : SqlDialect::Sqlite) + subs::subscriptionDdl(postgres);
}

void createSchema(sqlite3* db) {
  std::string sql = "BEGIN;\n" + sqlgen::ddl(SqlDialect::Sqlite) + "COMMIT;\n";
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw DataError("No se pudo crear el esquema", text);
  }
}

}  // namespace vartu::host
