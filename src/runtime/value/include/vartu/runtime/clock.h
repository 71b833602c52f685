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

// Proleptic Gregorian, 1 January 1801 (day 4) to 31 December 9999 (day
// 2994626). A month or day beyond its range carries over (month 13 is January
// of the next year, day 0 the last day of the month before); a result outside
// the range is 0.
VARTU_RUNTIME_API int32_t dateFromYmd(int y, int m, int d);
// {0, 0, 0} for a day outside the range (0 included).
VARTU_RUNTIME_API Ymd ymdFromDate(int32_t day);
// 0 for a negative part or a time past 24:00.
VARTU_RUNTIME_API int32_t timeFromHms(int h, int m, int s, int hundredths = 0);
// A real calendar date inside the range, without carrying.
VARTU_RUNTIME_API bool validYmd(int y, int m, int d);

// "31.12.2024", "31/12/24", "2024-12-31" or a plain day number; blank is 0
// (no date). Two-digit years 00-49 are 2000-2049, 50-99 are 1950-1999.
// A date that does not exist (31.02.2024) or lies outside the range is nullopt.
VARTU_RUNTIME_API std::optional<int32_t> parseDate(std::string_view text);

// Today and now; from SOURCE_DATE_EPOCH when it is set, so that two runs
// on the same data give byte-identical outputs.
VARTU_RUNTIME_API int32_t today();
VARTU_RUNTIME_API int32_t now();

}  // namespace vartu
