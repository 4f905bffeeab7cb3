// Renaming FILES.BBS entries after a conversion: end to end through a real
// ARC-to-ZIP conversion, and directly for names of different lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "support/node.h"

namespace vek::test {
namespace {

// Checks that when an archive changes its name, the FILES.BBS lines naming it change too, byte for
// byte. ConvertRename runs the whole program on a fresh Node, then looks at exit code, log, screen
// output and directory. RenameDirect and RenameOutcome call modify_fbbs_entry in this process
// instead; their base InDownloadDir fills the shared cinf before each test, and a test may set
// more on top. Tables hold text with LF ends or bare lines, which crlf and join_crlf turn into the
// CR LF form expected on disk.
std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// With before null there is no file to compare, so after stays empty and is not read.
struct ConvertCase {
  const char* label;
  bool updatelist;
  const char* before;  // FILES.BBS (LF text); nullptr for none
  std::vector<std::string> after;
};

// GoogleTest finds this by the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << c.label;
}

class ConvertRename : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertRename, EntryFollowsTheArchive) {
  const ConvertCase& c = GetParam();
  Node node;
  node.write_ctl(Node::base_config(node) + "CONVERT\nARCPREF Z\n" +
                 (c.updatelist ? "UPDATE_FILELIST\n" : ""));
  std::string src = node.root() + "/src/";
  make_dir(src);
  write_file(src + "NODELIST.123", sample_text(";A list of day 123", 4));
  // The archive goes straight into the download directory, so no toss takes part: the conversion
  // alone must turn NODELIST.A23 into NODELIST.Z23.
  ASSERT_TRUE(make_archive(node.dl() + "NODELIST.A23", {src + "NODELIST.123"}));
  if (c.before != nullptr) write_file(node.dl() + "FILES.BBS", crlf(c.before));

  RunResult r = node.run();
  // The node has no first list, so the waiting archive is a failure; without
  // FILES.BBS, its upkeep on is one more; off, a notice.
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_TRUE(waits_for_init(node)) << r.out;
  const std::vector<std::string> log = node.log_messages();
  const std::string failures =
      "Failures in this run: " + std::to_string(c.before == nullptr && c.updatelist ? 2 : 1);
  EXPECT_NE(std::find(log.begin(), log.end(), failures), log.end()) << r.out;
  std::vector<std::string> dl = list_dir(node.dl());
  ASSERT_NE(std::find(dl.begin(), dl.end(), "NODELIST.Z23"), dl.end()) << r.out;
  if (c.before == nullptr) {
    EXPECT_EQ(dl, (std::vector<std::string>{"NODELIST.Z23"}));
    std::vector<std::string> echoed = echo_lines(r.out);
    std::string msg = "Can't Open " + node.dl() + "FILES.BBS, FILES.BBS not updated!";
    EXPECT_NE(std::find(echoed.begin(), echoed.end(), msg), echoed.end()) << r.out;
  } else {
    // The full listing also shows that NODELIST.A23 is gone and no work file is left.
    EXPECT_EQ(dl, (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23"}));
    EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), join_crlf(c.after));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertRename,
    testing::Values(
        ConvertCase{
            "every_line_renamed_in_same_column",
            false,
            "AAA.ZIP      a\nnodelist.a23 Nodelist for day 123\n             continued\n"
            "NODELIST.A23   second entry\nNODELIST.A23\nZZZ.ZIP      z\n",
            {"AAA.ZIP      a", "NODELIST.Z23 Nodelist for day 123", "             continued",
             "NODELIST.Z23   second entry", "NODELIST.Z23", "ZZZ.ZIP      z"}},
        ConvertCase{"no_entry_new_one_added",
                    true,
                    "AAA.ZIP      a\nZZZ.ZIP      z\n",
                    {"AAA.ZIP      a", "NODELIST.Z23 Nodelist for day 123", "ZZZ.ZIP      z"}},
        ConvertCase{"no_entry_upkeep_off_unchanged",
                    false,
                    "AAA.ZIP      a\nZZZ.ZIP      z\n",
                    {"AAA.ZIP      a", "ZZZ.ZIP      z"}},
        ConvertCase{"other_names_untouched",
                    true,
                    "NODELIST.A22 Nodelist for day 122\nNODELIST.A23 Nodelist for day 123\n"
                    "NODEDIFF.A23 Nodediff for day 123\n",
                    {"NODELIST.A22 Nodelist for day 122", "NODELIST.Z23 Nodelist for day 123",
                     "NODEDIFF.A23 Nodediff for day 123"}},
        ConvertCase{"missing_files_bbs_not_created", true, nullptr, {}}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.label); });

// Names of different lengths: the shorter is padded, so the text after the
// name keeps its column, and the new name is written in upper case.
struct RenameCase {
  const char* label;
  const char* orig;
  const char* renamed;
  const char* before;
  const char* after;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << c.label;
}

