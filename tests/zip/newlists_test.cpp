// Archiving new lists in a real run: the newest list of the active directory
// is packed into the preferred type in the download directory and described.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Runs each table row as one complete run of the program on a fresh node. The row's lists, earlier
// archives and a one-entry FILES.BBS are put in place first, then the run is judged by its exit
// code, both directories, the names inside the new archive, FILES.BBS and the lines echoed in the
// archiving step. Expected results are spelled out in the row instead of being computed, so a row
// must be consistent in itself: a failed pack, for example, needs its error line, an empty archive
// name and an unchanged FILES.BBS.
struct NewListsCase {
  const char* label;
  // Appended to the base configuration as it stands, so each control line brings its own newline.
  std::string extra;                   // control lines beyond the base
  std::vector<std::string> nl;         // lists in the active directory
  // The last two characters must be day digits, because the name of the list inside is built from
  // them.
  std::vector<std::string> dl_before;  // archives already in the download directory
  // Compared without sorting, so names must be in the order list_dir returns them.
  std::vector<std::string> dl_after;   // download directory afterwards (FILES.BBS included)
  // Never null, since its first character is read; when empty, the check of archive contents is
  // skipped.
  const char* made;                    // the archive expected to be made ("" none)
  // Written in upper case, to match what contents() returns.
  const char* packed;                  // the list it holds
  // Lines without their ends; join_crlf adds them.
  std::vector<std::string> fbbs;       // FILES.BBS afterwards
  // The exact text "ERROR! Unable to Archive" here also changes the expected exit code from 0 to
  // 2.
  std::vector<std::string> messages;   // echoed lines of the step, @DL@ for the directory
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NewListsCase; failures then show the label.
void PrintTo(const NewListsCase& c, std::ostream* os) {
  *os << c.label;
}

// The names an archive holds, by its own type's lister, in upper case (lhasa
// shows DOS names in lower case).
std::vector<std::string> contents(const std::string& archive) {
  // The letter after the last dot selects the lister: NODELIST.Z23 gives Z. Using the last dot
  // keeps dots in the directory path from mattering.
  char type = static_cast<char>(std::toupper(archive[archive.rfind('.') + 1]));
  std::vector<std::string> argv;
  if (type == 'Z') argv = {"unzip", "-Z1", archive};
  if (type == 'A') argv = {"arc", "ln", archive};
  if (type == 'L') argv = {"lhasa", "l", archive};
  // The lister runs in the root directory, so the archive must be given by its full path.
  RunResult r = run_program(argv, "/");
  std::vector<std::string> names;
  for (const std::string& l : dos_lines(r.out)) {
    if (type == 'Z' && !l.empty()) names.push_back(l);
    // Only a line with a dot and no slash counts as a member, which leaves out lines that show a
    // path. The name ends at the first blank, or at the line's end if there is none.
    if (type == 'A' && l.find('.') != std::string::npos && l.find('/') == std::string::npos)
      names.push_back(l.substr(0, l.find_first_of(" \t")));
    // Member lines are known by their leading [generic], and the name is whatever follows the last
    // space.
    if (type == 'L' && l.rfind("[generic]", 0) == 0) names.push_back(l.substr(l.rfind(' ') + 1));
  }
  for (std::string& n : names)
    for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return names;
}

// The last line gets its CR LF too, and no lines give an empty string, so the comparison with
// FILES.BBS covers every byte, line ends included.
std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

class ZipNewLists : public testing::TestWithParam<NewListsCase> {};

TEST_P(ZipNewLists, PacksTheNewestList) {
  const NewListsCase& c = GetParam();
  Node node;
  node.write_ctl(Node::base_config(node) + c.extra);
  for (const std::string& name : c.nl) write_file(node.nl() + name, sample_text(";A " + name, 4));
  // Kept apart from the active and download directories, so the helper lists do not show up when
  // those are listed.
  std::string src = node.root() + "/src/";
  make_dir(src);
  for (const std::string& name : c.dl_before) {
    // NODELIST.Z23 ends in 23, so the list packed into it is NODELIST.123.
    std::string inside = "NODELIST.1" + name.substr(name.size() - 2);
    write_file(src + inside, sample_text(";An old " + inside, 2));
    ASSERT_TRUE(make_archive(node.dl() + name, {src + inside}));
  }
  // Read before the run and kept in the order of dl_before, so that index i means the same archive
  // in both.
  std::vector<std::string> before_bytes;
  for (const std::string& name : c.dl_before) before_bytes.push_back(read_file(node.dl() + name));
  // An entry that is there beforehand shows whether the run keeps existing text when it adds its
  // own.
  write_file(node.dl() + "FILES.BBS", crlf("AAA.ZIP      First\n"));

  RunResult r = node.run();
  // A list that could not be packed makes the run end with failures.
  bool failed = std::find(c.messages.begin(), c.messages.end(), "ERROR! Unable to Archive") !=
                c.messages.end();
  ASSERT_EQ(r.exit_code, failed ? 2 : 0) << r.out << r.err;

  EXPECT_EQ(list_dir(node.dl()), c.dl_after);
  if (*c.made != '\0') {
    // Comparing whole vectors also demands that the archive holds exactly one member.
    EXPECT_EQ(contents(node.dl() + c.made), std::vector<std::string>{c.packed});
  }
  // Same names are not enough: an archive that was there before must not have been packed again or
  // altered.
  for (std::size_t i = 0; i < c.dl_before.size(); ++i)
    EXPECT_EQ(read_file(node.dl() + c.dl_before[i]), before_bytes[i]) << c.dl_before[i];
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), join_crlf(c.fbbs));
  // The lists stay where they are.
  std::vector<std::string> nl_sorted = c.nl;
  // Rows may give their lists in any order, so a copy is sorted before the comparison.
  std::sort(nl_sorted.begin(), nl_sorted.end());
  EXPECT_EQ(list_dir(node.nl()), nl_sorted);

  std::vector<std::string> expected;
  for (std::string m : c.messages) {
    std::string::size_type at = m.find("@DL@");
    // The download directory belongs to this row's node, so its path can only be filled in here;
    // the 4 is the length of @DL@.
    if (at != std::string::npos) m.replace(at, 4, node.dl());
    expected.push_back(m);
  }
  std::vector<std::string> seen;
  bool in_step = false;
  for (const std::string& l : echo_lines(r.out)) {
    // The order of these three tests matters: closing before collecting and opening after it keeps
    // both headings out of the lines seen.
    if (l == "Checking for old lists to purge") in_step = false;
    if (in_step) seen.push_back(l);
    if (l == "Checking for new lists to archive") in_step = true;
  }
  expect_lines(seen, expected);
}

