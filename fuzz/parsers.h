#pragma once
// What the parser targets share: the views and tables an input is read
// against, chosen by its first byte, so that the fuzzer reaches the fields
// of primary and joined tables alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vartu/host/data.h"
#include "vartu/host/filter.h"

namespace vartu::fuzz {

inline const host::ViewTables& viewOf(uint8_t b) {
  using host::TableId;
  static const host::ViewTables views[] = {
      {TableId::UOM, TableId::UOP, TableId::MAQ},
      {TableId::MAQ},
      {TableId::INS, TableId::TIN, TableId::MSI},
      {TableId::TCO},
      {TableId::NRP, TableId::MAQ, TableId::PRO},
  };
  return views[b % (sizeof views / sizeof views[0])];
}

// The input past its first byte, as the text a window or the host would give.
inline std::string_view textOf(const uint8_t* data, size_t size) {
  return size > 1 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();
}

}  // namespace vartu::fuzz
