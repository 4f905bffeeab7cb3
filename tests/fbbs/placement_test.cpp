// FILES.BBS entries made by a real run: a list archive tossed from the inbound
// directory gets its entry line in FILES.BBS, placed by FILELIST_ORDER.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Runs the whole program on a fresh Node and compares FILES.BBS with the exact bytes expected. A
// test builds its control file with config_with, writes the FILES.BBS it starts from, puts an
// archive in place with inbound_archive, and only then runs the node. The Placement table covers
// where the entry goes and how odd line forms are rewritten. The single tests after it cover name
// order, long text, a missing file, permission bits, and a rewrite that fails and is made good by
// a second run.
std::string join_crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The node's control file with `from` replaced by `to` (one line).
std::string config_with(const Node& node, const std::string& extra,
                        const std::vector<std::pair<std::string, std::string>>& replace = {}) {
  // Replacements go in one after another, each on the first place where its text is found, and
  // `extra` is added after them as the last lines.
  std::string c = Node::base_config(node);
  for (const auto& [from, to] : replace) {
    std::string::size_type at = c.find(from);
    // A text that is no longer in the base settings is reported here; otherwise the test would run
    // with the default setting and check something else. The guard below keeps npos away from
    // replace, which would throw.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) c.replace(at, from.size(), to);
  }
  return c + extra;
}

// Puts archive `name` holding the list `inside` into the inbound directory.
void inbound_archive(const Node& node, const std::string& name, const std::string& inside) {
  // The plain list is made outside the inbound directory, so the program finds only the archive
  // there.
  std::string src = node.root() + "/src/";
  make_dir(src);
  write_file(src + inside, sample_text(";A test list " + inside, 3));
  // ASSERT_TRUE returns without a value, which is why this helper must return void.
  ASSERT_TRUE(make_archive(node.in() + name, {src + inside}));
}

// The line expected for the archive: the base setting "LISTDESC Nodelist for day ~D" with ~D given
// as 123. The name has 12 characters, so one space brings the text to the same column as in the
// other entries.
const std::string kEntry = "NODELIST.Z23 Nodelist for day 123";

// before holds raw bytes because some rows need LF ends, a Ctrl-Z or a last line without an end.
// after holds lines only, since the rewritten file must have CR LF ends whatever it had before.
struct PlacementCase {
  const char* label;
  const char* order;   // FILELIST_ORDER value; nullptr leaves the default
  std::string before;  // FILES.BBS as it lies on disk
  std::vector<std::string> after;
};

// Test names say enough; no byte dump of the case.
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.label;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, EntryLandsWhereTheOrderSays) {
  const PlacementCase& c = GetParam();
  Node node;
  std::string extra = "TOSSFILES\nUPDATE_FILELIST\n";
  if (c.order != nullptr) extra += std::string("FILELIST_ORDER ") + c.order + "\n";
  node.write_ctl(config_with(node, extra));
  write_file(node.dl() + "FILES.BBS", c.before);
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), join_crlf(c.after));
  // The exact listing shows that the archive arrived and that the work file is gone.
  EXPECT_EQ(list_dir(node.dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23"}));
}

// An order VEK does not know (the words are upper case) places no entry:
// FILES.BBS stays as it is, the run fails naming the setting, and the
// archive waits in the inbound directory for a run that can describe it.
TEST(PlacementOrder, LowerCaseSortFailsAndKeepsTheArchive) {
  Node node;
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\nFILELIST_ORDER sort\n"));
  // With SORT in upper case the entry would go between these two lines, so an unchanged file shows
  // that the lower case word was not taken for it.
  const std::string before = crlf("AAA.ZIP      a\nZZZ.ZIP      z\n");
  write_file(node.dl() + "FILES.BBS", before);
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), before);
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{"NODELIST.Z23"});
  // The message is matched up to the opening parenthesis after the control file's path, so what
  // follows it can change without breaking this test.
  EXPECT_NE(r.out.find("Cannot write the FILES.BBS entry of NODELIST.Z23: " + node.ctl() + "("),
            std::string::npos)
      << r.out;
}

// 13 characters of name and spaces and 200 of text, 213 in all; a reader that took lines in short
// pieces would break it up.
const std::string kLong = "AAA.ZIP      " + std::string(200, 'x');