// Labels become test names, so they must be unique and use only letters, digits and underscores.
// In leading_zero_day, NODELIST.023 is packed as NODELIST.Z23 but described as day 23, without the
// zero. In pack_fails, the LZH command is false, which exits with a failure, so no archive appears
// and FILES.BBS stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, ZipNewLists,
    testing::Values(NewListsCase{"newest_list_packed",
                                 "UPDATE_FILELIST\n",
                                 {"NODELIST.116", "NODELIST.123"},
                                 {},
                                 {"FILES.BBS", "NODELIST.Z23"},
                                 "NODELIST.Z23",
                                 "NODELIST.123",
                                 {"AAA.ZIP      First", "NODELIST.Z23 Nodelist for day 123"},
                                 {"Archiving @DL@NODELIST.Z23", "Updating FILES.BBS"}},
                    NewListsCase{"already_archived",
                                 "UPDATE_FILELIST\n",
                                 {"NODELIST.123"},
                                 {"NODELIST.Z23"},
                                 {"FILES.BBS", "NODELIST.Z23"},
                                 "",
                                 "",
                                 {"AAA.ZIP      First"},
                                 {}},
                    NewListsCase{"leading_zero_day",
                                 "UPDATE_FILELIST\n",
                                 {"NODELIST.023"},
                                 {},
                                 {"FILES.BBS", "NODELIST.Z23"},
                                 "NODELIST.Z23",
                                 "NODELIST.023",
                                 {"AAA.ZIP      First", "NODELIST.Z23 Nodelist for day 23"},
                                 {"Archiving @DL@NODELIST.Z23", "Updating FILES.BBS"}},
                    NewListsCase{"other_type_does_not_count",
                                 "UPDATE_FILELIST\n",
                                 {"NODELIST.123"},
                                 {"NODELIST.A23"},
                                 {"FILES.BBS", "NODELIST.A23", "NODELIST.Z23"},
                                 "NODELIST.Z23",
                                 "NODELIST.123",
                                 {"AAA.ZIP      First", "NODELIST.Z23 Nodelist for day 123"},
                                 {"Archiving @DL@NODELIST.Z23", "Updating FILES.BBS"}},
                    NewListsCase{"lower_case_preference",
                                 "UPDATE_FILELIST\nARCPREF z\n",
                                 {"NODELIST.123"},
                                 {},
                                 {"FILES.BBS", "NODELIST.Z23"},
                                 "NODELIST.Z23",
                                 "NODELIST.123",
                                 // The entry names the archive that is there.
                                 {"AAA.ZIP      First", "NODELIST.Z23 Nodelist for day 123"},
                                 {"Archiving @DL@NODELIST.Z23", "Updating FILES.BBS"}},
                    NewListsCase{"arc_preferred",
                                 "UPDATE_FILELIST\nARCPREF A\n",
                                 {"NODELIST.123"},
                                 {},
                                 {"FILES.BBS", "NODELIST.A23"},
                                 "NODELIST.A23",
                                 "NODELIST.123",
                                 {"AAA.ZIP      First", "NODELIST.A23 Nodelist for day 123"},
                                 {"Archiving @DL@NODELIST.A23", "Updating FILES.BBS"}},
                    NewListsCase{"lzh_preferred",
                                 "UPDATE_FILELIST\nARCPREF L\n",
                                 {"NODELIST.123"},
                                 {},
                                 {"FILES.BBS", "NODELIST.L23"},
                                 "NODELIST.L23",
                                 "NODELIST.123",
                                 {"AAA.ZIP      First", "NODELIST.L23 Nodelist for day 123"},
                                 {"Archiving @DL@NODELIST.L23", "Updating FILES.BBS"}},
                    NewListsCase{"upkeep_off",
                                 "",
                                 {"NODELIST.123"},
                                 {},
                                 {"FILES.BBS", "NODELIST.Z23"},
                                 "NODELIST.Z23",
                                 "NODELIST.123",
                                 {"AAA.ZIP      First"},
                                 {"Archiving @DL@NODELIST.Z23"}},
                    NewListsCase{"pack_fails",
                                 "UPDATE_FILELIST\nARCPREF L\nLZH false\n",
                                 {"NODELIST.123"},
                                 {},
                                 {"FILES.BBS"},
                                 "",
                                 "",
                                 {"AAA.ZIP      First"},
                                 {"Archiving @DL@NODELIST.L23", "ERROR! Unable to Archive"}},
                    NewListsCase{"no_list_in_active_directory",
                                 "UPDATE_FILELIST\n",
                                 {},
                                 {},
                                 {"FILES.BBS"},
                                 "",
                                 "",
                                 {"AAA.ZIP      First"},
                                 {}}),
    [](const testing::TestParamInfo<NewListsCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vek::test
