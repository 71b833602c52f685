// When subscriptions fall due: a table of schedules and instants across
// summer-time changes, month ends and weekdays.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "vartu/host/schedule.h"

namespace {

using namespace vartu::host::subs;

int64_t at(const char* utc) {
  QDateTime d = QDateTime::fromString(QString::fromLatin1(utc), QStringLiteral("yyyy-MM-dd HH:mm"));
  d.setTimeZone(QTimeZone::utc());
  return d.toSecsSinceEpoch();
}

std::string utc(std::optional<int64_t> t) {
  if (!t) return "none";
  return QDateTime::fromSecsSinceEpoch(*t, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

struct Case {
  const char* what;
  const char* schedule;
  const char* zone;
  const char* now;       // UTC
  const char* last;      // UTC, the latest due at or before now
  const char* next;      // UTC, the first due after now
};

TEST(Schedule, DueTimesAcrossSummerTimeMonthEndsAndWeekdays) {
  const Case cases[] = {
      {"daily, before today's time", "diaria 07:00", "Europe/Madrid", "2025-01-15 05:00", "2025-01-14 06:00", "2025-01-15 06:00"},
      {"daily, exactly at the time", "diaria 07:00", "Europe/Madrid", "2025-01-15 06:00", "2025-01-15 06:00", "2025-01-16 06:00"},
      {"daily, summer time moves the instant", "diaria 07:00", "Europe/Madrid", "2025-03-30 12:00", "2025-03-30 05:00", "2025-03-31 05:00"},
      // 02:30 does not exist on 30 March 2025 in Madrid: it falls due at the change (01:00 UTC).
      {"daily, a skipped local time", "diaria 02:30", "Europe/Madrid", "2025-03-30 12:00", "2025-03-30 01:00", "2025-03-31 00:30"},
      // 02:30 happens twice on 26 October 2025: once, the first time (00:30 UTC).
      {"daily, a repeated local time", "diaria 02:30", "Europe/Madrid", "2025-10-26 01:45", "2025-10-26 00:30", "2025-10-27 01:30"},
      {"daily, southern summer time", "diaria 08:00", "America/Santiago", "2025-04-06 20:00", "2025-04-06 12:00", "2025-04-07 12:00"},
      {"weekly, the days given", "semanal lu,ju 07:00", "UTC", "2025-01-15 12:00", "2025-01-13 07:00", "2025-01-16 07:00"},
      {"weekly, Sunday", "semanal do 23:59", "UTC", "2025-01-15 12:00", "2025-01-12 23:59", "2025-01-19 23:59"},
      {"monthly, day 31 in February", "mensual 31 06:00", "UTC", "2025-03-10 00:00", "2025-02-28 06:00", "2025-03-31 06:00"},
      {"monthly, day 31 in a leap February", "mensual 31 06:00", "UTC", "2024-03-01 00:00", "2024-02-29 06:00", "2024-03-31 06:00"},
      {"monthly, day 30 in April", "mensual 30 06:00", "UTC", "2025-05-01 00:00", "2025-04-30 06:00", "2025-05-30 06:00"},
      {"monthly, two days", "mensual 1,15 00:00", "UTC", "2025-01-20 00:00", "2025-01-15 00:00", "2025-02-01 00:00"},
      {"monthly, the local date of the zone", "mensual 1 00:30", "America/New_York", "2025-02-01 04:00", "2025-01-01 05:30", "2025-02-01 05:30"},
  };
  for (const Case& c : cases) {
    Schedule s = parseSchedule(c.schedule, c.zone);
    EXPECT_EQ(utc(lastDue(s, at(c.now), 0)), c.last) << c.what;
    EXPECT_EQ(utc(nextDue(s, at(c.now))), c.next) << c.what;
  }
}

TEST(Schedule, NothingIsDueBeforeTheSubscriptionBegan) {
  Schedule s = parseSchedule("diaria 07:00", "UTC");
  EXPECT_EQ(utc(lastDue(s, at("2025-01-15 08:00"), at("2025-01-15 07:30"))), "none");
  EXPECT_EQ(utc(lastDue(s, at("2025-01-16 08:00"), at("2025-01-15 07:30"))), "2025-01-16 07:00");
}

TEST(Schedule, StoredColumnsReadBackAndBadTextsAreRefused) {
  Schedule s = parseSchedule("semanal ju,lu,ju 07:05", "Europe/Madrid");
  EXPECT_EQ(s.frequencyText(), "semanal");
  EXPECT_EQ(s.daysText(), "lu,ju");
  EXPECT_EQ(s.timeText(), "07:05");
  EXPECT_EQ(describe(parseSchedule(s.frequencyText(), s.timeText(), s.daysText(), s.zone)),
            "semanal lu,ju 07:05 (Europe/Madrid)");
  for (const char* bad : {"diaria 24:00", "diaria 7", "semanal 07:00", "semanal lx 07:00", "mensual 0 07:00",
                          "mensual 32 07:00", "anual 07:00", "diaria lu 07:00", "mensual 31 06:00 extra"})
    EXPECT_THROW(parseSchedule(bad, "UTC"), ScheduleError) << bad;
  EXPECT_THROW(parseSchedule("diaria 07:00", "Marte/Olimpo"), ScheduleError);
}

TEST(Schedule, RelativeDatesStandForTheDayTheRunFellDueInItsZone) {
  const struct {
    const char* value;
    const char* due;  // UTC
    const char* zone;
    const char* date;
  } cases[] = {
      {"{hoy}", "2027-01-31 20:00", "UTC", "31.01.2027"},
      {"{hoy}", "2027-01-31 20:00", "Asia/Tokyo", "01.02.2027"},            // already 1 February there
      {"{inicio mes}", "2027-02-01 02:00", "America/Santiago", "01.01.2027"},  // still 31 January there
      {"{inicio mes-1}", "2027-01-01 06:00", "UTC", "01.12.2026"},
      {"{fin mes-1}", "2027-03-01 06:00", "UTC", "28.02.2027"},
      {"{fin mes-1}", "2028-03-01 05:00", "Europe/Madrid", "29.02.2028"},
      {"{fin mes+1}", "2028-01-31 06:00", "UTC", "29.02.2028"},
      {"{fin mes}", "2027-02-10 06:00", "UTC", "28.02.2027"},
      {"{hoy-1}", "2028-03-01 05:00", "UTC", "29.02.2028"},
      {"{hoy-7}", "2027-03-01 06:00", "UTC", "22.02.2027"},
      {"{hoy+1}", "2027-12-31 06:00", "UTC", "01.01.2028"},
      {"{inicio semana}", "2027-01-06 06:00", "UTC", "04.01.2027"},  // a Wednesday: its Monday
      {"{fin semana}", "2027-01-06 06:00", "UTC", "10.01.2027"},
      {"{inicio semana}", "2027-01-10 06:00", "UTC", "04.01.2027"},  // a Sunday ends its week
      {"{inicio semana}", "2027-01-04 06:00", "UTC", "04.01.2027"},
      {"{inicio semana-1}", "2027-01-06 06:00", "UTC", "28.12.2026"},
      {"{fin semana-1}", "2027-01-06 06:00", "UTC", "03.01.2027"},
      {"{inicio año-1}", "2027-01-01 06:00", "UTC", "01.01.2026"},
      {"{ Fin  Año - 1 }", "2027-01-01 06:00", "UTC", "31.12.2026"},
      {"{FIN AÑO}", "2027-05-01 06:00", "UTC", "31.12.2027"},
      {"{fin ano}", "2027-05-01 06:00", "UTC", "31.12.2027"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isRelativeDate(c.value)) << c.value;
    EXPECT_EQ(relativeDate(c.value, at(c.due), c.zone).value_or("none"), c.date) << c.value << " " << c.due << " " << c.zone;
  }
  EXPECT_EQ(relativeDate("31.12.2024", 0, "UTC"), std::nullopt);
  EXPECT_FALSE(isRelativeDate("Unidad {3}"));
  for (const char* bad : {"{ayer}", "{}", "{hoy-}", "{hoy*2}", "{hoy-1-1}", "{inicio dia}", "{inicio mes-x}", "{hoy-123456}"})
    EXPECT_THROW(relativeDate(bad, at("2027-01-06 06:00"), "UTC"), ScheduleError) << bad;
  EXPECT_THROW(relativeDate("{inicio año-300}", at("2027-01-06 06:00"), "UTC"), ScheduleError);
  // The farthest count, and one more.
  EXPECT_EQ(relativeDate("{hoy+" + std::to_string(kRelativeCountMax) + "}", at("2027-01-06 06:00"), "UTC"), "21.10.2300");
  EXPECT_THROW(relativeDate("{hoy+" + std::to_string(kRelativeCountMax + 1) + "}", at("2027-01-06 06:00"), "UTC"),
               ScheduleError);
  EXPECT_EQ(resolveCriteria("GLO:FECHA_D={inicio mes-1}\nGLO:FECHA_H={fin mes-1}\nGLO:EMPRESA=Unidad {3}\n",
                            at("2028-03-01 05:00"), "Europe/Madrid"),
            "GLO:FECHA_D=01.02.2028\nGLO:FECHA_H=29.02.2028\nGLO:EMPRESA=Unidad {3}\n");
}

}  // namespace
