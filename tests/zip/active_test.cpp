// Unpacking into the active directory in a real run: which arrivals in the
// download directory are unpacked, judged by the day numbers inside them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Each table row is played out in a node of its own: files go into the active and download
// directories, then a whole run is made under the row's date. The active directory's listing and
// the "Unarchiving" lines, taken from both the log and the console, are then compared with the
// row. All files and their dates must be in place before the run, since it judges what it finds
// there. A last test with debug logging checks on which side of those lines the unpack commands
// stand.
struct Arrival {
  std::string name;    // archive (or plain file) in the download directory
  std::string inside;  // list or diff packed into it; "" for a plain file
  int day = 1;         // day of March 2026 it was written
};

// The active directory's listing is compared with nl_after as a whole, so a row gives the names in
// sorted order and one file too many fails it. The order within nl_before is free.
struct ActiveCase {
  const char* label;
  std::vector<std::string> nl_before;  // plain lists and diffs in the active directory
  std::vector<Arrival> dl;
  std::vector<std::string> nl_after;
  std::vector<std::string> unpacked;  // patterns named by "Unarchiving %s to %s"
  // Year, month and day of the run, which decide the year a day number belongs to. 10 March 2026
  // is day 69, so 007 is this year's and newer than 365, while 150 and 200 are both last year's
  // and 200 is the newer.
  int run_date[3] = {2026, 3, 10};
};

// GoogleTest finds this function by its name and parameter types in the namespace of ActiveCase,
// and uses it to print a row in failure messages instead of the struct's raw bytes.
void PrintTo(const ActiveCase& c, std::ostream* os) {
  *os << c.label;
}

class UnarcToActive : public testing::TestWithParam<ActiveCase> {};