// With SORT the entry goes before the first line that begins with a letter and sorts after it, or
// else at the end. NODELIST.Z23 passes MMM.ZIP and NODELIST.Z20 and stops before NODELIST.Z30.
// Lines beginning with a dash, tilde, bar, underscore or space are passed over. A line already
// naming the file is replaced where it stands, even with TOP, and keeps the case of its name. Text
// after a Ctrl-Z is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    testing::Values(
        PlacementCase{"between_entries",
                      "SORT",
                      crlf("AAA.ZIP      First\nZZZ.ZIP      Last\n"),
                      {"AAA.ZIP      First", kEntry, "ZZZ.ZIP      Last"}},
        PlacementCase{"default_order_sorts",
                      nullptr,
                      crlf("AAA.ZIP      First\nZZZ.ZIP      Last\n"),
                      {"AAA.ZIP      First", kEntry, "ZZZ.ZIP      Last"}},
        PlacementCase{
            "before_first_letter_line_sorting_after",
            "SORT",
            crlf("MMM.ZIP      m\nNODELIST.Z20 old\nNODELIST.Z30 newer\nOOO.ZIP      o\n"),
            {"MMM.ZIP      m", "NODELIST.Z20 old", kEntry, "NODELIST.Z30 newer", "OOO.ZIP      o"}},
        PlacementCase{"after_every_entry",
                      "SORT",
                      crlf("AAA.ZIP      a\nBBB.ZIP      b\n"),
                      {"AAA.ZIP      a", "BBB.ZIP      b", kEntry}},
        PlacementCase{"never_before_dash_header",
                      "SORT",
                      crlf("-- Nodelists of zone 2 --\nOOO.ZIP      o\n"),
                      {"-- Nodelists of zone 2 --", kEntry, "OOO.ZIP      o"}},
        // '~' and '|' sort after the letters: only the letter rule keeps
        // the entry from going in front of them.
        PlacementCase{"never_before_tilde_header",
                      "SORT",
                      crlf("AAA.ZIP      a\n~~~ Nodelists ~~~\nZZZ.ZIP      z\n"),
                      {"AAA.ZIP      a", "~~~ Nodelists ~~~", kEntry, "ZZZ.ZIP      z"}},
        PlacementCase{"after_continuation_lines",
                      "SORT",
                      crlf("NODELIST.Z20 Nodelist for day 120\n             second line\n"
                           "|third line\nNODELIST.Z30 Nodelist for day 130\n"),
                      {"NODELIST.Z20 Nodelist for day 120", "             second line",
                       "|third line", kEntry, "NODELIST.Z30 Nodelist for day 130"}},
        PlacementCase{"underscore_line_is_no_place",
                      "SORT",
                      crlf("MMM.ZIP      m\n_OTHER.ZIP   u\nZZZ.ZIP      z\n"),
                      {"MMM.ZIP      m", "_OTHER.ZIP   u", kEntry, "ZZZ.ZIP      z"}},
        PlacementCase{"case_ignored",
                      "SORT",
                      crlf("nodelist.z20 old\nnodelist.z30 newer\n"),
                      {"nodelist.z20 old", kEntry, "nodelist.z30 newer"}},
        // A file with an entry keeps it where it is, with the new text.
        PlacementCase{"entry_of_same_name_replaced",
                      "SORT",
                      crlf("AAA.ZIP      a\nnodelist.z23 Old text\nZZZ.ZIP      z\n"),
                      {"AAA.ZIP      a", "nodelist.z23 Nodelist for day 123", "ZZZ.ZIP      z"}},
        PlacementCase{"entry_of_same_name_replaced_at_top",
                      "TOP",
                      crlf("AAA.ZIP      a\nNODELIST.Z23\n"),
                      {"AAA.ZIP      a", kEntry}},
        PlacementCase{"top",
                      "TOP",
                      crlf("-- header --\nAAA.ZIP      a\n"),
                      {kEntry, "-- header --", "AAA.ZIP      a"}},
        PlacementCase{"bottom",
                      "BOTTOM",
                      crlf("ZZZ.ZIP      z\nAAA.ZIP      a\n"),
                      {"ZZZ.ZIP      z", "AAA.ZIP      a", kEntry}},
        PlacementCase{"empty_sort", "SORT", "", {kEntry}},
        PlacementCase{"empty_top", "TOP", "", {kEntry}},
        PlacementCase{"empty_bottom", "BOTTOM", "", {kEntry}},
        PlacementCase{"ctrl_z_end_dropped",
                      "SORT",
                      "AAA.ZIP      a\r\n\x1a"
                      "ZZZ.ZIP junk\r\n",
                      {"AAA.ZIP      a", kEntry}},
        PlacementCase{"lf_only_lines_become_crlf",
                      "SORT",
                      "AAA.ZIP      a\nZZZ.ZIP      z\n",
                      {"AAA.ZIP      a", kEntry, "ZZZ.ZIP      z"}},
        PlacementCase{"last_line_without_line_end",
                      "SORT",
                      "AAA.ZIP      a\r\nZZZ.ZIP      z",
                      {"AAA.ZIP      a", kEntry, "ZZZ.ZIP      z"}},
        PlacementCase{"long_line_kept_whole",
                      "SORT",
                      crlf(kLong + "\nZZZ.ZIP      z\n"),
                      {kLong, kEntry, "ZZZ.ZIP      z"}}),
    [](const testing::TestParamInfo<PlacementCase>& info) {
      // GoogleTest makes this part of the test's name, so a label must be unique in its table and
      // hold only letters, digits and underscores.
      return std::string(info.param.label);
    });

