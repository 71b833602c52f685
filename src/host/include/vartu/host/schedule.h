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

// An instant as the zone's local time, "2025-03-30 07:00".
VARTU_HOST_API std::string localText(int64_t instant, const std::string& zone);

}  // namespace vartu::host::subs
