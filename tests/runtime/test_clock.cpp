/*
 * Checks how calendar dates and clock times turn into plain integers and back. Days count up from
 * 4 for 1 January 1801 to 2994626 for 31 December 9999. Times count hundredths of a second since
 * midnight plus one, which leaves 0 free to mean no value or one out of range. The tests of the
 * current date and time use a fixture, because they change SOURCE_DATE_EPOCH for the whole
 * process.
 */
#include <QDate>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "vartu/runtime/clock.h"

using namespace vartu;

TEST(Clock, DayNumbersAtTheAnchorsAndCarry) {
  // 2024 has 366 days and 29 February is its 60th, hence 81818 - 306.
  struct Case { int y, m, d; int32_t day; } cases[] = {
      {1801, 1, 1, 4},        {9999, 12, 31, 2994626}, {1970, 1, 1, 61730},
      {2000, 2, 29, 72746},   {2024, 12, 31, 81818},
      {1800, 12, 31, 0},      {10000, 1, 1, 0},       // outside the range
      {2024, 13, 1, 81819},   // month 13 is January of the next year
      {2025, 0, 31, 81818},   // month 0 is December of the year before
      {2024, 3, 0, 81818 - 306}, {2024, 2, 30, 81818 - 305},  // 29 Feb and 1 Mar 2024
  };
  for (const auto& c : cases)
    EXPECT_EQ(dateFromYmd(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
}

// Every day of the range maps back to itself and to the next calendar day of
// the one before, so leap years and century rules hold everywhere.
TEST(Clock, EveryDayOfTheRangeRoundTrips) {
  Ymd prev = ymdFromDate(4);
  ASSERT_EQ(prev.year, 1801);
  // Day 4 is read before the loop so that each step has a predecessor to compare with. The ASSERTs
  // stop at the first bad day instead of reporting millions.
  for (int32_t day = 5; day <= 2994626; ++day) {
    const Ymd d = ymdFromDate(day);
    ASSERT_TRUE(validYmd(d.year, d.month, d.day)) << day;
    ASSERT_EQ(dateFromYmd(d.year, d.month, d.day), day);
    const bool nextDay = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    const bool nextMonth = d.day == 1 && ((d.year == prev.year && d.month == prev.month + 1) ||
                                          (d.year == prev.year + 1 && d.month == 1 && prev.month == 12));
    ASSERT_TRUE(nextDay || nextMonth) << day;
    prev = d;
  }
  EXPECT_EQ(prev.year, 9999);
  for (int32_t outside : {0, 3, -1, 2994627}) EXPECT_EQ(ymdFromDate(outside).year, 0) << outside;
  EXPECT_TRUE(validYmd(2000, 2, 29));
  EXPECT_FALSE(validYmd(1900, 2, 29));
}

TEST(Clock, Times) {
  EXPECT_EQ(timeFromHms(0, 0, 0), 1);
  // 17 * 360000 + 30 * 6000 + 5 * 100 = 6300500 hundredths, plus one.
  EXPECT_EQ(timeFromHms(17, 30, 5), 6300501);
  EXPECT_EQ(timeFromHms(17, 30, 5, 99), 6300600);
  EXPECT_EQ(timeFromHms(24, 0, 0), 8640001);
  EXPECT_EQ(timeFromHms(24, 0, 1), 0);
  EXPECT_EQ(timeFromHms(-1, 0, 0), 0);
}

// An empty text and "0" parse to day 0, which differs from a refused text (nullopt). Unlike
// dateFromYmd, the parser does not carry: 31.02 is refused. Two-digit years up to 49 fall in 20xx,
// from 50 in 19xx.
TEST(Clock, ParseDate) {
  const std::optional<int32_t> none;
  struct Case { const char* text; std::optional<int32_t> day; } cases[] = {
      {"31.12.2024", 81818}, {"31/12/2024", 81818}, {"31.12.24", 81818}, {"2024-12-31", 81818},
      {"31-12-2024", 81818}, {"  31.12.2024 ", 81818}, {"81818", 81818}, {"1.1.1801", 4},
      {"29.02.2024", 81818 - 306}, {"31.12.49", dateFromYmd(2049, 12, 31)},
      {"01.01.50", dateFromYmd(1950, 1, 1)}, {"", 0}, {"0", 0},
      {"31.02.2024", none}, {"29.02.2023", none}, {"32.01.2024", none}, {"00.01.2024", none},
      {"15.13.2024", none}, {"31.12/2024", none}, {"31.12.2024.1", none}, {"31.12.202", none},
      {"31.12.1800", none}, {"2994627", none}, {"3", none}, {"abc", none}, {"1.1.", none},
      {"2024-02-30", none}, {"-5", none},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDate(c.text), c.day) << '"' << c.text << '"';
}

class ClockEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("SOURCE_DATE_EPOCH")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
    else unsetenv("SOURCE_DATE_EPOCH");
  }
  // Holds a copy, since setenv may invalidate the pointer from getenv; no value means the variable
  // was unset, which is not the same as empty.
  std::optional<std::string> saved_;
};

TEST_F(ClockEnv, TodayAndNowFollowSourceDateEpoch) {
  // 22 December 2025, 17:30:05 UTC.
  setenv("SOURCE_DATE_EPOCH", std::to_string(1766361600 + 17 * 3600 + 30 * 60 + 5).c_str(), 1);
  EXPECT_EQ(today(), dateFromYmd(2025, 12, 22));
  EXPECT_EQ(now(), timeFromHms(17, 30, 5));
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  EXPECT_EQ(today(), 61730);
  EXPECT_EQ(now(), 1);
}

TEST_F(ClockEnv, TodayFromTheLocalClockWithoutSourceDateEpoch) {
  for (const char* unsetOrBad : {static_cast<const char*>(nullptr), "not-a-number"}) {
    if (unsetOrBad) setenv("SOURCE_DATE_EPOCH", unsetOrBad, 1);
    else unsetenv("SOURCE_DATE_EPOCH");
    const QDate d = QDate::currentDate();
    // Midnight may pass between the two clock readings, so one day of difference is accepted.
    EXPECT_LE(std::abs(today() - dateFromYmd(d.year(), d.month(), d.day())), 1);
    EXPECT_GE(now(), 1);
    EXPECT_LE(now(), timeFromHms(24, 0, 0));
  }
}
