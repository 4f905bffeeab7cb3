// Inbound tossing in a real run: what moves from the inbound directory to the
// download directory, what the log says, and the FILES.BBS entries made.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Ends every line with CRLF, the last one included, so the result can be compared byte for byte
// with a FILES.BBS read raw. No lines give an empty string.
std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The log's lines that tossing writes (its own and the moves').
std::vector<std::string> toss_lines(const Node& node) {
  std::vector<std::string> out;
  for (const std::string& l : node.log_messages()) {
    // rfind(prefix, 0) == 0 matches only at the start of a message. "Can't " with its apostrophe
    // takes in the FILES.BBS complaint, but a message that begins with "Cannot" is dropped here
    // and would not show up in a case's log comparison.
    if (l.rfind("Tossing ", 0) == 0 || l.rfind("Moving ", 0) == 0 || l.rfind("Can't ", 0) == 0 ||
        l.rfind("Checking for inbound", 0) == 0)
      out.push_back(l);
  }
  return out;
}

// The inside field decides how the file is made. When it is set, name must have at least three
// characters, because the last three become the extension of the archive while it is built.
struct InFile {
  std::string name;    // name in the inbound directory
  std::string inside;  // list packed into it; "" for a plain file
};

// The table fills this by position, so a new field in the middle shifts the values of the cases
// after it. exit_code stands last with a default, which lets the cases that expect 0 leave it out.
struct TossCase {
  const char* label;
  // Appended as it stands after the base lines, so each control line in it needs its own newline.
  std::string extra;                    // control lines beyond the base
  // Creation order only, not the order of the toss: the first case creates Z23 before A23, yet
  // expects A23 to be moved first.
  std::vector<InFile> inbound;          // files put into the inbound directory
  std::vector<std::string> dl_before;   // plain files already in the download directory
  // With nullptr the file is neither created nor read back, and fbbs_after is not looked at;
  // dl_after then shows that the run did not make one.
  const char* fbbs_name;                // FILES.BBS spelling on disk; nullptr for none
  // Includes the AAA.ZIP line the test writes beforehand, since the whole file is compared.
  std::vector<std::string> fbbs_after;  // its lines afterwards
  // Compared with the full listing as an ordered vector, so the names must stand in list_dir's
  // order, upper case before lower case.
  std::vector<std::string> dl_after;    // download directory afterwards
  std::vector<std::string> in_after;    // inbound directory afterwards
  // Log lines, with @IN@ and @DL@ standing for the two directories.
  std::vector<std::string> log;
  int exit_code = 0;  // 2: a list archive waits, but the node has no first list
};

std::string expand(std::string s, const Node& node) {
  for (auto [token, dir] : {std::pair<std::string, std::string>{"@IN@", node.in()},
                            std::pair<std::string, std::string>{"@DL@", node.dl()}}) {
    // The search starts again from the front after each replacement, so this ends only as long as
    // a directory's path does not contain the token itself.
    for (std::string::size_type at; (at = s.find(token)) != std::string::npos;)
      s.replace(at, token.size(), dir);
  }
  return s;
}

// Test names say enough; no byte dump of the case.
void PrintTo(const TossCase& c, std::ostream* os) {
  *os << c.label;
}

class Toss : public testing::TestWithParam<TossCase> {};

