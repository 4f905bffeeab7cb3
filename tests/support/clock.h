// The date the suite runs on, and dates relative to it. One place decides
// it: VEK_TEST_DATE ("YYYY-MM-DDTHH:MM", local time; "MM-DDTHH:MM" for the
// latest such time not after the real now) or, unset, the real now.
// A test that compares dates installs a clock at that date (ClockAt), which
// also sets the file system's now that file dates are judged against, and
// dates every file it compares from that clock; ctest runs the date-sensitive
// tests once more on each date of a table (the turn of the year, a leap day,
// midsummer).
#pragma once

#include <ctime>
#include <string>

#include "dos/console.h"
#include "support/env.h"

namespace vek::test {

// The suite's date and time.
dos::LocalTime test_now();
// A local time as seconds, and back.
std::time_t to_time(const dos::LocalTime& t);
dos::LocalTime local_time(std::time_t t);
// `t` moved by whole days (at the same time of day) and by seconds.
dos::LocalTime days_after(const dos::LocalTime& t, int days);
dos::LocalTime seconds_after(const dos::LocalTime& t, long seconds);
// The day of the year (1 to 366).
int day_of_year(const dos::LocalTime& t);
// Sets the modification (and access) time of `path` to `t`, to the nanosecond.
void set_time(const std::string& path, const dos::LocalTime& t, long nanoseconds = 0);

// Sets VEK's clock and the file system's now (through a TestEnv) while it
// lives: to the suite's date, to a date at 12:00, or to a time.
class ClockAt {
 public:
  ClockAt();
  ClockAt(int year, int month, int day);
  explicit ClockAt(const dos::LocalTime& t);
  const dos::LocalTime& now() const { return now_; }
  TestEnv& env() { return env_; }

 private:
  dos::LocalTime now_;
  TestEnv env_;
};

}  // namespace vek::test
