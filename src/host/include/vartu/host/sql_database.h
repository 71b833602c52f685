#pragma once
// A data library over an SQL database, with the few host-internal statements
// the host's own services need (access rights, control security, system
// variables, structure levels). The module never sees this interface.
#include <string>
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
  // The file the database lives in, "" for a server.
  virtual std::string filePath() const { return {}; }
  // Whether the base could only be opened for reading (a file the user may
  // not write, or on a read-only disk): reports, which only read, run;
  // whatever writes fails.
  virtual bool readOnly() const { return false; }
};

// Why a file a run would write is the database in use (or one of its
// companion files), or "" when it is not: an output must never replace the
// base it was read from.
VARTU_HOST_API std::string databaseClash(const SqlDatabase& db, const std::string& file);
// The same for every file a destination writes from a base name.
VARTU_HOST_API std::string databaseClash(const SqlDatabase& db, const std::string& destination,
                                         const std::string& base);

}  // namespace vartu::host
