#pragma once
// The data library over an SQL engine, written once: each thread gets its
// own connection on its first use, closed when the thread ends or the
// library goes away; tables are probed once per connection; keyed fetches,
// views, ranges and the host's own statements read their rows by the same
// rules on every engine. What differs between engines is their driver's
// (SqliteLibrary, PostgresLibrary). A cursor belongs to the thread that
// made it, whose buffers its rows fill.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vartu/host/sql_database.h"

namespace vartu::host {

namespace driver {
class Driver;
class Connection;
}  // namespace driver

// Rows written into tables, in the calling thread's connection and its
// transaction: cells in record order, coerced to their fields' types; cells
// left out are blank or zero. finish() sends what is still held back.
class VARTU_HOST_API RowWriter {
 public:
  virtual ~RowWriter();
  virtual void row(TableId table, const std::vector<Value>& cells) = 0;
  virtual void finish() = 0;
};

// A parameter of a host statement: a value, or bytes (a BLOB, a BYTEA)
// bound where they lie, neither copied nor spelt out as text. The bytes
// must outlive the call.
struct VARTU_HOST_API Param {
  Param(Value v) : value(std::move(v)) {}                            // NOLINT
  Param(std::string t) : value(Value::ofText(std::move(t))) {}       // NOLINT
  Param(const char* t) : value(Value::ofText(t)) {}                  // NOLINT
  Param(long long n) : value(Value::ofNumber(static_cast<double>(n), VarType::Long)) {}  // NOLINT
  Param(long n) : Param(static_cast<long long>(n)) {}                // NOLINT
  Param(int n) : Param(static_cast<long long>(n)) {}                 // NOLINT
  static Param ofBytes(std::string_view b) {
    Param p{Value{}};
    p.isBytes = true;
    p.bytes = b;
    return p;
  }
  Value value;
  bool isBytes = false;
  std::string_view bytes;
};

// A statement's rows as the engine gives them: its columns' names, and
// each cell as the engine writes it as text (NULL as ""), a BLOB's or a
// BYTEA's as its bytes.
struct NamedRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// The reason a statement that is not one query that only reads is refused.
inline constexpr const char* kNotOneQuery = "no es una sola consulta que solo lea";

class VARTU_HOST_API SqlLibrary : public SqlDatabase {
 public:
  ~SqlLibrary() override;
  SqlLibrary(const SqlLibrary&) = delete;
  SqlLibrary& operator=(const SqlLibrary&) = delete;

  void open(TableId table, bool withRelated) override;
  void close(TableId table) override;
  bool fetch(KeyRef key) override;
  std::unique_ptr<Cursor> view(const ViewSpec& viewSpec) override;
  std::pair<Value, Value> range(const ViewSpec& viewSpec, FieldRef field) override;
  std::unique_ptr<Cursor> sql(TableId table, std::string_view statement) override;
  std::vector<std::vector<Value>> query(std::string_view sql, const std::vector<Value>& params = {}) override;
  long long execute(std::string_view sql, const std::vector<Value>& params = {}) override;
  SqlDialect dialect() const override;

  // Creates the tables and indexes that are missing, in one transaction.
  // Throws DataError.
  void createSchema();
  // Drops the dictionary's tables and creates them again, empty and without
  // their indexes, for a load that indexes them after its rows (in the
  // caller's transaction). Throws DataError(failure, reason).
  void recreateTables(const std::string& failure);
  // `work` in one transaction on the calling thread's connection: committed
  // when it returns, rolled back when it throws (what it threw goes on).
  void inTransaction(const std::function<void()>& work, const std::string& failure);
  // Statements of the host run as one script (several, separated by ";")
  // on the calling thread's connection. Throws DataError(failure, reason).
  void runScript(const std::string& sql, const std::string& failure = "Error en la sentencia");
  // Rows written the way this engine loads them best (prepared inserts,
  // COPY), on the calling thread's connection.
  std::unique_ptr<RowWriter> rowWriter();

  // A host statement on the calling thread's connection, its parameters
  // bound (bytes as they are), its rows named; `failure` says what failed.
  // Throws DataError(failure, reason).
  NamedRows statement(std::string_view sql, const std::vector<Param>& params, const std::string& failure);
  // The same for a statement that changes rows: the rows it changed.
  long long change(std::string_view sql, const std::vector<Param>& params, const std::string& failure);
  // One query that only reads, prepared and not run: the names of the
  // columns it would give. Anything else (a second statement, a statement
  // that could change rows) is DataError(failure, kNotOneQuery); what the
  // engine refuses, DataError(failure, its reason).
  std::vector<std::string> prepareQuery(std::string_view sql, const std::string& failure);
  // That query run where it can change nothing, its cells as text. Not
  // inside a transaction of the caller.
  NamedRows readOnlyQuery(std::string_view sql, const std::string& failure);
  // PostgreSQL: the calling thread's connection listens on `channel`;
  // answers the socket that becomes readable when a notification comes,
  // -1 on an engine without them. A connection that listens is not made
  // again when it is lost (its socket would change under the caller): its
  // statements fail, and the caller opens the library anew.
  int listen(const std::string& channel);
  // Whether notifications came to the calling thread's connection since
  // the last call; they are taken.
  bool notified();

  // How many times the calling thread has opened `table` and not closed it.
  int openCount(TableId table) const;
  // Connections now open, over all threads.
  int connectionCount() const;

  struct Shared;
  struct Connection;

 protected:
  // Connects the calling thread at once, so that a database that cannot
  // be reached is a DataError here and not at the first report.
  explicit SqlLibrary(std::shared_ptr<driver::Driver> driver);
  // The calling thread's connection.
  std::shared_ptr<Connection> connection() const;
  driver::Connection& link() const;
  // What the calling thread's connection knew of the tables is gone (they
  // were made again).
  void forgetTables() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vartu::host
