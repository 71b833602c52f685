#pragma once
// A data library over an SQL database, with the few host-internal statements
// the host's own services need (access rights, control security, system
// variables, structure levels). The module never sees this interface.
#include <string_view>
#include <vector>

#include "vartu/host/data.h"
#include "vartu/host/filter.h"

namespace vartu::host {

class VARTU_HOST_API SqlDatabase : public DataLibrary {
 public:
  // A fixed statement of the host with its values bound, never pasted:
  // placeholders are written "?" whatever the engine. Rows come back as
  // values: texts as CSTRING, integers as LONG, others as REAL, NULL blank.
  // Runs on the calling thread's connection. Throws DataError.
  virtual std::vector<std::vector<Value>> query(std::string_view sql,
                                                const std::vector<Value>& params = {}) = 0;
  // The same for a statement that changes rows; answers the rows changed.
  virtual long long execute(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  virtual SqlDialect dialect() const = 0;
};

}  // namespace vartu::host
