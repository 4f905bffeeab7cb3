// The purge step end to end: build/vek with real ZIP archives in the download
// directory, MAXLISTS and MAXDIFFS from the control file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/node.h"

namespace {

using vek::test::crlf;
using vek::test::Node;

// Builds a scratch node with real ZIP archives, runs the program on it and checks the purge step
// in four places: the log, the console, the download directory and FILES.BBS. A PurgeCase holds
// the node before and after the run; run_case sets it up, runs the program once and compares. The
// last two tests build their nodes by hand, since they expect the run to end with exit code 1
// inside the purge. In each node the archive dates are set after the archives are made, because
// making a file stamps it with the present time.
struct Archive {
  std::string name;  // e.g. NODELIST.Z23
  int day;           // day number of the list inside
  int month, mday;   // file date in 2026
};

// The content is plain text, no archive. In the one case that uses these files they are dated 1
// January, earlier than each archive there, so a purge that went by date alone would take them
// first.
struct Plain {
  std::string name;
  int month, mday;
};

// The cases fill this by position, so a new field belongs at the end, or each initializer has to
// change with it.
struct PurgeCase {
  const char* title;
  std::string config;  // extra control lines
  std::vector<Archive> archives;
  std::vector<Plain> plain;            // other files of the same base names
  std::optional<std::string> fbbs;     // FILES.BBS as LF text; none: no FILES.BBS
  // The text "@FBBS" stands for the message that names FILES.BBS with its full path. That path is
  // known only once run_case has made its Node.
  std::vector<std::string> purged;     // expected log messages of the purge step
  // Compared in order with what list_dir returns, so the names are written in ascending order,
  // FILES.BBS first.
  std::vector<std::string> remaining;  // download directory afterwards
  // None means that FILES.BBS must not exist after the run, so a purge that created one would fail
  // the case.
  std::optional<std::string> fbbs_after;
};

// The log messages between the purge step's heading and the cleanup's line.
std::vector<std::string> purge_section(const std::vector<std::string>& messages) {
  auto begin = std::find(messages.begin(), messages.end(), "Checking for old lists to purge");
  // The marker shows up in the comparison's failure output, which tells a purge that never began
  // from one that logged nothing.
  if (begin == messages.end()) return {"<no purge heading>"};
  // If the run ends inside the purge there is no cleanup line. The search then stops at the end of
  // the log, and the section holds everything after the heading; the two tests with exit code 1
  // rely on this.
  auto end = std::find(begin, messages.end(),
                       "Cleaning the Active directory of extra lists and all diffs");
  return {begin + 1, end};
}

// Makes the FILES.BBS text for a set of archives, so a case can state the text afterwards as the
// entries of the archives that stay. Day 110 in NODELIST.Z10 gives "NODELIST.Z10  Nodelist for day
// 110".
std::string entries(const std::vector<Archive>& archives) {
  std::string text = "Nodelists and nodediffs of our network\n";
  // The fifth character tells the two base names apart: NODELIST has an L there, NODEDIFF a D.
  for (const Archive& a : archives)
    text += a.name + "  " + (a.name[4] == 'L' ? "Nodelist" : "Nodediff") + " for day " +
            std::to_string(a.day) + "\n";
  return text;
}

// An ASSERT that fails here returns from this function only, so a loop over cases goes on with the
// next one; the trace with the title tells which case failed.
void run_case(const PurgeCase& c) {
  SCOPED_TRACE(c.title);
  Node node;
  std::string src = node.root() + "/src/";
  vek::test::make_dir(src);
  for (const Archive& a : c.archives) {
    std::string day = std::to_string(a.day);
    // Pads the day to three digits: "3" gets two zeros and becomes "003". The day must not be
    // longer than three digits, as the subtraction is unsigned.
    day.insert(0, 3 - day.size(), '0');
    // Nine characters are the base name with its dot, so NODELIST.Z10 with day 110 holds the
    // member NODELIST.110. The archive's own name keeps only the last two digits of the day.
    std::string list = src + a.name.substr(0, 9) + day;
    vek::test::write_file(list, vek::test::sample_text(";A Nodelist for day " + day, 4));
    ASSERT_TRUE(vek::test::make_archive(node.dl() + a.name, {list}));
    vek::test::set_date(node.dl() + a.name, 2026, a.month, a.mday);
  }
  for (const Plain& p : c.plain) {
    vek::test::write_file(node.dl() + p.name, "not a list\r\n");
    vek::test::set_date(node.dl() + p.name, 2026, p.month, p.mday);
  }
  // Without a text no FILES.BBS is written at all, which is a different case from an empty one.
  if (c.fbbs) vek::test::write_file(node.dl() + "FILES.BBS", crlf(*c.fbbs));
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\n" + c.config);

  vek::test::RunResult r = node.run();
  vek::test::expect_only_waits_for_init(node, r);

  std::vector<std::string> expected;
  for (const std::string& m : c.purged)
    expected.push_back(
        m == "@FBBS" ? "Can't Open " + node.dl() + "FILES.BBS, FILES.BBS not updated!" : m);
  vek::test::expect_lines(purge_section(node.log_messages()), expected);
  // Each deletion is shown on the console as well; "No files purged" is not.
  std::vector<std::string> echoed;
  for (const std::string& m : expected)
    if (m != "No files purged") echoed.push_back(m);
  std::vector<std::string> out = vek::test::echo_lines(r.out);
  auto at = std::find(out.begin(), out.end(), "Checking for old lists to purge");
  // This has to hold before the next lines step past the heading; at the end of the vector there
  // is nothing to step to.
  ASSERT_NE(at, out.end()) << r.out;
  // Takes as many lines after the heading as are expected, so what later steps print is not
  // compared. With "No files purged" nothing is expected here and the range is empty.
  std::vector<std::string> shown(at + 1,
                                 std::min(out.end(), at + 1 + static_cast<long>(echoed.size())));
  vek::test::expect_lines(shown, echoed);

  EXPECT_EQ(vek::test::list_dir(node.dl()), c.remaining);
  if (c.fbbs_after)
    EXPECT_EQ(vek::test::read_file(node.dl() + "FILES.BBS"), crlf(*c.fbbs_after));
  else
    EXPECT_FALSE(vek::test::exists(node.dl() + "FILES.BBS"));
}

// The days rise while the dates do not: NODELIST.Z30 has the earliest date, 5 January, and
// NODELIST.Z10 follows with 12 January. A purge of two files by date would take Z30 and Z10, by
// day it takes Z10 and Z20, so the result shows which order was used.
const std::vector<Archive> kFive = {
    {"NODELIST.Z10", 110, 1, 12}, {"NODELIST.Z20", 120, 1, 19}, {"NODELIST.Z30", 130, 1, 5},
    {"NODELIST.Z40", 140, 2, 1},  {"NODELIST.Z50", 150, 2, 8},
};

// The oldest days go, whatever the archives' dates.
TEST(PurgeRun, OldestDaysGoBeyondMaxlists) {
  // Five archives less a limit of three leaves two to purge. The entry for day 130 is in lower
  // case and has a continuation line; both lines must come through as they were written.
  run_case({"five archives, MAXLISTS 3",
            "MAXLISTS 3\n",
            kFive,
            {},
            "Nodelists of our network\n"
            "NODELIST.Z10  Nodelist for day 110\n"
            "NODELIST.Z20  Nodelist for day 120\n"
            "nodelist.z30  Nodelist for day 130\n"
            "   continued description of day 130\n"
            "NODELIST.Z40  Nodelist for day 140\n"
            "NODELIST.Z50  Nodelist for day 150\n",
            {"Purging File : NODELIST.Z10", "Purging File : NODELIST.Z20", "   Purged 2 Files"},
            {"FILES.BBS", "NODELIST.Z30", "NODELIST.Z40", "NODELIST.Z50"},
            "Nodelists of our network\n"
            "nodelist.z30  Nodelist for day 130\n"
            "   continued description of day 130\n"
            "NODELIST.Z40  Nodelist for day 140\n"
            "NODELIST.Z50  Nodelist for day 150\n"});
}

// In each of these cases the directory and FILES.BBS must end as they began, and the log must say
// that nothing was purged.
TEST(PurgeRun, NothingBeyondTheLimit) {
  std::vector<Archive> three(kFive.begin(), kFive.begin() + 3);
  std::vector<std::string> all_five = {"FILES.BBS",    "NODELIST.Z10", "NODELIST.Z20",
                                       "NODELIST.Z30", "NODELIST.Z40", "NODELIST.Z50"};
  // MAXLISTS 0 in the control file purges nothing, just as when the line is absent. This differs
  // from calling purge() with a limit of 0, which purge_test.cpp uses to delete the only archive.
  // MAXDIFFS 1 must not touch five lists.
  const PurgeCase cases[] = {
      {"exactly at the limit",
       "MAXLISTS 3\n",
       three,
       {},
       entries(three),
       {"No files purged"},
       {"FILES.BBS", "NODELIST.Z10", "NODELIST.Z20", "NODELIST.Z30"},
       entries(three)},
      {"MAXLISTS absent",
       "",
       kFive,
       {},
       entries(kFive),
       {"No files purged"},
       all_five,
       entries(kFive)},
      {"MAXLISTS 0",
       "MAXLISTS 0\n",
       kFive,
       {},
       entries(kFive),
       {"No files purged"},
       all_five,
       entries(kFive)},
      {"MAXDIFFS only",
       "MAXDIFFS 1\n",
       kFive,
       {},
       entries(kFive),
       {"No files purged"},
       all_five,
       entries(kFive)},
  };
  for (const PurgeCase& c : cases) run_case(c);
}

TEST(PurgeRun, ChoiceOfTheOldest) {
  // Days 110 and 120 share the date 5 January, so the date cannot decide between them.
  std::vector<Archive> tie = {
      {"NODELIST.Z10", 110, 1, 5}, {"NODELIST.Z20", 120, 1, 5}, {"NODELIST.Z30", 130, 1, 20}};
  // Day 130 carries the earliest date, 2 January, and must stay all the same.
  std::vector<Archive> later_day_earlier_date = {
      {"NODELIST.Z10", 110, 1, 10}, {"NODELIST.Z20", 120, 1, 20}, {"NODELIST.Z30", 130, 1, 2}};
  // If "00" were not taken as a day number, only NODELIST.Z05 would count. One archive is within
  // MAXLISTS 1, and nothing would be purged.
  std::vector<Archive> z00 = {{"NODELIST.Z00", 200, 1, 10}, {"NODELIST.Z05", 205, 1, 15}};
  // The older day goes first whatever the dates and whatever the search
  // finds first: on the run's date, 20 December, day 003 is next year's.
  std::vector<Archive> turn = {
      {"NODELIST.Z03", 3, 12, 19}, {"NODELIST.Z62", 362, 12, 19}, {"NODELIST.Z55", 355, 12, 20}};
  // In the first case the smallest number is 3 and the earliest file date is 19 December, yet
  // neither of the two archives with that date may go. In order of age the days are 355, 362 and
  // 003.
  const PurgeCase cases[] = {
      {"the older day goes first, the later written though it is",
       "MAXLISTS 2\n",
       turn,
       {},
       entries(turn),
       {"Purging File : NODELIST.Z55", "   Purged 1 Files"},
       {"FILES.BBS", "NODELIST.Z03", "NODELIST.Z62"},
       entries({turn[0], turn[1]})},
      {"equal dates: the older day goes",
       "MAXLISTS 2\n",
       tie,
       {},
       entries(tie),
       {"Purging File : NODELIST.Z10", "   Purged 1 Files"},
       {"FILES.BBS", "NODELIST.Z20", "NODELIST.Z30"},
       entries({tie[1], tie[2]})},
      {"a later day number with an earlier date stays",
       "MAXLISTS 2\n",
       later_day_earlier_date,
       {},
       entries(later_day_earlier_date),
       {"Purging File : NODELIST.Z10", "   Purged 1 Files"},
       {"FILES.BBS", "NODELIST.Z20", "NODELIST.Z30"},
       entries({later_day_earlier_date[1], later_day_earlier_date[2]})},
      {"day 200 as NODELIST.Z00",
       "MAXLISTS 1\n",
       z00,
       {},
       entries(z00),
       {"Purging File : NODELIST.Z00", "   Purged 1 Files"},
       {"FILES.BBS", "NODELIST.Z05"},
       entries({z00[1]})},
      {"NODELIST.TXT and NODELIST.BAK are neither counted nor deleted",
       "MAXLISTS 2\n",
       later_day_earlier_date,
       {{"NODELIST.TXT", 1, 1}, {"NODELIST.BAK", 1, 1}},
       entries(later_day_earlier_date) + "NODELIST.TXT  About our nodelist\n",
       {"Purging File : NODELIST.Z10", "   Purged 1 Files"},
       {"FILES.BBS", "NODELIST.BAK", "NODELIST.TXT", "NODELIST.Z20", "NODELIST.Z30"},
       entries({later_day_earlier_date[1], later_day_earlier_date[2]}) +
           "NODELIST.TXT  About our nodelist\n"},
  };
  for (const PurgeCase& c : cases) run_case(c);
}

// The lists are purged before the diffs, though MAXDIFFS comes first in the control file and the
// diffs come first by name. The two limits share one total: one list and two diffs make three
// files.
TEST(PurgeRun, ListsThenDiffsEachByItsOwnLimit) {
  std::vector<Archive> both = {{"NODEDIFF.Z10", 110, 1, 10},
                               {"NODEDIFF.Z17", 117, 1, 17},
                               {"NODEDIFF.Z24", 124, 1, 24},
                               {"NODELIST.Z10", 110, 1, 10},
                               {"NODELIST.Z17", 117, 1, 17}};
  run_case({"MAXLISTS 1 and MAXDIFFS 1",
            "MAXDIFFS 1\nMAXLISTS 1\n",
            both,
            {},
            entries(both),
            {"Purging File : NODELIST.Z10", "Purging File : NODEDIFF.Z10",
             "Purging File : NODEDIFF.Z17", "   Purged 3 Files"},
            {"FILES.BBS", "NODEDIFF.Z24", "NODELIST.Z17"},
            entries({both[2], both[4]})});
}

// The message is expected after each deletion, not once for the run. The total still counts both
// files, and no FILES.BBS may be created.
TEST(PurgeRun, MissingFilesBbsIsReportedAndThePurgeGoesOn) {
  std::vector<Archive> three(kFive.begin(), kFive.begin() + 3);
  run_case({"no FILES.BBS",
            "MAXLISTS 1\n",
            three,
            {},
            std::nullopt,
            {"Purging File : NODELIST.Z10", "@FBBS", "Purging File : NODELIST.Z20", "@FBBS",
             "   Purged 2 Files"},
            {"NODELIST.Z30"},
            std::nullopt});
}

}  // namespace

