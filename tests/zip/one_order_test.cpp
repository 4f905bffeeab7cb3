// One order for the lists and archives of one name: the day their contents
// carry, read from each file's own date, and the file date only between
// files of one day. A week's steps (unpack, archiving, purge, cleanup, magic
// list) on a node whose files are dated every way a node meets: the newest
// day wins every time, and the list just installed stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "mag/mag.h"
#include "main/run.h"
#include "purg/purg.h"
#include "support/clock.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::ClockAt;
using test::days_after;
using test::seconds_after;

// How the files of one case are dated, in hours from the clock's now.
struct Dates {
  const char* label;
  long old_list;     // the active list of last week
  long old_archive;  // its archive in the download directory
  long arrival;      // this week's archive, and the list inside it
  long member;
};

constexpr long kWeek = 7 * 24;

const Dates kDates[] = {
    {"dated as made", -kWeek, -kWeek, -1, -3},
    // A late diff applied: the current list written after the hub made the new one.
    {"new list older than the current one", -1, -kWeek, -48, -48},
    {"arrival two days ahead", -kWeek, -kWeek, 48, 48},
    {"last week's archive twelve hours ahead", -kWeek, 12, -1, -3},
    {"last week's archive resent", -kWeek, 0, -24, -26},
    {"last week's list and archive two days ahead", 48, 48, -1, -3},
};

struct Setting {
  const char* label;
  int maxlists;  // -1 for none
  const char* cleanup;
};

const Setting kSettings[] = {
    {"MAXLISTS 1, CLEANUP ALL", 1, "ALL"},
    {"MAXLISTS 4, CLEANUP LISTS", 4, "LISTS"},
    {"no MAXLISTS, CLEANUP ALL", -1, "ALL"},
};

std::string list_text(int day) {
  return test::sample_text(";A Nodelist for day " + test::d3(day), 4);
}

// Writes the list of `day` as `path`, dated `hours` from `now`.
void write_list(const std::string& path, int day, const dos::LocalTime& now, long hours) {
  test::write_file(path, list_text(day));
  test::set_time(path, seconds_after(now, hours * 3600));
}

// Packs the list of `day` (dated `member` hours from now) into `archive`
// (dated `dated` hours from now).
void write_archive(const test::Node& node, const std::string& archive, int day,
                   const dos::LocalTime& now, long member, long dated) {
  const std::string src = node.root() + "/src";
  test::make_dir(src);
  const std::string list = src + "/NODELIST." + test::d3(day);
  write_list(list, day, now, member);
  ASSERT_TRUE(test::make_archive(archive, {list}));
  std::remove(list.c_str());
  test::set_time(archive, seconds_after(now, dated * 3600));
}

void run_steps() {
  unarc_to_active();
  zip_new_lists();
  purge_old();
  cleanactive();
  update_magiclist();
}

