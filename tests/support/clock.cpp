/*
 * Fixes one date for a whole test process and does local-time arithmetic around it. The
 * environment is read on the first test_now() call and the result is kept, so later callers see a
 * time that stands still. Shifts convert to std::time_t and back, which leaves carrying and
 * daylight saving to mktime. A ClockAt hands a fixed copy of such a time to its TestEnv.
 */
#include "support/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek::test {

namespace {

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "MM-DDTHH:MM": the latest such time not after the real now (29 February of
// the latest leap year), so that a run of vek as a process, whose own files
// the kernel dates now, never has a clock ahead of the file system's.
bool latest_before_now(const char* s, dos::LocalTime& t) {
  if (std::sscanf(s, "%d-%dT%d:%d", &t.month, &t.day, &t.hour, &t.minute) != 4) return false;
  const std::time_t now = std::time(nullptr);
  for (t.year = local_time(now).year; t.year > 1970; --t.year) {
    // mktime would turn 29 February of a common year into 1 March, so such years are passed over:
    // from 2026 the search goes on to 2024.
    if (t.month == 2 && t.day == 29 && !leap(t.year)) continue;
    if (to_time(t) <= now) return true;
  }
  return false;
}

dos::LocalTime read_test_date() {
  const char* s = std::getenv("VEK_TEST_DATE");
  if (s != nullptr && *s != '\0' && std::strcmp(s, "now") != 0) {
    dos::LocalTime t{};
    if (std::sscanf(s, "%d-%d-%dT%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute) == 5)
      return t;
    // The failed first scan may have left numbers in t; this one overwrites the month, day, hour
    // and minute, and the search sets the year.
    if (latest_before_now(s, t)) return t;
    std::fprintf(stderr,
                 "VEK_TEST_DATE=%s is neither YYYY-MM-DDTHH:MM nor MM-DDTHH:MM; the real now is "
                 "used\n",
                 s);
  }
  return local_time(std::time(nullptr));
}

}  // namespace

dos::LocalTime test_now() {
  static const dos::LocalTime now = read_test_date();
  return now;
}

std::time_t to_time(const dos::LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value makes mktime work out from the zone's rules whether daylight saving applies.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

dos::LocalTime local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

dos::LocalTime days_after(const dos::LocalTime& t, int days) {
  dos::LocalTime moved = t;
  moved.day += days;  // mktime normalises across months and years
  return local_time(to_time(moved));
}

// Counts elapsed seconds, so across a daylight saving change the wall clock moves by a different
// amount, unlike in days_after.
dos::LocalTime seconds_after(const dos::LocalTime& t, long seconds) {
  return local_time(to_time(t) + seconds);
}

int day_of_year(const dos::LocalTime& t) {
  std::time_t s = to_time(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm.tm_yday + 1;
}

void set_time(const std::string& path, const dos::LocalTime& t, long nanoseconds) {
  const std::time_t s = to_time(t);
  timespec times[2] = {{s, nanoseconds}, {s, nanoseconds}};
  // A symbolic link is dated itself, not its target.
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "utimensat " << path << ": " << std::strerror(errno);
}

ClockAt::ClockAt() : ClockAt(test_now()) {}

ClockAt::ClockAt(int year, int month, int day)
    : ClockAt(dos::LocalTime{year, month, day, 12, 0, 0}) {}

ClockAt::ClockAt(const dos::LocalTime& t) : now_(t) {
  // The closure outlives the referenced argument, so it keeps its own copy.
  env_.clock = [t] { return t; };
}

}  // namespace vek::test