TEST_P(UnarcToActive, UnpacksWhatIsNewer) {
  const ActiveCase& c = GetParam();
  Node node;
  node.write_ctl(Node::base_config(node));
  for (const std::string& name : c.nl_before) {
    write_file(node.nl() + name, sample_text(";A " + name, 3));
    // Older than any arrival, as those are dated in March. An arrival that stays packed, as in
    // "older_arrival", was therefore turned down for its day number and not for its file date.
    set_date(node.nl() + name, 2026, 2, 1);
  }
  // Members to be packed are written apart, so that the download directory holds the archive alone
  // and not also the plain file.
  std::string src = node.root() + "/src/";
  make_dir(src);
  for (const Arrival& a : c.dl) {
    if (a.inside.empty()) {
      write_file(node.dl() + a.name, sample_text(";A " + a.name, 3));
    } else {
      write_file(src + a.inside, sample_text(";A " + a.inside, 3));
      ASSERT_TRUE(make_archive(node.dl() + a.name, {src + a.inside}));
    }
    // Set after the file is written, because writing gives it the current time. In
    // "newest_day_decides_whichever_came_last" day 130 is dated 2 March and day 123 is dated 9
    // March, yet 130 is expected.
    set_date(node.dl() + a.name, 2026, 3, a.day);
  }

  RunResult r = node.run_on(c.run_date[0], c.run_date[1], c.run_date[2]);
  // No list in the active directory while a list arrives: the node is not
  // set up, and the run fails on that (naming vek --init).
  bool list_before = false, list_arrives = false;
  // Searching backwards from position 0 can match at the start of the name only, so this is a
  // prefix test. A NODEDIFF file does not count as a list.
  for (const std::string& name : c.nl_before) list_before |= name.rfind("NODELIST.", 0) == 0;
  for (const Arrival& a : c.dl) list_arrives |= a.name.rfind("NODELIST.", 0) == 0;
  // The checks further down still apply to such a run: with nothing in the active directory, list
  // 123 stays packed but diff 130 is unpacked. When the list that arrives is itself 130, the diff
  // of that day stays packed too.
  if (!list_before && list_arrives) {
    expect_only_waits_for_init(node, r);
  } else {
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  EXPECT_EQ(list_dir(node.nl()), c.nl_after);
  // The message names the directory without its closing separator, which nl() has.
  std::string target = node.nl().substr(0, node.nl().size() - 1);
  std::vector<std::string> expected;
  // The message carries the search pattern and not the archive found: NODELIST.Z23 is reported as
  // NODELIST.?23.
  for (const std::string& p : c.unpacked)
    expected.push_back("Unarchiving " + node.dl() + p + " to " + target);
  // Other lines of the run are left out of the comparison. A row with an empty "unpacked" thus
  // demands that no such line appears in either place.
  std::vector<std::string> logged, echoed;
  for (const std::string& l : node.log_messages())
    if (l.rfind("Unarchiving ", 0) == 0) logged.push_back(l);
  for (const std::string& l : echo_lines(r.out))
    if (l.rfind("Unarchiving ", 0) == 0) echoed.push_back(l);
  expect_lines(logged, expected);
  expect_lines(echoed, expected);
  // Whatever was unpacked arrived whole.
  for (const Arrival& a : c.dl) {
    for (const std::string& n : c.nl_after) {
      // Plain arrivals and archives whose member is not expected afterwards are passed over. In
      // "same_day" the list already there has the same text as the packed one, so this check holds
      // without an unpack.
      if (!a.inside.empty() && n == a.inside) {
        EXPECT_EQ(read_file(node.nl() + n), sample_text(";A " + a.inside, 3)) << n;
      }
    }
  }
}

// An archive's extension keeps a letter and the last two digits of the day, so 023 and 123 both
// arrive as ?23 and the member's name has to tell them apart. Diffs are wanted from the newest day
// at hand onwards: with list and diff 109 present, 102 and 109 stay packed while 116, 123 and 130
// are unpacked in that order. Labels become part of the test names, so each must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, UnarcToActive,
    testing::Values(
        ActiveCase{"newer_list",
                   {"NODELIST.116"},
                   {{"NODELIST.Z23", "NODELIST.123"}},
                   {"NODELIST.116", "NODELIST.123"},
                   {"NODELIST.?23"}},
        ActiveCase{
            "same_day", {"NODELIST.123"}, {{"NODELIST.Z23", "NODELIST.123"}}, {"NODELIST.123"}, {}},
        ActiveCase{"older_arrival",
                   {"NODELIST.130"},
                   {{"NODELIST.Z23", "NODELIST.123"}},
                   {"NODELIST.130"},
                   {}},
        ActiveCase{"no_copy_list_skipped_diff_unpacked",
                   {},
                   {{"NODELIST.Z23", "NODELIST.123"}, {"NODEDIFF.A30", "NODEDIFF.130"}},
                   {"NODEDIFF.130"},
                   {"NODEDIFF.?30"}},
        ActiveCase{"diff_skipped_when_list_of_its_day_is_here",
                   {},
                   {{"NODELIST.Z30", "NODELIST.130"}, {"NODEDIFF.A30", "NODEDIFF.130"}},
                   {},
                   {}},
        ActiveCase{"list_of_the_day_unpacked_diff_skipped",
                   {"NODEDIFF.123", "NODELIST.123"},
                   {{"NODELIST.Z30", "NODELIST.130"}, {"NODEDIFF.A30", "NODEDIFF.130"}},
                   {"NODEDIFF.123", "NODELIST.123", "NODELIST.130"},
                   {"NODELIST.?30"}},
        ActiveCase{"newer_diff_lzh",
                   {"NODEDIFF.123", "NODELIST.123"},
                   {{"NODEDIFF.L30", "NODEDIFF.130"}},
                   // lhasa writes the name in lower case; the node's spelling is kept.
                   {"NODEDIFF.123", "NODEDIFF.130", "NODELIST.123"},
                   {"NODEDIFF.?30"}},
        ActiveCase{"day_7_pattern",
                   {"NODELIST.001"},
                   {{"NODELIST.A07", "NODELIST.007"}},
                   {"NODELIST.001", "NODELIST.007"},
                   {"NODELIST.?07"}},
        ActiveCase{"day_7_over_day_365",
                   {"NODELIST.365"},
                   {{"NODELIST.Z07", "NODELIST.007"}},
                   {"NODELIST.007", "NODELIST.365"},
                   {"NODELIST.?07"}},
        ActiveCase{"day_150_over_day_200",
                   {"NODELIST.200"},
                   {{"NODELIST.Z50", "NODELIST.150"}},
                   {"NODELIST.200"},
                   {}},
        ActiveCase{"newest_day_decides_whichever_came_last",
                   {"NODELIST.110"},
                   {{"NODELIST.Z30", "NODELIST.130", 2}, {"NODELIST.Z23", "NODELIST.123", 9}},
                   {"NODELIST.110", "NODELIST.130"},
                   {"NODELIST.?30"}},
        // On 10 March day 023 is this year's, 123 last year's: the archive
        // holding 023 is unpacked, whichever the search finds first.
        ActiveCase{"the_newest_day_of_two_archives_with_its_digits",
                   {"NODELIST.110"},
                   {{"NODELIST.Z23", "NODELIST.023", 2}, {"NODELIST.A23", "NODELIST.123", 9}},
                   {"NODELIST.023", "NODELIST.110"},
                   {"NODELIST.?23"}},
        ActiveCase{"missed_diffs_all_unpacked_oldest_first",
                   {"NODELIST.109", "NODEDIFF.109"},
                   {{"NODEDIFF.Z16", "NODEDIFF.116", 1},
                    {"NODEDIFF.Z30", "NODEDIFF.130", 1},
                    {"NODEDIFF.Z23", "NODEDIFF.123", 1},
                    {"NODEDIFF.Z09", "NODEDIFF.109", 1},
                    {"NODEDIFF.Z02", "NODEDIFF.102", 1}},
                   {"NODEDIFF.109", "NODEDIFF.116", "NODEDIFF.123", "NODEDIFF.130", "NODELIST.109"},
                   {"NODEDIFF.?16", "NODEDIFF.?23", "NODEDIFF.?30"}},
        ActiveCase{"missed_diffs_the_active_directory_has_are_not_unpacked_again",
                   {"NODELIST.109", "NODEDIFF.116"},
                   {{"NODEDIFF.Z16", "NODEDIFF.116"}, {"NODEDIFF.Z23", "NODEDIFF.123"}},
                   {"NODEDIFF.116", "NODEDIFF.123", "NODELIST.109"},
                   {"NODEDIFF.?23"}},
        ActiveCase{"missed_diffs_across_the_turn_of_the_year",
                   {"NODELIST.355"},
                   {{"NODEDIFF.Z62", "NODEDIFF.362"}, {"NODEDIFF.Z04", "NODEDIFF.004"}},
                   {"NODEDIFF.004", "NODEDIFF.362", "NODELIST.355"},
                   {"NODEDIFF.?62", "NODEDIFF.?04"},
                   {2027, 1, 5}},
        ActiveCase{"missed_diffs_after_a_new_list",
                   {"NODELIST.109"},
                   {{"NODELIST.Z16", "NODELIST.116"},
                    {"NODEDIFF.Z16", "NODEDIFF.116"},
                    {"NODEDIFF.Z23", "NODEDIFF.123"},
                    {"NODEDIFF.Z30", "NODEDIFF.130"}},
                   {"NODEDIFF.123", "NODEDIFF.130", "NODELIST.109", "NODELIST.116"},
                   {"NODELIST.?16", "NODEDIFF.?23", "NODEDIFF.?30"}},
        ActiveCase{"plain_list_moved",
                   {"NODELIST.116"},
                   {{"NODELIST.123", ""}},
                   {"NODELIST.116", "NODELIST.123"},
                   {"NODELIST.?23"}},
        ActiveCase{"nothing_arrived",
                   {"NODELIST.116", "NODEDIFF.116"},
                   {},
                   {"NODEDIFF.116", "NODELIST.116"},
                   {}}),
    [](const testing::TestParamInfo<ActiveCase>& info) { return std::string(info.param.label); });

