#pragma once
// When a subscription's runs fall due: daily at a time, weekly on given
// days, monthly on a day, all in the subscription's own time zone (the
// site's), so that every worker on every machine computes the same instants.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/host/export.h"

namespace vartu::host::subs {

struct ScheduleError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

enum class Frequency { Daily, Weekly, Monthly };

struct VARTU_HOST_API Schedule {
  Frequency frequency = Frequency::Daily;
  int minute = 0;          // minutes after local midnight
  std::vector<int> days;   // weekly: 1 (lunes) … 7 (domingo); monthly: 1 … 31
  std::string zone;        // IANA name ("America/Santiago")

  // The stored columns: FRECUENCIA ("diaria", "semanal", "mensual"),
  // HORA ("07:30") and DIAS ("lu,ju" or "31").
  std::string frequencyText() const;
  std::string timeText() const;
  std::string daysText() const;
};

// From the stored columns, or from what the command line takes:
// "diaria 07:00", "semanal lu,ju 07:00", "mensual 31 06:00". Throws
// ScheduleError with a Spanish text.
VARTU_HOST_API Schedule parseSchedule(const std::string& frequency, const std::string& time,
                                      const std::string& days, const std::string& zone);
VARTU_HOST_API Schedule parseSchedule(const std::string& text, const std::string& zone);
VARTU_HOST_API std::string describe(const Schedule& s);  // "semanal lu,ju 07:00 (Europe/Madrid)"

// The zone this machine runs in ("UTC" when it cannot tell).
VARTU_HOST_API std::string localZone();

// The latest instant due at or before `now` and not before `since`
// (seconds since 1970, UTC). A local time that a change to summer time
// skips falls due at the change; one that the return to winter time
// repeats falls due once, the first time. A monthly day past the month's
// end falls on its last day.
VARTU_HOST_API std::optional<int64_t> lastDue(const Schedule& s, int64_t now, int64_t since);
// The first instant due after `after`.
VARTU_HOST_API std::optional<int64_t> nextDue(const Schedule& s, int64_t after);

// A criterion's value written between braces is a date relative to the day
// a run falls due, in the schedule's zone, so that a late or retried run
// covers the same period as on time:
//   {hoy}, {hoy-7}, {hoy+1}          that day, 7 days before, the day after
//   {inicio semana}, {fin semana-1}  Monday of its week, Sunday of the week before
//   {inicio mes-1}, {fin mes-1}      first and last day of the month before
//   {inicio año}, {fin año-1}        1 January, 31 December of the year before
// Letter case and blanks inside the braces do not matter ("{Fin Mes - 1}").
// A count of more than kRelativeCountMax is refused; whoever writes one
// (the desktop's form) keeps a date that far away as the date it is.
inline constexpr int kRelativeCountMax = 99999;
VARTU_HOST_API bool isRelativeDate(const std::string& value);
// The date a relative value stands for at `due` ("01.12.2026"), or nothing
// when `value` is not between braces. Throws ScheduleError for braces it
// does not understand, or a date before 1801 or after 9999.
VARTU_HOST_API std::optional<std::string> relativeDate(const std::string& value, int64_t due, const std::string& zone);
// NOMBRE=VALOR lines with each relative value as the date it stands for at `due`.
VARTU_HOST_API std::string resolveCriteria(const std::string& lines, int64_t due, const std::string& zone);

// An instant as the zone's local time, "2025-03-30 07:00".
VARTU_HOST_API std::string localText(int64_t instant, const std::string& zone);

}  // namespace vartu::host::subs
