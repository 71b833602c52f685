// An SQL statement set on a table is parsed or refused with a DataError,
// nothing else.
#include "parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto dialect = data[0] & 0x80 ? vartu::host::SqlDialect::Postgres : vartu::host::SqlDialect::Sqlite;
  try {
    vartu::host::parseStatement(vartu::fuzz::viewOf(data[0]).front(), vartu::fuzz::textOf(data, size), dialect);
  } catch (const vartu::host::DataError&) {
  }
  return 0;
}