// FILES.BBS in a fresh download directory that is also the current one.
template <typename Case>
class InDownloadDir : public testing::TestWithParam<Case> {
 protected:
  // cinf outlives the fixture, so it is reset before the fields are set; a value left by an
  // earlier test could otherwise change the outcome.
  void SetUp() override {
    reset_config();
    cinf->dlpath = dir_.path() + "/";
    cinf->logfile = dir_.path() + "/vek.log";
    cinf->logmode = "TERSE";
    cinf->logstyle = "DBRIDGE";
    cinf->listorder = "SORT";
    env_.dir = dir_.path();
  }
  // Declared before env_, so it is built first and destroyed last, and the path env_ holds stays
  // good for as long as env_ lives.
  TempDir dir_;
  test::TestEnv env_;
};

class RenameDirect : public InDownloadDir<RenameCase> {};

TEST_P(RenameDirect, KeepsTheColumn) {
  const RenameCase& c = GetParam();
  write_file(dir_ / "FILES.BBS", crlf(c.before));
  modify_fbbs_entry(c.orig, c.renamed);
  EXPECT_EQ(read_file(dir_ / "FILES.BBS"), crlf(c.after));
  // The log file would lie in this directory too, so the listing shows that a plain rename logs
  // nothing and leaves no work file.
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"FILES.BBS"}));
}

// In longer_new_name, NL.A23 with 7 spaces and NL.ZIP23 with 5 both put the text after 13
// characters. The second lines, NL.A230 and NL.ZIP2, differ from the old name by one character at
// the end, so they show that the whole name must match, not just its beginning.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameDirect,
    testing::Values(RenameCase{"same_length", "NODELIST.A23", "nodelist.z23",
                               "NODELIST.A23 Day 123\n", "NODELIST.Z23 Day 123\n"},
                    RenameCase{"longer_new_name", "NL.A23", "NL.ZIP23",
                               "NL.A23       Day 123\nNL.A230      other\n",
                               "NL.ZIP23     Day 123\nNL.A230      other\n"},
                    RenameCase{"shorter_new_name", "NL.ZIP23", "NL.A23",
                               "nl.zip23     Day 123\nNL.ZIP2      other\n",
                               "NL.A23       Day 123\nNL.ZIP2      other\n"}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.label); });

// The outcome a conversion needs before it may remove the old archive.
struct OutcomeCase {
  const char* label;
  const char* before;  // FILES.BBS; nullptr for none
  bool blocked;        // the work file's name is taken by a directory
  // Matters only when no line names the old archive: 1 asks for a new entry, 0 leaves the file
  // alone.
  int updatelist;
  EntryResult result;
  const char* after;  // FILES.BBS afterwards
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.label;
}

class RenameOutcome : public InDownloadDir<OutcomeCase> {};

TEST_P(RenameOutcome, TellsWhetherFilesBbsChanged) {
  const OutcomeCase& c = GetParam();
  cinf->updatelist = c.updatelist;
  if (c.before != nullptr) write_file(dir_ / "FILES.BBS", crlf(c.before));
  // A directory of this name cannot be opened for writing, even by root, whom permission bits
  // would not stop.
  if (c.blocked) make_dir(dir_ / "WORKFILE.$$$");
  EXPECT_EQ(modify_fbbs_entry("NODELIST.A23", "NODELIST.Z23"), c.result);
  if (c.after == nullptr) {
    EXPECT_FALSE(exists(dir_ / "FILES.BBS"));
  } else {
    EXPECT_EQ(read_file(dir_ / "FILES.BBS"), crlf(c.after));
  }
}

// Failed means an owed change could not be made; NotWritten means there was nothing to change or
// no file to change, even with updatelist at 1. In no_entry_added the new line ends in a space
// because this fixture sets no description.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameOutcome,
    testing::Values(OutcomeCase{"renamed", "NODELIST.A23 x\n", false, 0, EntryResult::Written,
                                "NODELIST.Z23 x\n"},
                    OutcomeCase{"rewrite_failed", "NODELIST.A23 x\n", true, 0, EntryResult::Failed,
                                "NODELIST.A23 x\n"},
                    OutcomeCase{"missing_files_bbs", nullptr, false, 1, EntryResult::NotWritten,
                                nullptr},
                    OutcomeCase{"no_entry_upkeep_off", "AAA.ZIP      a\n", false, 0,
                                EntryResult::NotWritten, "AAA.ZIP      a\n"},
                    OutcomeCase{"no_entry_added", "AAA.ZIP      a\n", false, 1,
                                EntryResult::Written, "AAA.ZIP      a\nNODELIST.Z23 \n"},
                    OutcomeCase{"no_entry_add_failed", "AAA.ZIP      a\n", true, 1,
                                EntryResult::Failed, "AAA.ZIP      a\n"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vek::test
