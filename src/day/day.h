// Day numbers of lists and diffs in one order: in a file of a known date a
// day stands for the date with that day of the year nearest the file's own
// date, and otherwise for the latest such date at most 30 days after the
// run's date. Pure arithmetic besides reading VEK's clock.
#pragma once

#include <vector>

namespace vek {

// A calendar date (year, month 1-12, day 1-31).
struct Date {
  int year, month, day;
};

// Lists and diffs go out some days ahead of their day.
constexpr int kDaysAhead = 30;

// The run's date from VEK's clock (the Env's).
Date run_date();

// Days since 1970-01-01 (negative before it), and back.
long date_serial(const Date& date);
Date serial_date(long serial);

// A day number as read from a name or a listing: 1 to 366 are days; any
// other value (above 366, 0, negative) is not a day and counts as 0.
int read_day(int value);

// The date that day number `day` (1 to 366) stands for from `today`; false
// for -1, 0 and anything that is not a day.
bool day_date(int day, const Date& today, Date& date);

// The order of day numbers from one date: -1 (and any negative) is older
// than everything, 0 (and anything above 366) newer only than that, and
// days by the date they stand for. Total, so the newest of a set does not
// depend on the set's spread or on the order of comparison.
class DayOrder {
 public:
  explicit DayOrder(const Date& today);
  DayOrder();  // from the run's date

  // Larger is newer; equal only for equal days.
  long rank(int day) const;
  // The rank of `day` carried by a file made on `own` (a list or archive is
  // made within days of its day): the date with that day of the year nearest
  // `own`, of two as near the later, never more than 30 days after the run's
  // date. -1 and non-days rank as in rank().
  long rank_near(int day, const Date& own) const;
  // <0 when `a` is older than `b`, 0 when the same, >0 when newer.
  int compare(int a, int b) const;
  bool newer(int a, int b) const { return compare(a, b) > 0; }
  // The newest of `days`; -1 for none.
  int newest(const std::vector<int>& days) const;
  const Date& today() const { return today_; }

 private:
  Date today_;
  long limit_;  // the serial of the latest date a day may stand for
};

// compare() from the run's date.
int day_compare(int a, int b);

}  // namespace vek
