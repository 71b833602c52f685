// An order text is parsed or refused with a DataError, nothing else.
#include "parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    vartu::host::parseOrder(vartu::fuzz::textOf(data, size), vartu::fuzz::viewOf(data[0]));
  } catch (const vartu::host::DataError&) {
  }
  return 0;
}
