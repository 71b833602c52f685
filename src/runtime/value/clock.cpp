/*
 * Turns calendar dates and clock times into day and hundredth counts and back, and reads dates
 * from typed text. Every date conversion goes through one pair of 64-bit functions counting from
 * 1970, and kEpoch shifts between that count and the system's. Two policies sit on top:
 * dateFromYmd carries overflowing parts, while strictDate refuses them first and then calls it,
 * which is the path parseDate takes. today and now use the environment's timestamp if there is
 * one, otherwise the local clock.
 */
#include "vartu/runtime/clock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace vartu {
namespace {

constexpr int32_t kFirstDay = 4;        // 1 January 1801
constexpr int32_t kLastDay = 2994626;   // 31 December 9999
constexpr int32_t kLastTime = 8640001;  // 24:00:00.00

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil); month must already be 1..12.
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, so a leap day falls last and
  // shifts no later month: 1 March gets doy 0, 1 January doy 306.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr Ymd civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365. The last one matters only on the
  // final day of an era: doe 146096 gives 145999 / 365 = 399, where without it the year would come
  // out as 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(era * 400 + yoe + (m <= 2)), static_cast<int>(m),
          static_cast<int>(d)};
}

// Day 0 of the system's count, 28 December 1800, on the 1970 count.
constexpr int64_t kEpoch = daysFromCivil(1800, 12, 28);
static_assert(daysFromCivil(1801, 1, 1) - kEpoch == kFirstDay);
static_assert(daysFromCivil(9999, 12, 31) - kEpoch == kLastDay);

// m indexes the table, so callers must have checked 1..12 first.
int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A run of 1..maxDigits decimal digits, the whole of `s`.
std::optional<int> digits(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing has to reach the end of the text, so "12a" is refused rather than read as 12.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int32_t> strictDate(int y, int m, int d) {
  // Checked before the conversion because dateFromYmd would carry 31.02.2024 over to 2 March.
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  const int32_t day = dateFromYmd(y, m, d);
  if (day == 0) return std::nullopt;
  return day;
}

// Seconds since 1970 UTC from SOURCE_DATE_EPOCH; a malformed value is
// ignored, as if it were not set.
std::optional<int64_t> sourceDateEpoch() {
  const char* env = std::getenv("SOURCE_DATE_EPOCH");
  if (!env || !*env) return std::nullopt;
  std::string_view s(env);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

struct LocalNow {
  std::tm tm{};
  int hundredths = 0;
};

LocalNow localNow() {
  using namespace std::chrono;
  // Seconds and hundredths come from this one reading, so they belong to the same instant.
  const auto t = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(t);
  LocalNow n;
  localtime_r(&secs, &n.tm);
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  n.hundredths = static_cast<int>(ms / 10);
  return n;
}

}  // namespace

bool validYmd(int y, int m, int d) {
  return y >= 1801 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

int32_t dateFromYmd(int y, int m, int d) {
  // Month and day overflow carry into the next month or year, so that
  // dateFromYmd(y, m + 1, 1) - 1 is the last day of month m.
  int64_t yy = y, mm = m - 1;
  // Division rounding down, so month 0 (mm -1) gives year - 1 and, below, mm 11: December.
  yy += mm >= 0 ? mm / 12 : (mm - 11) / 12;
  mm -= (mm >= 0 ? mm / 12 : (mm - 11) / 12) * 12;
  // Wider than the valid years because the day may still carry back into range: (10000, 1, 0) is
  // 31 December 9999.
  if (yy < 1700 || yy > 10100) return 0;
  const int64_t day = daysFromCivil(yy, mm + 1, 1) + (static_cast<int64_t>(d) - 1) - kEpoch;
  if (day < kFirstDay || day > kLastDay) return 0;
  return static_cast<int32_t>(day);
}

Ymd ymdFromDate(int32_t day) {
  if (day < kFirstDay || day > kLastDay) return {0, 0, 0};
  return civilFromDays(day + kEpoch);
}

int32_t timeFromHms(int h, int m, int s, int hundredths) {
  if (h < 0 || m < 0 || s < 0 || hundredths < 0) return 0;
  // Minutes and seconds above 59 carry: 1:90 equals 2:30. The final + 1 makes midnight 1, keeping
  // 0 for no time.
  const int64_t t = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 100 + hundredths + 1;
  return t > kLastTime ? 0 : static_cast<int32_t>(t);
}

std::optional<int32_t> parseDate(std::string_view text) {
  const std::string_view s = trim(text);
  if (s.empty()) return 0;
  if (s.find_first_not_of("0123456789") == std::string_view::npos) {
    auto n = digits(s, 7);
    // 0 passes as no date, but 1 to 3 are refused, as they precede the first valid day.
    if (!n || (*n != 0 && (*n < kFirstDay || *n > kLastDay))) return std::nullopt;
    return *n;
  }
  const size_t sep1 = s.find_first_of("./-");
  if (sep1 == std::string_view::npos) return std::nullopt;
  const char sep = s[sep1];
  // Both separators must be the same character and there may be no third: "31.12/2024" is refused.
  const size_t sep2 = s.find(sep, sep1 + 1);
  if (sep2 == std::string_view::npos || s.find(sep, sep2 + 1) != std::string_view::npos)
    return std::nullopt;
  const std::string_view a = s.substr(0, sep1), b = s.substr(sep1 + 1, sep2 - sep1 - 1),
                         c = s.substr(sep2 + 1);
  // Only a four-character first part selects year-first order; "31-12-2024" goes on to the
  // day-first reading below.
  if (sep == '-' && a.size() == 4) {  // ISO 8601: 2024-12-31
    auto y = digits(a, 4), m = digits(b, 2), d = digits(c, 2);
    if (!y || !m || !d) return std::nullopt;
    return strictDate(*y, *m, *d);
  }
  auto d = digits(a, 2), m = digits(b, 2);
  if (!d || !m || (c.size() != 2 && c.size() != 4)) return std::nullopt;
  auto y = digits(c, 4);
  if (!y) return std::nullopt;
  // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
  if (c.size() == 2) *y += *y < 50 ? 2000 : 1900;
  return strictDate(*y, *m, *d);
}

int32_t today() {
  if (auto e = sourceDateEpoch())
    return static_cast<int32_t>(std::min<int64_t>(*e / 86400 - kEpoch, kLastDay));
  const LocalNow n = localNow();
  return dateFromYmd(n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday);
}

int32_t now() {
  // The time of day in UTC, unlike the local time below: noon gives 4320001.
  if (auto e = sourceDateEpoch()) return static_cast<int32_t>(*e % 86400 * 100 + 1);
  const LocalNow n = localNow();
  return timeFromHms(n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.hundredths);
}

}  // namespace vartu