// Builds a fresh node for each case, runs the program once, then compares both directories,
// FILES.BBS, the moved bytes and the toss lines of the log.
TEST_P(Toss, MovesAndDescribes) {
  const TossCase& c = GetParam();
  Node node;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nLOGMODE DEBUG\n" + c.extra);
  // Lists are packed outside the inbound directory, so that neither the loose list nor a
  // half-built archive counts as an inbound file.
  std::string src = node.root() + "/src/";
  make_dir(src);
  std::vector<std::string> in_bytes;
  for (const InFile& f : c.inbound) {
    if (f.inside.empty()) {
      write_file(node.in() + f.name, "plain " + f.name + "\r\n");
    } else {
      write_file(src + f.inside, sample_text(";A " + f.inside, 3));
      // The archive is built under a short name with the final extension: for NODELIST.Z23,
      // substr(12 - 3) gives "Z23" and so x.Z23. A name under three characters would wrap the
      // subtraction and make substr throw.
      ASSERT_TRUE(make_archive(src + "x." + f.name.substr(f.name.size() - 3), {src + f.inside}));
      // rename needs both directories on one file system, otherwise it fails and the case stops
      // here.
      ASSERT_EQ(std::rename((src + "x." + f.name.substr(f.name.size() - 3)).c_str(),
                            (node.in() + f.name).c_str()),
                0);
    }
    // Read before the run, because a successful toss removes the inbound file. The index matches
    // c.inbound, which the check after the run relies on.
    in_bytes.push_back(read_file(node.in() + f.name));
  }
  // The old text differs from whatever arrives, so the byte comparison below fails if a file of
  // the same name was not replaced.
  for (const std::string& name : c.dl_before) write_file(node.dl() + name, "old " + name + "\r\n");
  const std::string header = crlf("AAA.ZIP      First\n");
  // The one existing entry must survive, with new ones added after it. The name is used in the
  // case's own spelling, such as files.bbs.
  if (c.fbbs_name != nullptr) write_file(node.dl() + c.fbbs_name, header);

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  // Exit 2 here is a list archive tossed to a node with no first list.
  if (c.exit_code == 2) {
    // Exit code 2 also stands for other failures, such as a move that failed, so the reason is
    // checked as well.
    EXPECT_TRUE(waits_for_init(node)) << r.out;
  }

  // The full listing is compared, hidden names included, so a work file or claim left behind fails
  // the case too.
  EXPECT_EQ(list_dir(node.dl()), c.dl_after);
  EXPECT_EQ(list_dir(node.in()), c.in_after);
  if (c.fbbs_name != nullptr) {
    EXPECT_EQ(read_file(node.dl() + c.fbbs_name), join_crlf(c.fbbs_after));
  }
  // Moved files arrive whole.
  for (std::size_t i = 0; i < c.inbound.size(); ++i) {
    // Files expected to stay in inbound are skipped; for those only the name is checked, through
    // in_after.
    if (std::find(c.dl_after.begin(), c.dl_after.end(), c.inbound[i].name) != c.dl_after.end()) {
      EXPECT_EQ(read_file(node.dl() + c.inbound[i].name), in_bytes[i]) << c.inbound[i].name;
    }
  }
  std::vector<std::string> expected;
  for (const std::string& l : c.log) expected.push_back(expand(l, node));
  expect_lines(toss_lines(node), expected);
}

