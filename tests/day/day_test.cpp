// The day order: the newest of sets of day numbers from run dates around the
// year, the dates days stand for, and what counts as a day when read.
#include "day/day.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/clock.h"

namespace vek {
namespace {

std::string text(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string text(const std::vector<int>& days) {
  std::string s;
  for (int d : days) s += (s.empty() ? "" : " ") + std::to_string(d);
  return "{" + s + "}";
}

// The newest of `days`, the same whichever way round the set is walked.
void expect_newest(const Date& today, std::vector<int> days, int newest) {
  DayOrder order(today);
  for (int turn = 0; turn < 2; ++turn) {
    for (std::size_t i = 0; i < days.size(); ++i) {
      EXPECT_EQ(order.newest(days), newest) << "on " << text(today) << " of " << text(days);
      std::rotate(days.begin(), days.begin() + 1, days.end());
    }
    std::reverse(days.begin(), days.end());
  }
}

TEST(DayOrder, NewestOfEachSet) {
  struct Case {
    Date today;
    std::vector<int> days;
    int newest;
  } cases[] = {
      // Within one year.
      {{2026, 5, 4}, {116, 120, 123}, 123},
      {{2026, 5, 4}, {123}, 123},
      {{2026, 5, 4}, {}, -1},
      // Across the turn of the year: in the first days of January...
      {{2027, 1, 2}, {362, 3}, 3},
      {{2027, 1, 2}, {347, 354, 361, 3}, 3},
      // ...and late in December 003 is next year's only within 30 days ahead.
      {{2026, 12, 20}, {362, 3}, 3},
      {{2026, 12, 4}, {362, 3}, 3},
      {{2026, 12, 3}, {362, 3}, 362},
      {{2026, 11, 1}, {362, 3}, 3},  // 362 is then last year's, 3 this year's
      // A list sent out ahead of its day is the newest already.
      {{2026, 5, 4}, {123, 130}, 130},
      {{2026, 5, 4}, {123, 160}, 123},  // 160 is more than 30 days ahead: last year's
      // Sets spanning more than half a year.
      {{2026, 7, 12}, {3, 10, 178, 185, 192}, 192},
      {{2026, 12, 20}, {154, 161, 340, 347, 354}, 354},
      {{2026, 2, 1}, {32, 25, 200, 300, 365}, 32},
      // The leap day stands for the last leap year's last day.
      {{2024, 12, 31}, {365, 366}, 366},
      {{2025, 1, 5}, {366, 2}, 2},
      {{2025, 1, 5}, {366, 360}, 366},
      {{2026, 6, 1}, {366, 150}, 150},
      // None, unknown and numbers that are no days.
      {{2026, 5, 4}, {-1}, -1},
      {{2026, 5, 4}, {-1, 0}, 0},
      {{2026, 5, 4}, {0, 5}, 5},
      {{2026, 5, 4}, {999, 5, -1}, 5},
      {{2026, 5, 4}, {999, -1}, 999},
      {{2026, 5, 4}, {-1, -7, 1}, 1},
  };
  for (const Case& c : cases) expect_newest(c.today, c.days, c.newest);
}

TEST(DayOrder, HalfAYearOfWeeklyListsInEveryMonth) {
  for (int year : {2026, 2028}) {
    for (int month = 1; month <= 12; ++month) {
      for (int mday : {1, 15, 28}) {
        Date today{year, month, mday};
        long now = date_serial(today);
        // 27 weekly lists, the last sent out four days ahead of its day.
        std::vector<int> days;
        int last = 0;
        for (int week = 0; week < 27; ++week) {
          Date d = serial_date(now + 4 - 7 * week);
          int day = static_cast<int>(date_serial(d) - date_serial({d.year, 1, 1})) + 1;
          if (week == 0) last = day;
          days.push_back(day);
        }
        expect_newest(today, days, last);
      }
    }
  }
}

TEST(DayOrder, IsTotalAndStrictForDays) {
  DayOrder order({2026, 12, 20});
  for (int a = -1; a <= 367; ++a) {
    EXPECT_EQ(order.compare(a, a), 0);
    for (int b = -1; b <= 367; ++b) {
      ASSERT_EQ(order.compare(a, b), -order.compare(b, a)) << a << " " << b;
      bool both_days = a >= 1 && a <= 366 && b >= 1 && b <= 366;
      if (both_days && a != b) {
        ASSERT_NE(order.compare(a, b), 0) << a << " " << b;
      }
    }
  }
}

TEST(DayOrder, DatesTheDaysStandFor) {
  struct Case {
    Date today;
    int day;
    const char* date;  // nullptr: no date
  } cases[] = {
      {{2026, 12, 20}, 354, "2026-12-20"}, {{2026, 12, 20}, 355, "2026-12-21"},
      {{2026, 12, 20}, 3, "2027-01-03"},   {{2026, 12, 20}, 19, "2027-01-19"},
      {{2026, 12, 20}, 20, "2026-01-20"},  {{2026, 3, 1}, 50, "2026-02-19"},
      {{2028, 3, 1}, 60, "2028-02-29"},    {{2026, 6, 1}, 366, "2024-12-31"},
      {{2100, 6, 1}, 366, "2096-12-31"},   {{2026, 6, 1}, 0, nullptr},
      {{2026, 6, 1}, -1, nullptr},         {{2026, 6, 1}, 367, nullptr},
  };
  for (const Case& c : cases) {
    Date d{0, 0, 0};
    bool dated = day_date(c.day, c.today, d);
    EXPECT_EQ(dated, c.date != nullptr) << c.day;
    if (dated && c.date != nullptr) {
      EXPECT_EQ(text(d), c.date) << c.day << " on " << text(c.today);
    }
  }
}

// From the suite's date (the turn of a year, a leap day, midsummer when
// ctest runs the table): weekly editions up to today in their order, today's
// day standing for today, one sent ahead the newest, one of ten months ago
// the oldest.
TEST(DayOrder, WeeklyEditionsUpToTheSuitesDate) {
  test::ClockAt clock;
  const Date today = run_date();
  ASSERT_EQ(today.day, clock.now().day);
  auto day = [&](int days) { return test::day_of_year(test::days_after(clock.now(), days)); };
  Date d{0, 0, 0};
  ASSERT_TRUE(day_date(day(0), today, d));
  EXPECT_EQ(text(d), text(today));
  const std::vector<int> weeks{day(-21), day(-14), day(-7), day(0)};
  DayOrder order;
  for (std::size_t i = 1; i < weeks.size(); ++i)
    EXPECT_TRUE(order.newer(weeks[i], weeks[i - 1])) << text(weeks) << " on " << text(today);
  expect_newest(today, weeks, day(0));
  expect_newest(today, {day(-7), day(0), day(12)}, day(12));
  expect_newest(today, {day(-300), day(-7)}, day(-7));
}

TEST(DayOrder, SerialDatesRoundTrip) {
  EXPECT_EQ(date_serial({1970, 1, 1}), 0);
  EXPECT_EQ(date_serial({2000, 3, 1}), 11017);
  for (long s = -800000; s < 800000; s += 97) {
    Date d = serial_date(s);
    ASSERT_EQ(date_serial(d), s) << text(d);
  }
}

TEST(ReadDay, OnlyOneTo366AreDays) {
  struct Case {
    int read, day;
  } cases[] = {{-1, 0}, {-12, 0}, {0, 0}, {1, 1}, {123, 123}, {366, 366}, {367, 0}, {999, 0}};
  for (const Case& c : cases) EXPECT_EQ(read_day(c.read), c.day) << c.read;
}

}  // namespace
}  // namespace vek
