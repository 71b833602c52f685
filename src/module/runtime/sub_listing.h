#pragma once
// Rows read by an SQL statement set on a table: the crews, members,
// materials and instructions of a work sheet, the structure levels of a
// company. A report or window builds the query text, names the table as
// its stop message shows it (" TCT ", or one blank) and handles each row,
// which the call leaves in the table's record buffer:
//
//   forEachRow(host::TableId::TCT, "SELECT * FROM TCT  WHERE ...", " TCT ", [&] { ... });
#include <functional>
#include <memory>
#include <string_view>

#include "vartu/host/dict.h"

namespace vartu::host {
class Cursor;
class DataLibrary;
}

namespace vartu::module {

// The length of a report's query buffer: a longer query is cut there.
inline constexpr size_t kQueryBuffer = 10040;

// Sets the query, cut to the query buffer and without trailing blanks, as
// the SQL statement of `table`, and runs `perRow` for each row in the order
// the database returns them. A statement the data layer refuses shows the
// runtime's stop message (the error text, `between`, the file error text).
// Within a report's run the user who goes on goes on with the application,
// not with the run: it ends there as failed (RunStopped), publishing
// nothing, since its pages and export would lack what the statement was
// to read. Elsewhere (a window's list) the call gives no rows and answers
// false.
bool forEachRow(host::TableId table, std::string_view query, std::string_view between,
                const std::function<void()>& perRow);

// Marks the calling thread as running a report while it lives.
class ReportRunScope {
 public:
  ReportRunScope();
  ~ReportRunScope();
  ReportRunScope(const ReportRunScope&) = delete;
  ReportRunScope& operator=(const ReportRunScope&) = delete;

 private:
  bool outer_;
};

// The same rows read one at a time, for a report that works through them in
// steps: open as forEachRow does (false after the stop message), then each
// next() leaves one more row in the table's buffer, false at the end.
class Rows {
 public:
  Rows();
  ~Rows();
  bool open(host::TableId table, std::string_view query, std::string_view between);
  bool next();
  void close();

 private:
  std::shared_ptr<host::DataLibrary> library_;  // kept while its rows are read
  std::unique_ptr<host::Cursor> rows_;
};

}  // namespace vartu::module
