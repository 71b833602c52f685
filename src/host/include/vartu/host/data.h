#pragma once
// The host's data layer as the module sees it: tables opened with their
// related tables, keyed fetches, views and SQL statements. One instance per
// process, installed by the host program; every thread gets its own
// connection and its own record buffers.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/host/dict.h"
#include "vartu/host/export.h"
#include "vartu/runtime/process.h"

namespace vartu::host {

// A failure of the data layer. `what()` is the error text, `fileError` the
// database's own reason ("no existe la tabla TCO"). A run that meets one
// ends with both, whichever call it came from.
struct VARTU_HOST_API DataError : RunError {
  DataError(const std::string& text, std::string fileError) : RunError(text, std::move(fileError)) {}
};

struct ViewSpec {
  TableId primary;
  std::optional<KeyRef> key;   // the order when `order` is blank; ties broken by the primary key
  std::vector<TableId> joins;  // related tables fetched with each row (left joins: a
                               // missing related row leaves its buffer blank)
  std::string filter;          // filter text over the view's fields ("TCO:COMB >= 'A'"), may be blank
  std::string order;           // order text "UOM:F_REPORTE,UOM:NRO_MAQUINA", may be blank
};

// Rows one after another into the calling thread's record buffers.
class VARTU_HOST_API Cursor {
 public:
  virtual ~Cursor();
  // Loads the next row; false at the end. Throws DataError (lost connection ...).
  virtual bool next() = 0;
};

class VARTU_HOST_API DataLibrary {
 public:
  virtual ~DataLibrary();
  // Reference-counted per thread. Throws DataError when a table is missing.
  virtual void open(TableId table, bool withRelated) = 0;
  virtual void close(TableId table) = 0;
  // Fetch by key: the key's fields are taken from the buffer. A miss answers
  // false and leaves the buffer as it was; it is not an error.
  virtual bool fetch(KeyRef key) = 0;
  // Throws DataError when the filter or order text does not parse or names a
  // field outside the view; nothing then reaches the database.
  virtual std::unique_ptr<Cursor> view(const ViewSpec& viewSpec) = 0;
  // The lowest and highest value of `field` over the view, for progress.
  virtual std::pair<Value, Value> range(const ViewSpec& viewSpec, FieldRef field) = 0;
  // "SELECT * FROM T WHERE ... [ORDER BY ...]" on one table; refused (DataError)
  // when it is anything else.
  virtual std::unique_ptr<Cursor> sql(TableId table, std::string_view statement) = 0;
};

// The installed library; throws DataError when there is none.
VARTU_HOST_API std::shared_ptr<DataLibrary> data();
VARTU_HOST_API void installData(std::shared_ptr<DataLibrary> library);

}  // namespace vartu::host