// A name beginning with an underscore sorts after every letter, lower case too.
TEST(PlacementName, UnderscoreNameSortsAfterLetters) {
  Node node;
  // The archive must match a configured list name to be tossed, so the base LISTNAME is replaced,
  // not added to.
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\n",
                             {{"LISTNAME NODELIST\n", "LISTNAME _NODES\n"}}));
  write_file(node.dl() + "FILES.BBS", crlf("aaa.zip      a\nzzz.zip      z\n"));
  inbound_archive(node, "_NODES.Z23", "_NODES.123");

  RunResult r = node.run();
  expect_only_waits_for_init(node, r);
  // In ASCII the underscore lies after 'Z' but before 'z', so comparing the bytes as they are
  // would put _NODES.Z23 before aaa.zip. It must come last, as if the letters were upper case. The
  // name has 10 characters and gets 3 spaces, so its text also starts after 13.
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf("aaa.zip      a\nzzz.zip      z\n_NODES.Z23   Nodelist for day 123\n"));
}

// Entries past the 79-column line are written whole, never cut.
TEST(PlacementName, LongDescriptionWrittenWhole) {
  Node node;
  // The setting has 71 characters, within the 79 that a LISTDESC value may have. With ~D filled in
  // it has 72, and with the 13 of the name column the entry comes to 85, past column 79.
  std::string tmpl = "Nodelist for day ~D, " + std::string(50, '=');
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\n",
                             {{"LISTDESC Nodelist for day ~D\n", "LISTDESC " + tmpl + "\n"}}));
  // The file must exist, though empty, because a missing FILES.BBS is not created.
  write_file(node.dl() + "FILES.BBS", "");
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            "NODELIST.Z23 Nodelist for day 123, " + std::string(50, '=') + "\r\n");
}

// Here the archive leaves the inbound directory though its entry was not written, unlike after a
// failed rewrite, where it stays for the next run.
TEST(PlacementFile, MissingFilesBbsReportedAndNotCreated) {
  Node node;
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\n"));
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  // A FILES.BBS owed an entry is a failure of the run.
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  std::string msg = "Can't Open " + node.dl() + "FILES.BBS, FILES.BBS not updated!";
  std::vector<std::string> echoed = echo_lines(r.out);
  EXPECT_NE(std::find(echoed.begin(), echoed.end(), msg), echoed.end()) << r.out;
  std::vector<std::string> logged = node.log_messages();
  EXPECT_NE(std::find(logged.begin(), logged.end(), msg), logged.end());
  // The archive was tossed all the same.
  EXPECT_EQ(list_dir(node.dl()), (std::vector<std::string>{"NODELIST.Z23"}));
}

TEST(PlacementFile, PermissionBitsKept) {
  Node node;
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\n"));
  write_file(node.dl() + "FILES.BBS", crlf("AAA.ZIP      a\n"));
  // 0604 is a mode a newly made file would hardly get from a usual umask, so finding it afterwards
  // shows that the bits were carried over to the rewritten file.
  ASSERT_EQ(chmod((node.dl() + "FILES.BBS").c_str(), 0604), 0);
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf("AAA.ZIP      a\n" + kEntry + "\n"));
  struct stat st {};
  ASSERT_EQ(stat((node.dl() + "FILES.BBS").c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode also holds, and keeps the set-id and sticky
  // bits in the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// When the work file cannot be made, FILES.BBS keeps its content and the
// archive stays in the inbound directory too; the next run completes the work.
TEST(PlacementFile, FailedRewriteKeepsFilesBbs) {
  Node node;
  node.write_ctl(config_with(node, "TOSSFILES\nUPDATE_FILELIST\n"));
  std::string before = crlf("AAA.ZIP      a\nZZZ.ZIP      z\n");
  write_file(node.dl() + "FILES.BBS", before);
  // A directory under the work file's name makes creating the work file fail without touching
  // FILES.BBS itself.
  make_dir(node.dl() + "WORKFILE.$$$");
  inbound_archive(node, "NODELIST.Z23", "NODELIST.123");

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), before);
  std::vector<std::string> echoed = echo_lines(r.out);
  std::string msg = "Cannot create " + node.dl() + "WORKFILE.$$$";
  EXPECT_NE(std::find(echoed.begin(), echoed.end(), msg), echoed.end()) << r.out;
  // The archive has already reached the download directory by the time the rewrite fails, so after
  // this run it lies in both directories.
  EXPECT_EQ(list_dir(node.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23", "WORKFILE.$$$"}));
  EXPECT_EQ(list_dir(node.in()), (std::vector<std::string>{"NODELIST.Z23"}));

  // rmdir removes only an empty directory, so this also shows that the run put nothing into it.
  ASSERT_EQ(rmdir((node.dl() + "WORKFILE.$$$").c_str()), 0);
  r = node.run();
  expect_only_waits_for_init(node, r);
  // The second run starts with the archive in both places and must still end with one entry, in
  // sorted place, and an empty inbound directory.
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf("AAA.ZIP      a\n" + kEntry + "\nZZZ.ZIP      z\n"));
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(node.dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23"}));
}

}  // namespace
}  // namespace vek::test
