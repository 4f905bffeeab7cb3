// The newest searches: by the day number in the extension (in the order of
// the run's date) and by the last-write date, with dates set by the test.
#include <gtest/gtest.h>

#include <cstdio>

#include "day/day.h"
#include "support/clock.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::ScriptedInterpreter;
using test::ZipSetting;

TEST(NewestByExt, NewestDayFromTheRunsDate) {
  struct Case {
    Date today;
    std::vector<const char*> files;
    int newest;
  } cases[] = {
      {{2026, 5, 4}, {"NODELIST.120", "NODELIST.123", "NODELIST.BAK"}, 123},
      {{2026, 5, 4}, {"NODELIST.BAK"}, 0},
      {{2026, 5, 4}, {}, -1},
      {{2026, 5, 4}, {"NODEDIFF.123"}, -1},
      {{2027, 1, 3}, {"NODELIST.361", "NODELIST.002"}, 2},
      {{2026, 12, 20}, {"NODELIST.361", "NODELIST.002"}, 2},
      {{2026, 11, 30}, {"NODELIST.361", "NODELIST.002"}, 361},
      {{2027, 1, 8}, {"NODELIST.365", "NODELIST.358", "NODELIST.007"}, 7},
      {{2026, 9, 8}, {"NODELIST.100", "NODELIST.250"}, 250},
      {{2026, 5, 4}, {"NODELIST.100", "NODELIST.250"}, 100},
      {{2026, 5, 4}, {"NODELIST.023"}, 23},
      {{2026, 5, 4}, {"NODELIST.Z23", "NODELIST.005"}, 5},
      {{2026, 5, 4}, {"NODELIST.Z23"}, 0},
      {{2026, 5, 4}, {"nodelist.045", "NODELIST.044"}, 45},
      // Half a year and more of weekly lists kept under CLEANUP NONE.
      {{2026, 7, 12},
       {"NODELIST.003", "NODELIST.010", "NODELIST.178", "NODELIST.185", "NODELIST.192"},
       192},
      {{2026, 12, 20},
       {"NODELIST.154", "NODELIST.161", "NODELIST.340", "NODELIST.347", "NODELIST.354"},
       354},
      // Numbers that are no days count as none of them.
      {{2026, 5, 4}, {"NODELIST.999", "NODELIST.000", "NODELIST.120"}, 120},
      {{2026, 5, 4}, {"NODELIST.999"}, 0},
  };
  for (const Case& c : cases) {
    test::ClockAt clock(c.today.year, c.today.month, c.today.day);
    ZipSetting setting;
    std::string names;
    // Each list dated on the date its day stands for, as a node's lists are;
    // a name without a day on the run's date.
    auto write_dated = [&](const std::string& name, const char* bytes) {
      const std::string path = setting.node.nl() + name;
      test::write_file(path, bytes);
      const std::string ext = name.substr(name.rfind('.') + 1);
      Date d{0, 0, 0};
      const bool digits = ext.size() == 3 && ext.find_first_not_of("0123456789") == ext.npos;
      if (digits && day_date(read_day(std::stoi(ext)), c.today, d))
        test::set_time(path, dos::LocalTime{d.year, d.month, d.day, 12, 0, 0});
      else
        test::set_time(path, clock.now());
    };
    for (const char* f : c.files) {
      write_dated(f, "list");
      names += std::string(f) + " ";
    }
    write_dated(".NODELIST.300", "hidden, not counted");
    EXPECT_EQ(find_newest_byext(setting.node.nl() + "NODELIST.*"), c.newest) << names;
  }
}

TEST(NewestByExt, OnlyTheNameCounts) {
  test::ClockAt clock;
  ZipSetting setting;
  const int today = test::day_of_year(clock.now());
  const int week_ago = test::day_of_year(test::days_after(clock.now(), -7));
  const std::string older = setting.node.nl() + "NODELIST." + test::d3(week_ago);
  const std::string newer = setting.node.nl() + "NODELIST." + test::d3(today);
  test::write_file(older, "newer file, older list");
  test::write_file(newer, "x");
  test::set_time(older, test::days_after(clock.now(), -1));
  test::set_time(newer, test::days_after(clock.now(), -30));
  EXPECT_EQ(find_newest_byext(setting.node.nl() + "NODELIST.*"), today);
}

TEST(NewestByDate, JanuaryArchiveBeatsDecembersGreaterDigits) {
  // The turn of a year: the clock and the file system's now on its calendar.
  test::ClockAt clock(2027, 1, 5);
  ZipSetting setting;
  std::string l005 = setting.node.root() + "/NODELIST.005";
  std::string l363 = setting.node.root() + "/NODELIST.363";
  test::write_file(l005, test::sample_text(";A Nodelist for day 005", 3));
  test::write_file(l363, test::sample_text(";A Nodelist for day 363", 3));
  ASSERT_TRUE(test::make_archive(setting.node.dl() + "NODELIST.Z05", {l005}));
  ASSERT_TRUE(test::make_archive(setting.node.dl() + "NODELIST.Z63", {l363}));
  test::set_date(setting.node.dl() + "NODELIST.Z05", 2027, 1, 5);
  test::set_date(setting.node.dl() + "NODELIST.Z63", 2026, 12, 29);

  std::string found;
  EXPECT_EQ(find_newest_bydate(setting.node.dl() + "NODELIST.*", found), 5);
  EXPECT_EQ(found, "NODELIST.Z05");
}

