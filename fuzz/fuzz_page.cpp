// A page file from disk is read, or refused with a FormatError; what it
// reads as is then dumped as the golden tests read pages.
#include <string>

#include "vartu/runtime/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const vartu::page::Page page = vartu::page::parseWmf(bytes, "entrada.wmf");
    (void)vartu::page::dump(page, 1);
  } catch (const vartu::page::FormatError&) {
  }
  return 0;
}