// The day in a description follows the list inside the archive, so NODELIST.A23 holding
// NODELIST.123 gives day 123, while the plain NODELIST without an extension gives day 0. Lists are
// tossed before diffs, yet list_and_diff expects the NODEDIFF entry first in FILES.BBS, so its log
// and entries differ in order. Labels become test names and must be unique, made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Toss,
    testing::Values(
        TossCase{"two_archives_one_message",
                 "UPDATE_FILELIST\n",
                 {{"NODELIST.Z23", "NODELIST.123"}, {"NODELIST.A23", "NODELIST.123"}},
                 {},
                 "FILES.BBS",
                 {"AAA.ZIP      First", "NODELIST.A23 Nodelist for day 123",
                  "NODELIST.Z23 Nodelist for day 123"},
                 {"FILES.BBS", "NODELIST.A23", "NODELIST.Z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST.A23 to @DL@NODELIST.A23",
                  "Moving @IN@NODELIST.Z23 to @DL@NODELIST.Z23", "Checking for inbound DIFFS"},
                 2},
        TossCase{"list_and_diff",
                 "UPDATE_FILELIST\n",
                 {{"NODEDIFF.L30", "NODEDIFF.130"}, {"NODELIST.Z23", "NODELIST.123"}},
                 {},
                 "FILES.BBS",
                 {"AAA.ZIP      First", "NODEDIFF.L30 Nodediff for day 130",
                  "NODELIST.Z23 Nodelist for day 123"},
                 {"FILES.BBS", "NODEDIFF.L30", "NODELIST.Z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST.Z23 to @DL@NODELIST.Z23", "Checking for inbound DIFFS",
                  "Tossing Inbound DIFF : @IN@NODEDIFF.*",
                  "Moving @IN@NODEDIFF.L30 to @DL@NODEDIFF.L30"},
                 2},
        TossCase{"file_without_extension",
                 "UPDATE_FILELIST\n",
                 {{"NODELIST", ""}},
                 {},
                 "FILES.BBS",
                 {"AAA.ZIP      First", "NODELIST     Nodelist for day 0"},
                 {"FILES.BBS", "NODELIST"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST to @DL@NODELIST", "Checking for inbound DIFFS"}},
        TossCase{"update_filelist_off",
                 "",
                 {{"NODELIST.Z23", "NODELIST.123"}},
                 {},
                 "FILES.BBS",
                 {"AAA.ZIP      First"},
                 {"FILES.BBS", "NODELIST.Z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST.Z23 to @DL@NODELIST.Z23", "Checking for inbound DIFFS"},
                 2},
        TossCase{"same_name_in_download_replaced",
                 "UPDATE_FILELIST\n",
                 {{"NODELIST.Z23", "NODELIST.123"}},
                 {"NODELIST.Z23"},
                 "FILES.BBS",
                 {"AAA.ZIP      First", "NODELIST.Z23 Nodelist for day 123"},
                 {"FILES.BBS", "NODELIST.Z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST.Z23 to @DL@NODELIST.Z23", "Checking for inbound DIFFS"},
                 2},
        TossCase{"lower_case_names_kept",
                 "UPDATE_FILELIST\n",
                 {{"nodelist.z23", "nodelist.123"}},
                 {},
                 "files.bbs",
                 {"AAA.ZIP      First", "nodelist.z23 Nodelist for day 123"},
                 {"files.bbs", "nodelist.z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@nodelist.z23 to @DL@nodelist.z23", "Checking for inbound DIFFS"},
                 2},
        TossCase{"other_names_stay",
                 "UPDATE_FILELIST\n",
                 {{"NODELISTS.Z23", ""}, {"OTHER.ZIP", ""}, {"NODELIST.Z23.part", ""}},
                 {},
                 "FILES.BBS",
                 {"AAA.ZIP      First"},
                 {"FILES.BBS"},
                 {"NODELIST.Z23.part", "NODELISTS.Z23", "OTHER.ZIP"},
                 {"Checking for inbound LISTS", "Checking for inbound DIFFS"}},
        TossCase{"missing_files_bbs_still_tossed",
                 "UPDATE_FILELIST\n",
                 {{"NODELIST.Z23", "NODELIST.123"}},
                 {},
                 nullptr,
                 {},
                 {"NODELIST.Z23"},
                 {},
                 {"Checking for inbound LISTS", "Tossing Inbound LIST : @IN@NODELIST.*",
                  "Moving @IN@NODELIST.Z23 to @DL@NODELIST.Z23",
                  "Can't Open @DL@FILES.BBS, FILES.BBS not updated!", "Checking for inbound DIFFS"},
                 2}),
    [](const testing::TestParamInfo<TossCase>& info) { return std::string(info.param.label); });

// A file whose move fails stays in the inbound directory and gets no entry.
TEST(TossFailure, FailedMoveGetsNoEntry) {
  Node node;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\n");
  write_file(node.in() + "NODELIST.Z23", "not really an archive\r\n");
  make_dir(node.dl() + "NODELIST.Z23");  // the copy cannot be created over a directory
  write_file(node.dl() + "FILES.BBS", crlf("AAA.ZIP      First\n"));

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  // The source is back under its own name, with no claim name beside it.
  EXPECT_EQ(list_dir(node.in()), (std::vector<std::string>{"NODELIST.Z23"}));
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf("AAA.ZIP      First\n"));
  std::vector<std::string> logged = node.log_messages();
  // This line is logged only when the search matched a file; other_names_stay has none. It shows
  // the toss really began, so the unchanged FILES.BBS is not just the result of nothing being
  // found.
  EXPECT_NE(
      std::find(logged.begin(), logged.end(), "Tossing Inbound LIST : " + node.in() + "NODELIST.*"),
      logged.end());
}

}  // namespace
}  // namespace vek::test