namespace {

TEST(PurgeRun, FilesBbsThatCannotBeRewrittenEndsTheRunAndKeepsItsContent) {
  Node node;
  std::string src = node.root() + "/src/";
  vek::test::make_dir(src);
  for (const char* day : {"110", "120"}) {
    std::string list = src + "NODELIST." + day;
    vek::test::write_file(list, vek::test::sample_text(";A Nodelist", 4));
    // Skipping the first character turns "110" into "10", which gives NODELIST.Z10.
    std::string arc = node.dl() + "NODELIST.Z" + std::string(day + 1);
    ASSERT_TRUE(vek::test::make_archive(arc, {list}));
    // The middle digit picks the date: 10 January for day 110 and 20 January for day 120, so the
    // older day also has the earlier date.
    vek::test::set_date(arc, 2026, 1, day[1] == '1' ? 10 : 20);
  }
  std::string fbbs =
      crlf("NODELIST.Z10  Nodelist for day 110\nNODELIST.Z20  Nodelist for day 120\n");
  vek::test::write_file(node.dl() + "FILES.BBS", fbbs);
  // A directory where the work file belongs: it cannot be created.
  vek::test::make_dir(node.dl() + "TEMPFILE.$$$");
  // CLEANUP ALL gives the run a step after the purge. The purge's message must still be the last
  // one in the log, which shows that the run stopped there.
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nMAXLISTS 1\nCLEANUP ALL\n");

  vek::test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  std::vector<std::string> messages = node.log_messages();
  ASSERT_FALSE(messages.empty());
  vek::test::expect_lines(purge_section(messages),
                          {"Purging File : NODELIST.Z10", "Unable to create FILES.BBS!"});
  EXPECT_EQ(messages.back(), "Unable to create FILES.BBS!");
  EXPECT_EQ(vek::test::read_file(node.dl() + "FILES.BBS"), fbbs);
  // The file stays with its entry, so the next run purges both together.
  EXPECT_EQ(
      vek::test::list_dir(node.dl()),
      (std::vector<std::string>{"FILES.BBS", "NODELIST.Z10", "NODELIST.Z20", "TEMPFILE.$$$"}));
}

// FILES.BBS that is there but cannot be read: the run ends with its message
// before anything is deleted. Root reads every file, so the run drops the
// capability that lets it (where setpriv exists).
TEST(PurgeRun, FilesBbsThatCannotBeReadEndsTheRunBeforeDeleting) {
  if (!vek::test::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  Node node;
  std::string src = node.root() + "/src/";
  vek::test::make_dir(src);
  for (const char* day : {"110", "120"}) {
    std::string list = src + "NODELIST." + day;
    vek::test::write_file(list, vek::test::sample_text(";A Nodelist", 4));
    std::string arc = node.dl() + "NODELIST.Z" + std::string(day + 1);
    ASSERT_TRUE(vek::test::make_archive(arc, {list}));
    vek::test::set_date(arc, 2026, 1, day[1] == '1' ? 10 : 20);
  }
  // The only entry is that of the archive due to go, so the purge has a line to take out.
  std::string fbbs = crlf("NODELIST.Z10  Nodelist for day 110\n");
  vek::test::write_file(node.dl() + "FILES.BBS", fbbs);
  ASSERT_EQ(chmod((node.dl() + "FILES.BBS").c_str(), 0), 0);
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nMAXLISTS 1\n");

  // The bounding set limits what the program gains when it is started, so even under root it is
  // refused a file with mode 0. The limit holds for this child only; the test itself keeps its
  // rights.
  vek::test::RunResult r = vek::test::run_program(
      {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", VEK_BINARY, node.ctl()},
      node.root());
  // The mode is put back before the checks, because read_file below has to open the file.
  chmod((node.dl() + "FILES.BBS").c_str(), 0644);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  std::vector<std::string> messages = node.log_messages();
  ASSERT_FALSE(messages.empty());
  vek::test::expect_lines(
      purge_section(messages),
      {"Purging File : NODELIST.Z10", "Unable to open TEMPFILE.$$$ which we just created!"});
  EXPECT_EQ(messages.back(), "Unable to open TEMPFILE.$$$ which we just created!");
  EXPECT_EQ(vek::test::read_file(node.dl() + "FILES.BBS"), fbbs);
  // Both archives are still there, and no work file is left beside them.
  EXPECT_EQ(vek::test::list_dir(node.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z10", "NODELIST.Z20"}));
}

}  // namespace
