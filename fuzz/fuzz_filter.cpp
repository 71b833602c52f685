// A filter text is compiled or refused with a DataError; anything else
// (another exception, a crash, a sanitizer report) is a fault.
#include "parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto dialect = data[0] & 0x80 ? vartu::host::SqlDialect::Postgres : vartu::host::SqlDialect::Sqlite;
  try {
    vartu::host::compileFilter(vartu::fuzz::textOf(data, size), vartu::fuzz::viewOf(data[0]), dialect);
  } catch (const vartu::host::DataError&) {
  }
  return 0;
}