// A list is unpacked after its entry is due, a diff before: the log shows the
// unpack command on the far side of each "Unarchiving" line.
TEST(UnarcToActiveLog, ListLogsAfterUnpackDiffBefore) {
  Node node;
  // Debug mode is what brings the command lines into the log; without them there would be nothing
  // to place the "Unarchiving" lines against.
  node.write_ctl(Node::base_config(node) + "LOGMODE DEBUG\n");
  // With a list already in the active directory the run does not end in the "not set up" failure,
  // so exit code 0 can be demanded.
  write_file(node.nl() + "NODELIST.116", sample_text(";A list", 2));
  write_file(node.nl() + "NODEDIFF.116", sample_text(";A diff", 2));
  std::string src = node.root() + "/src/";
  make_dir(src);
  write_file(src + "NODELIST.123", sample_text(";A list 123", 2));
  // The diff is a week later than the arriving list. A diff of the list's own day would stay
  // packed, as the table shows, and its half of the order would go untested.
  write_file(src + "NODEDIFF.130", sample_text(";A diff 130", 2));
  ASSERT_TRUE(make_archive(node.dl() + "NODELIST.Z23", {src + "NODELIST.123"}));
  ASSERT_TRUE(make_archive(node.dl() + "NODEDIFF.Z30", {src + "NODEDIFF.130"}));

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string target = node.nl().substr(0, node.nl().size() - 1);
  std::vector<std::string> seen;
  for (const std::string& l : node.log_messages()) {
    // The prefix includes the unpack options, so a listing command such as "unzip -Z1" is not
    // collected. Lines are kept in log order, which is what the test is about.
    if (l.rfind("Unarchiving ", 0) == 0 || l.rfind("unzip -o -j ", 0) == 0) seen.push_back(l);
  }
  expect_lines(seen, {"unzip -o -j '" + node.dl() + "NODELIST.Z23'",
                      "Unarchiving " + node.dl() + "NODELIST.?23 to " + target,
                      "Unarchiving " + node.dl() + "NODEDIFF.?30 to " + target,
                      "unzip -o -j '" + node.dl() + "NODEDIFF.Z30'"});
}

}  // namespace
}  // namespace vek::test
