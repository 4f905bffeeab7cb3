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

dos::LocalTime read_test_date() {
  const char* s = std::getenv("VEK_TEST_DATE");
  if (s != nullptr && *s != '\0' && std::strcmp(s, "now") != 0) {
    dos::LocalTime t{};
    if (std::sscanf(s, "%d-%d-%dT%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute) == 5)
      return t;
    std::fprintf(stderr, "VEK_TEST_DATE=%s is not YYYY-MM-DDTHH:MM; the real now is used\n", s);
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
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "utimensat " << path << ": " << std::strerror(errno);
}

ClockAt::ClockAt() : ClockAt(test_now()) {}

ClockAt::ClockAt(int year, int month, int day)
    : ClockAt(dos::LocalTime{year, month, day, 12, 0, 0}) {}

ClockAt::ClockAt(const dos::LocalTime& t) : now_(t) {
  env_.clock = [t] { return t; };
}

}  // namespace vek::test
