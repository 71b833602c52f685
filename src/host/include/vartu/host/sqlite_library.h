#pragma once
// The data library on an SQLite database file: one connection per thread,
// opened on the thread's first use and closed when the thread ends or the
// library goes away. Cursors stream rows, read ahead on a connection and a
// thread of their own; a cursor belongs to the thread that made it, whose
// buffers its rows fill.
#include <memory>
#include <string>

#include "vartu/host/sql_database.h"

namespace vartu::host {

class VARTU_HOST_API SqliteLibrary final : public SqlDatabase {
 public:
  // Opens the calling thread's connection at once, so that a file that
  // cannot be opened is a DataError here and not at the first report.
  explicit SqliteLibrary(std::string path);
  ~SqliteLibrary() override;
  SqliteLibrary(const SqliteLibrary&) = delete;
  SqliteLibrary& operator=(const SqliteLibrary&) = delete;

  void open(TableId table, bool withRelated) override;
  void close(TableId table) override;
  bool fetch(KeyRef key) override;
  std::unique_ptr<Cursor> view(const ViewSpec& viewSpec) override;
  std::pair<Value, Value> range(const ViewSpec& viewSpec, FieldRef field) override;
  std::unique_ptr<Cursor> sql(TableId table, std::string_view statement) override;

  std::vector<std::vector<Value>> query(std::string_view sql, const std::vector<Value>& params = {}) override;
  long long execute(std::string_view sql, const std::vector<Value>& params = {}) override;
  SqlDialect dialect() const override { return SqlDialect::Sqlite; }
  std::string filePath() const override { return path(); }

  const std::string& path() const;
  // How many times the calling thread has opened `table` and not closed it.
  int openCount(TableId table) const;
  // Connections now open, over all threads.
  int connectionCount() const;

  struct Shared;
  struct Connection;

 private:
  std::shared_ptr<Connection> connection() const;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vartu::host