// The newest is the archive whose contents carry the newest day, whatever
// the dates; the date (at full precision) orders archives of one day, and
// of one day and time the first in search order stays chosen.
TEST(NewestByDate, NewestDayThenLatestTimeThenSearchOrder) {
  struct File {
    char type;
    int days_back;  // the day inside: this many days before the clock's
    long seconds;   // its date: seconds from an hour before the clock's now
    long nanoseconds = 0;
  };
  struct Case {
    const char* label;
    std::vector<File> files;
    std::size_t chosen;          // index into files
    bool at_years_turn = false;  // the clock on 2 January, the files on 30 December
  } cases[] = {
      {"the newer day written earlier in the day", {{'A', 7, 1800}, {'Z', 0, 0}}, 1},
      {"the newer day written a nanosecond earlier", {{'A', 0, 0}, {'Z', 7, 0, 1}}, 0},
      {"one time, the newer day", {{'A', 7, 0}, {'Z', 0, 0}}, 1},
      {"one day, the later written", {{'A', 0, 0}, {'Z', 0, 0, 1}}, 1},
      {"one time, one day: the first found", {{'L', 0, 0}, {'A', 0, 0}}, 1},
      {"the older day written later", {{'A', 0, 0}, {'Z', 7, 3600}}, 0},
      {"a year-old archive of a day just ahead", {{'A', -5, -365 * 86400L}, {'Z', 0, 0}}, 1},
      {"one time across the turn of the year", {{'A', -1, 0}, {'Z', 5, 0}}, 0, true},
      // Dated more than a day ahead: of such files the earliest counts as the newest.
      {"of one day dated ahead, the earliest",
       {{'A', 0, 3 * 86400}, {'Z', 0, 2 * 86400 + 3600}},
       1},
      {"of one day, one dated ahead and one not", {{'A', 0, 0}, {'Z', 0, 2 * 86400 + 3600}}, 0},
  };
  for (const Case& c : cases) {
    const dos::LocalTime suite = test::test_now();
    test::ClockAt clock = c.at_years_turn ? test::ClockAt(suite.year, 1, 2) : test::ClockAt();
    const dos::LocalTime now = clock.now();
    const dos::LocalTime dated =
        c.at_years_turn ? test::days_after(now, -3) : test::seconds_after(now, -3600);
    ZipSetting setting;
    std::vector<std::string> names;
    std::vector<int> days;
    for (const File& f : c.files) {
      const int day = test::day_of_year(test::days_after(now, -f.days_back));
      days.push_back(day);
      names.push_back(std::string("NODELIST.") + f.type + test::d2(day));
      std::string inner = setting.node.root() + "/NODELIST." + test::d3(day);
      test::write_file(inner, test::sample_text(";A list", 2));
      ASSERT_TRUE(test::make_archive(setting.node.dl() + names.back(), {inner}));
      std::remove(inner.c_str());
      test::set_time(setting.node.dl() + names.back(), test::seconds_after(dated, f.seconds),
                     f.nanoseconds);
    }
    std::string found;
    EXPECT_EQ(find_newest_bydate(setting.node.dl() + "NODELIST.*", found), days[c.chosen])
        << c.label;
    EXPECT_EQ(found, names[c.chosen]) << c.label;
  }
}

TEST(NewestByDate, PlainFileGivesItsOwnDay) {
  test::ClockAt clock;
  ZipSetting setting;
  const int today = test::day_of_year(clock.now());
  const std::string plain = "NODELIST." + test::d3(today);
  test::write_file(setting.node.dl() + plain, "plain");
  test::write_file(setting.node.dl() + "NODELIST.Z20", "older archive");
  test::set_time(setting.node.dl() + plain, clock.now());
  test::set_time(setting.node.dl() + "NODELIST.Z20", test::days_after(clock.now(), -2));
  std::string found;
  EXPECT_EQ(find_newest_bydate(setting.node.dl() + "NODELIST.*", found), today);
  EXPECT_EQ(found, plain);
}

TEST(NewestByDate, HiddenArchiveIsConsidered) {
  test::ClockAt clock;
  ZipSetting setting;
  ScriptedInterpreter script;
  script.output = ".NODELIST.077\n";
  setting.script(script);
  test::write_file(setting.node.dl() + ".NODELIST.Z77", "hidden");
  test::write_file(setting.node.dl() + "NODELIST.Z20", "older");
  test::set_time(setting.node.dl() + ".NODELIST.Z77", test::days_after(clock.now(), -1));
  test::set_time(setting.node.dl() + "NODELIST.Z20", test::days_after(clock.now(), -58));
  std::string found;
  EXPECT_EQ(find_newest_bydate(setting.node.dl() + "*.Z*", found), 77);
  EXPECT_EQ(found, ".NODELIST.Z77");
}

TEST(NewestByDate, EmptyDirectoryRunsNothing) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  // Filled beforehand to show that a search without a match clears the name instead of leaving the
  // caller an old one.
  std::string found = "stale";
  EXPECT_EQ(find_newest_bydate(setting.node.dl() + "NODELIST.*", found), -1);
  EXPECT_EQ(found, "");
  EXPECT_TRUE(script.lines.empty());
}

// A file dated before 1980 has the date word 0; it is still a match.
TEST(NewestByDate, FileWithTheSmallestDateIsFound) {
  test::ClockAt clock;
  ZipSetting setting;
  test::write_file(setting.node.dl() + "NODELIST.123", "plain");
  test::set_date(setting.node.dl() + "NODELIST.123", 1975, 6, 1);
  std::string found;
  EXPECT_EQ(find_newest_bydate(setting.node.dl() + "NODELIST.*", found), 123);
  EXPECT_EQ(found, "NODELIST.123");
}

}  // namespace
}  // namespace vek
