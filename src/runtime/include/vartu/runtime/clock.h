#pragma once
// Calendar arithmetic of the system: dates are day numbers counted from
// 28 December 1800 (1 January 1801 is day 4), times are hundredths of a
// second after midnight plus one. 0 means none for both.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vartu/runtime/export.h"

namespace vartu {

struct Ymd { int year, month, day; };

VARTU_RUNTIME_API int32_t dateFromYmd(int y, int m, int d);
VARTU_RUNTIME_API Ymd ymdFromDate(int32_t day);
VARTU_RUNTIME_API int32_t timeFromHms(int h, int m, int s, int hundredths = 0);

// "31.12.2024", "31/12/24", "2024-12-31" or a plain day number.
VARTU_RUNTIME_API std::optional<int32_t> parseDate(std::string_view text);

// Today and now; from SOURCE_DATE_EPOCH when it is set, so that two runs
// on the same data give byte-identical outputs.
VARTU_RUNTIME_API int32_t today();
VARTU_RUNTIME_API int32_t now();

}  // namespace vartu
