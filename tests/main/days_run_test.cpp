// Whole runs on chosen dates, judged by the day order: half a year of lists
// kept under CLEANUP NONE, a node that missed diffs catching up in one run
// (generated weeks and the real 1996/97 list and diff), a list and its diff
// arriving on one day, and the magic copy at the turn of the year.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "day/day.h"
#include "support/node.h"

namespace vek::test {
namespace {

const std::string kRealData = std::string(VEK_SHARED_DATA) + "/fidonet-1997";

// The date a day stands for from `today`.
Date date_of(int day, const Date& today) {
  Date d{0, 0, 0};
  EXPECT_TRUE(day_date(day, today, d)) << day;
  return d;
}

void set_day_date(const std::string& path, int day, const Date& today) {
  Date d = date_of(day, today);
  set_date(path, d.year, d.month, d.day);
}

std::vector<std::string> messages_starting(const Node& node, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& m : node.log_messages())
    if (m.rfind(start, 0) == 0) found.push_back(m);
  return found;
}

TEST(DaysRun, HalfAYearOfListsUnderCleanupNoneArchivesTheNewest) {
  struct Case {
    Date today;
    std::vector<int> days;  // lists in the active directory, each dated its day
    int newest;
  } cases[] = {
      {{2026, 7, 12}, {3, 10, 178, 185, 192}, 192},
      {{2026, 12, 20}, {154, 161, 340, 347, 354}, 354},
      {{2027, 1, 3}, {182, 189, 354, 361, 3}, 3},
      {{2026, 4, 1}, {278, 285, 355, 362, 4, 11, 88}, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.newest));
    Node node;
    node.write_ctl(Node::base_config(node) +
                   "UPDATE_FILELIST\nFILELIST_ORDER BOTTOM\nCLEANUP NONE\n");
    write_file(node.dl() + "FILES.BBS", crlf("Nodelists\n"));
    std::vector<std::string> active;
    for (int day : c.days) {
      std::string name = "NODELIST." + d3(day);
      write_file(node.nl() + name, sample_text(";A list of day " + d3(day), 3));
      set_day_date(node.nl() + name, day, c.today);
      active.push_back(name);
    }
    std::sort(active.begin(), active.end());

    RunResult r = node.run_on(c.today.year, c.today.month, c.today.day);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string archive = "NODELIST.Z" + d2(c.newest);
    expect_lines(messages_starting(node, "Archiving "), {"Archiving " + node.dl() + archive});
    EXPECT_EQ(unzipped(node.dl() + archive), sample_text(";A list of day " + d3(c.newest), 3));
    EXPECT_EQ(
        read_file(node.dl() + "FILES.BBS"),
        crlf("Nodelists\n" + archive + " Nodelist for day " + std::to_string(c.newest) + "\n"));
    EXPECT_EQ(list_dir(node.nl()), active);
  }
}

// The control lines of a node that tosses, describes, applies diffs with
// apply-nodediff and keeps only the newest list in its active directory.
std::string applying_config(const Node& node) {
  return Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\nAPPLYCOMMAND " +
         std::string(VEK_BUILD_DIR) + "/apply-nodediff " + node.nl() +
         " NODELIST NODEDIFF\nCLEANUP ALL\n";
}

