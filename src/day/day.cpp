// The day order: civil-calendar arithmetic on serial day counts, and the
// latest year in which a day number's date lies within reach of the run.
#include "day/day.h"

#include <climits>

#include "dos/console.h"

namespace vek {

namespace {

constexpr long kNoneRank = LONG_MIN;
constexpr long kUnknownRank = LONG_MIN + 1;

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int year_length(int year) {
  return leap(year) ? 366 : 365;
}

}  // namespace

Date run_date() {
  dos::LocalTime now = dos::local_now();
  return {now.year, now.month, now.day};
}

// Days from the civil date, after H. Hinnant's days_from_civil.
long date_serial(const Date& date) {
  long y = date.year - (date.month <= 2 ? 1 : 0);
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long mp = (date.month + 9) % 12;
  long doy = (153 * mp + 2) / 5 + date.day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date serial_date(long serial) {
  long z = serial + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

int read_day(int value) {
  return value >= 1 && value <= 366 ? value : 0;
}

DayOrder::DayOrder(const Date& today) : today_(today), limit_(date_serial(today) + kDaysAhead) {}

DayOrder::DayOrder() : DayOrder(run_date()) {}

long DayOrder::rank(int day) const {
  if (day < 0) return kNoneRank;
  if (day == 0 || day > 366) return kUnknownRank;
  // Day 366 exists in leap years only, at most eight years apart.
  int year = serial_date(limit_).year;
  for (int y = year; y >= year - 8; --y) {
    if (day > year_length(y)) continue;
    long serial = date_serial({y, 1, 1}) + day - 1;
    if (serial <= limit_) return serial;
  }
  return kUnknownRank;  // not reached: a leap year lies within eight years
}

long DayOrder::rank_near(int day, const Date& own) const {
  if (day < 0) return kNoneRank;
  if (day == 0 || day > 366) return kUnknownRank;
  const long at = date_serial(own);
  long best = kUnknownRank;
  for (int y = own.year + 1; y >= own.year - 1; --y) {
    if (day > year_length(y)) continue;
    long serial = date_serial({y, 1, 1}) + day - 1;
    if (serial > limit_) continue;
    long distance = serial > at ? serial - at : at - serial;
    if (best == kUnknownRank || distance < (best > at ? best - at : at - best)) best = serial;
  }
  // Day 366 of no year near `own`: the run's reading of it.
  return best == kUnknownRank ? rank(day) : best;
}

int DayOrder::compare(int a, int b) const {
  long ra = rank(a), rb = rank(b);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

int DayOrder::newest(const std::vector<int>& days) const {
  int best = -1;
  for (int day : days) {
    if (compare(day, best) > 0) best = day;
  }
  return best;
}

bool day_date(int day, const Date& today, Date& date) {
  if (day < 1 || day > 366) return false;
  date = serial_date(DayOrder(today).rank(day));
  return true;
}

int day_compare(int a, int b) {
  return DayOrder().compare(a, b);
}

}  // namespace vek