TEST(OneOrder, TheNewestDayWinsWhateverTheDates) {
  for (const Setting& setting : kSettings) {
    for (const Dates& dates : kDates) {
      ClockAt clock;
      const dos::LocalTime now = clock.now();
      test::ZipSetting zs;
      listnames = {{"NODELIST"}};
      diffnames = {{"NODEDIFF"}};
      cinf->maxlists = setting.maxlists;
      cinf->maxdiffs = -1;
      cinf->cleanup = setting.cleanup;
      cinf->magiclist = zs.node.root() + "/magic.lst";
      test::write_file(cinf->magiclist, "NODELIST none\r\n");
      const test::Node& node = zs.node;
      const int today = test::day_of_year(now);
      const int last_week = test::day_of_year(days_after(now, -7));
      // A year-old archive whose day lies just ahead of the run's date, and
      // one of the year before last week's day.
      const int year_old = test::day_of_year(days_after(now, 5));
      const std::string label = std::string(setting.label) + ", " + dates.label;

      write_list(node.nl() + "NODELIST." + test::d3(last_week), last_week, now, dates.old_list);
      write_archive(node, node.dl() + "NODELIST.Z" + test::d2(last_week), last_week, now,
                    dates.old_list, dates.old_archive);
      write_archive(node, node.dl() + "NODELIST.A" + test::d2(year_old), year_old, now,
                    5 * 24 - 365 * 24, 5 * 24 - 365 * 24);
      write_archive(node, node.dl() + "NODELIST.Z" + test::d2(today), today, now, dates.member,
                    dates.arrival);

      run_steps();

      const std::string current = "NODELIST." + test::d3(today);
      const std::string offered = "NODELIST.Z" + test::d2(today);
      EXPECT_EQ(test::list_dir(node.nl()), std::vector<std::string>{current}) << label;
      EXPECT_EQ(test::read_file(node.nl() + current), list_text(today)) << label;
      std::vector<std::string> archives = test::list_dir(node.dl());
      std::erase_if(archives, [](const std::string& n) { return n.rfind("NODELIST.", 0) != 0; });
      std::vector<std::string> expected{offered};
      if (setting.maxlists != 1) {
        expected = {"NODELIST.A" + test::d2(year_old), "NODELIST.Z" + test::d2(last_week), offered};
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(archives, expected) << label;
      EXPECT_EQ(test::read_file(cinf->magiclist), "NODELIST " + node.dl() + offered + "\r\n")
          << label;
    }
  }
}

// The cleanup of the active directory keeps the list of the newest day,
// whatever the files' dates; the deletions go oldest day first.
TEST(OneOrder, CleanupKeepsTheNewestDay) {
  struct File {
    int days_from_now;  // the day it carries
    long hours;         // its date, in hours from now
    bool diff = false;
  };
  struct Case {
    const char* label;
    const char* cleanup;
    std::vector<File> files;
    std::vector<int> deleted;   // indexes into files, in order
    bool at_years_end = false;  // the clock on 20 December instead
  } cases[] = {
      {"a lower day with the latest date goes",
       "LISTS",
       {{-14, -1}, {-7, -kWeek}, {0, -48}},
       {0, 1}},
      {"diffs go oldest day first", "DIFFS", {{-7, -24, true}, {0, -240, true}, {0, -1}}, {0, 1}},
      {"a single list stays", "LISTS", {{0, -1}}, {}},
      {"one time: the newer day stays", "LISTS", {{0, -1}, {-7, -1}}, {1}},
      {"the new list older by date than the current one", "LISTS", {{-7, -1}, {0, -48}}, {0}},
      {"a list dated two days ahead counts by its day", "LISTS", {{-7, 48}, {0, -1}}, {0}},
      {"a year-old list of a day just ahead goes", "LISTS", {{5, 5 * 24 - 365 * 24}, {0, -1}}, {0}},
      {"one time across the turn of the year: next year's day stays",
       "ALL",
       {{-0, 0}, {14, 0}, {14, 0, true}},
       {2, 0},
       true},
  };
  for (const Case& c : cases) {
    const dos::LocalTime suite = test::test_now();
    ClockAt clock = c.at_years_end ? ClockAt(suite.year, 12, 20) : ClockAt();
    const dos::LocalTime now = clock.now();
    test::ZipSetting zs;
    listnames = {{"NODELIST"}};
    diffnames = {{"NODEDIFF"}};
    cinf->cleanup = c.cleanup;
    std::vector<std::string> names;
    for (const File& f : c.files) {
      const int day = test::day_of_year(days_after(now, f.days_from_now));
      names.push_back((f.diff ? "NODEDIFF." : "NODELIST.") + test::d3(day));
      test::write_file(zs.node.nl() + names.back(), list_text(day));
      test::set_time(zs.node.nl() + names.back(), seconds_after(now, f.hours * 3600));
    }
    cleanactive();

    std::vector<std::string> purged, left;
    for (const std::string& line : test::dos_lines(test::read_file(cinf->logfile))) {
      std::string::size_type at = line.find("Purging File : ");
      if (at != std::string::npos) purged.push_back(line.substr(at + 15));
    }
    std::vector<std::string> expected;
    for (int i : c.deleted) expected.push_back(names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(purged, expected) << c.label;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (std::find(c.deleted.begin(), c.deleted.end(), static_cast<int>(i)) == c.deleted.end())
        left.push_back(names[i]);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(test::list_dir(zs.node.nl()), left) << c.label;
  }
}

// The archive VEK packs carries the list with the date the list was made,
// not the time it was packed: the one order reads the day from it.
TEST(OneOrder, PackedMemberKeepsTheListsDate) {
  for (const char* type : {"Z", "A", "L"}) {
    ClockAt clock;
    test::ZipSetting zs;
    cinf->arcpref = type;
    const int day = test::day_of_year(clock.now());
    const std::string list = zs.node.nl() + "NODELIST." + test::d3(day);
    const std::string arc = zs.node.dl() + "NODELIST." + type + test::d2(day);
    const dos::LocalTime made = days_after(clock.now(), -3);
    write_list(list, day, clock.now(), -72);
    ASSERT_EQ(archive(list, arc), 1) << type;
    const std::string out = zs.node.root() + "/out";
    test::make_dir(out);
    const std::string unpack = std::string(type) == "Z"   ? "unzip -o -j -qq"
                               : std::string(type) == "A" ? "arc xwo"
                                                          : "lhasa xfi";
    ASSERT_EQ(test::run_program({"sh", "-c", unpack + " '" + arc + "' >/dev/null"}, out).exit_code,
              0)
        << type;
    // The one file unpacked (an LZH member may come out in lower case).
    const std::vector<std::string> unpacked = test::list_dir(out);
    ASSERT_EQ(unpacked.size(), 1u) << type;
    struct stat st {};
    ASSERT_EQ(stat((out + "/" + unpacked[0]).c_str(), &st), 0) << type;
    // Archivers keep local times to two seconds.
    EXPECT_LE(std::labs(static_cast<long>(st.st_mtime - test::to_time(made))), 2L) << type;
  }
}

// A stranger's archive of last week's day whose listing names this week's
// list first: every step reads its day by the one rule (an entry of a day
// its name's digits do not end in is passed over), so it neither shadows
// the genuine archive of this week nor is described as this week's.
TEST(OneOrder, AStrangersExtraMemberChoosesNothing) {
  ClockAt clock;
  const dos::LocalTime now = clock.now();
  test::ZipSetting zs;
  listnames = {{"NODELIST"}};
  diffnames = {{"NODEDIFF"}};
  listdesc = {{"Nodelist for day ~D"}};
  diffdesc = {{"Nodediff for day ~D"}};
  cinf->updatelist = 1;
  cinf->listorder = "BOTTOM";
  const test::Node& node = zs.node;
  const int today = test::day_of_year(now);
  const int last_week = test::day_of_year(days_after(now, -7));
  const int before = test::day_of_year(days_after(now, -14));
  write_list(node.nl() + "NODELIST." + test::d3(before), before, now, -14 * 24);
  test::write_file(node.dl() + "FILES.BBS", "");

  // The stranger's archive, written last: its junk member comes first.
  const std::string junk_dir = node.root() + "/junk";
  test::make_dir(junk_dir);
  const std::string junk = junk_dir + "/NODELIST." + test::d3(today);
  test::write_file(junk, "not a list\r\n");
  const std::string old_list = node.root() + "/NODELIST." + test::d3(last_week);
  write_list(old_list, last_week, now, -7 * 24);
  const std::string stranger = "NODELIST.Z" + test::d2(last_week);
  ASSERT_TRUE(test::make_archive(node.dl() + stranger, {junk, old_list}));
  test::set_time(node.dl() + stranger, seconds_after(now, -600));
  write_archive(node, node.dl() + "NODELIST.Z" + test::d2(today), today, now, -3, -2);

  std::vector<std::string> names{stranger};
  ASSERT_EQ(get_num_from_arc(node.dl() + stranger), last_week);
  unarc_to_active();
  EXPECT_EQ(test::read_file(node.nl() + "NODELIST." + test::d3(today)), list_text(today));
  EXPECT_EQ(add_entries(names), EntryResult::Written);
  EXPECT_EQ(test::read_file(node.dl() + "FILES.BBS"),
            stranger + " Nodelist for day " + std::to_string(last_week) + "\r\n");
}

// The magic directory's copy follows the newest day too: a year-old copy of
// a day just ahead of the run's date gives way to this week's archive.
TEST(OneOrder, MagicCopyOfLastYearGivesWay) {
  ClockAt clock;
  const dos::LocalTime now = clock.now();
  test::ZipSetting zs;
  listnames = {{"NODELIST"}};
  diffnames = {{"NODEDIFF"}};
  cinf->magicdir = zs.node.magic();
  const test::Node& node = zs.node;
  const int today = test::day_of_year(now);
  const int ahead = test::day_of_year(days_after(now, 5));
  const std::string old_copy = "NODELIST.A" + test::d2(ahead);
  write_archive(node, node.magic() + old_copy, ahead, now, 5 * 24 - 365 * 24, 5 * 24 - 365 * 24);
  const std::string offered = "NODELIST.Z" + test::d2(today);
  write_archive(node, node.dl() + offered, today, now, -3, -1);

  update_magicdir();
  EXPECT_EQ(test::list_dir(node.magic()), std::vector<std::string>{offered});
  EXPECT_EQ(test::read_file(node.magic() + offered), test::read_file(node.dl() + offered));
}

}  // namespace
}  // namespace vek