TEST(DaysRun, MissedDiffsArrivingOnOneDayAreAllApplied) {
  ASSERT_TRUE(exists(kGenerator)) << "build the nodelist-gen target first";
  struct Case {
    const char* label;
    int year, day;  // the active list's
    int missed;     // weekly diffs arriving at once
  } cases[] = {
      {"two diffs", 2026, 116, 2},
      {"three diffs", 2026, 116, 3},
      {"three diffs across the turn of the year", 2026, 352, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    const std::string scratch = node.root() + "/scratch";
    make_dir(scratch);
    node.write_ctl(applying_config(node));
    write_file(node.dl() + "FILES.BBS", crlf("Nodelists\n"));
    write_file(node.nl() + "NODELIST." + d3(c.day), generated("list", c.year, c.day, scratch));

    // The diffs of the weeks after, each sent out three days ahead.
    int year = c.year, day = c.day;
    std::vector<int> days;
    for (int week = 0; week < c.missed; ++week) {
      day += 7;
      int length = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 366 : 365;
      if (day > length) {
        day -= length;
        ++year;
      }
      days.push_back(day);
      pack(node.in() + "NODEDIFF.Z" + d2(day), "NODEDIFF." + d3(day),
           generated("diff", year, day, scratch), scratch);
    }
    // The run is three days before the last diff's day.
    const Date today = serial_date(date_serial({year, 1, 1}) + days.back() - 1 - 3);

    RunResult r = node.run_on(today.year, today.month, today.day);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> unpacked;
    for (int d : days)
      unpacked.push_back("Unarchiving " + node.dl() + "NODEDIFF.?" + d2(d) + " to " +
                         node.nl().substr(0, node.nl().size() - 1));
    expect_lines(messages_starting(node, "Unarchiving "), unpacked);

    // Current after this one run: the list of the last diff's day, and only it.
    const std::string current = generated("list", year, days.back(), scratch);
    EXPECT_EQ(list_dir(node.nl()), std::vector<std::string>{"NODELIST." + d3(days.back())});
    EXPECT_EQ(read_file(node.nl() + "NODELIST." + d3(days.back())), current);
    EXPECT_EQ(unzipped(node.dl() + "NODELIST.Z" + d2(days.back())), current);
  }
}

// The real list of 27 December 1996 and its diff arrive on one day, as a new
// node gets them: the diff is applied, and the cleanup keeps the new list,
// written after the seeded one on the same date.
TEST(DaysRun, RealListAndItsDiffOnOneDayLeaveTheNewList) {
  if (!exists(kRealData + "/nodelist.362")) GTEST_SKIP() << kRealData << " is not here";
  Node node;
  node.write_ctl(applying_config(node));
  write_file(node.dl() + "FILES.BBS", crlf("Nodelists\n"));
  const std::string seeded = read_file(kRealData + "/nodelist.362");
  write_file(node.nl() + "NODELIST.362", seeded);
  const std::string scratch = node.root() + "/scratch";
  make_dir(scratch);
  pack(node.in() + "NODEDIFF.Z03", "NODEDIFF.003", read_file(kRealData + "/nodediff.003"), scratch);

  for (const Date& today : {Date{1996, 12, 31}, Date{1997, 1, 3}}) {
    SCOPED_TRACE(std::to_string(today.year));
    RunResult r = node.run_on(today.year, today.month, today.day);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(list_dir(node.nl()), std::vector<std::string>{"NODELIST.003"});
    RunResult check = run_program(
        {std::string(VEK_BUILD_DIR) + "/apply-nodediff", "--check", node.nl() + "NODELIST.003"},
        node.root());
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(unzipped(node.dl() + "NODELIST.Z03"), read_file(node.nl() + "NODELIST.003"));
  }
  // The second run found the node current: one unpack in all.
  expect_lines(messages_starting(node, "Unarchiving "),
               {"Unarchiving " + node.dl() + "NODEDIFF.?03 to " +
                node.nl().substr(0, node.nl().size() - 1)});
}

TEST(DaysRun, MagicCopyMovesOnAtTheTurnOfTheYear) {
  for (const Date& today : {Date{2026, 12, 31}, Date{2027, 1, 4}}) {
    SCOPED_TRACE(std::to_string(today.year) + "-" + std::to_string(today.month));
    Node node;
    const std::string scratch = node.root() + "/scratch";
    make_dir(scratch);
    const std::string magiclist = node.root() + "/magic.lst";
    node.write_ctl(Node::base_config(node) + "TOSSFILES\nMAGICDIR " + node.magic() +
                   "\nMAGICLIST " + magiclist + "\n");
    write_file(node.nl() + "NODELIST.362", sample_text(";A list of day 362", 3));
    pack(node.dl() + "NODELIST.Z62", "NODELIST.362", sample_text(";A list of day 362", 3), scratch);
    // Dated long ago: the tossed archive, dated by the toss, is the newest.
    set_date(node.dl() + "NODELIST.Z62", 2019, 12, 28);
    write_file(node.magic() + "NODELIST.Z62", read_file(node.dl() + "NODELIST.Z62"));
    write_file(magiclist, crlf("NODELIST " + node.dl() + "NODELIST.Z62\n"));
    pack(node.in() + "NODELIST.Z03", "NODELIST.003", sample_text(";A list of day 003", 3), scratch);

    RunResult r = node.run_on(today.year, today.month, today.day);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{"NODELIST.Z03"});
    EXPECT_EQ(read_file(node.magic() + "NODELIST.Z03"), read_file(node.dl() + "NODELIST.Z03"));
    EXPECT_EQ(read_file(magiclist), crlf("NODELIST " + node.dl() + "NODELIST.Z03\n"));
    EXPECT_EQ(read_file(node.nl() + "NODELIST.003"), sample_text(";A list of day 003", 3));
  }
}

}  // namespace
}  // namespace vek::test
