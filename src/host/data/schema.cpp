#include "vartu/host/schema.h"

#include "sqlgen.h"
#include "vartu/host/subscriptions.h"

namespace vartu::host {

// The dictionary's tables, then the subscriptions' own.
std::string ddl(bool postgres) {
  return sqlgen::ddl(postgres ? SqlDialect::Postgres : SqlDialect::Sqlite) + subs::subscriptionDdl(postgres);
}

}  // namespace vartu::host
