#pragma once
// Related records fetched by key for the record in hand. A report sets the
// key's fields in the buffer and calls
//
//   fetchOrClear(TCU::TCULLAVE);
//
// so that a missing record prints blank fields, never the previous one's.
#include "vartu/host/data.h"

namespace vartu::module {

inline void fetchOrClear(host::KeyRef key) {
  if (!host::data()->fetch(key)) host::clearBuffer(key.table);
}

}  // namespace vartu::module
