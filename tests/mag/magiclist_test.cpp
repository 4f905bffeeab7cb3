// The magic list rewrite: lines of the names point at their newest archives
// in place, other lines stay, names without a line get one at the end, and the
// file is never left half-written or without its old content.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "mag/mag.h"
#include "mag_fixture.h"

namespace vek::test {
namespace {

// The search resumes behind the inserted text, so a replacement that itself holds the searched
// text is not replaced again. The searched text must not be empty: an empty one matches at every
// position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::string::size_type p = text.find(from); p != std::string::npos;
       p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// One archive to pack into the download directory. The day of the year is given apart from the
// file date, and the table keeps the two in step: day 123 of 2026 is 3 May (31 + 28 + 31 + 30 =
// 120, plus 3), and its archive ends in Z23.
struct DlArc {
  const char* name;
  int day;
  int month, mday;  // in 2026
};

// One row of the table: the state before the update, and the list and messages expected after it.
// The placeholders are filled in when the test runs, because the node's paths are not known when
// the table is built.
struct MagicListCase {
  const char* title;
  const char* before;  // LF text, stored with CR LF; nullptr: no magic list yet
  // Their order matters: names that get a new line at the end are expected in group order, list
  // name before diff name.
  std::vector<std::pair<std::string, std::string>> extra_groups;  // after NODELIST/NODEDIFF
  std::vector<DlArc> download;
  const char* after;                // LF text; {dl} is the download directory
  std::vector<std::string> logged;  // {list} is the magic list's path
};

// GoogleTest finds this overload by its argument type and shows the title when a case fails,
// instead of the bytes of the struct.
void PrintTo(const MagicListCase& c, std::ostream* os) {
  *os << c.title;
}

class MagicListTest : public MagicFixture, public ::testing::WithParamInterface<MagicListCase> {
 protected:
  // The download directory comes with its closing slash, so {dl}NODELIST.Z23 becomes a full path.
  // The list's path is read at the time of the call, so a test has to set it first.
  std::string expand(const std::string& text) const {
    return replace_all(replace_all(text, "{dl}", node.dl()), "{list}", cinf->magiclist);
  }
};

// Sets up groups, archives and the old list, then runs the update twice: the first run must give
// the expected text, the second must leave it alone.
TEST_P(MagicListTest, PointsEveryNameAtItsNewestArchive) {
  const MagicListCase& c = GetParam();
  for (const auto& [list, diff] : c.extra_groups) add_group(list, diff);
  for (const DlArc& a : c.download) pack(node.dl(), a.name, a.day, 2026, a.month, a.mday);
  // A null text leaves the file absent, which leads into the branch that logs the creation. An
  // empty string would instead make an existing, empty list.
  if (c.before != nullptr) write_file(cinf->magiclist, crlf(expand(c.before)));

  Captured io = capture([] { update_magiclist(); });
  const std::string expected = crlf(expand(c.after));
  EXPECT_EQ(read_file(cinf->magiclist), expected);
  std::vector<std::string> logged;
  for (const std::string& line : c.logged) logged.push_back(expand(line));
  // The log is compared before the heading is put in front of the expected lines, because the
  // heading goes to the console but not into the log.
  expect_lines(node.log_messages(), logged);
  logged.insert(logged.begin(), "Updating MAGICLIST " + cinf->magiclist);
  expect_lines(echo_lines(io.out), logged);
  EXPECT_EQ(io.err, "");
  expect_lines(leftovers(), {});

  // The next run finds every line in its place and changes nothing.
  io = capture([] { update_magiclist(); });
  // By now the list exists, so even the cases that began without one must show the heading alone,
  // with no line about creating it.
  EXPECT_EQ(read_file(cinf->magiclist), expected);
  expect_lines(echo_lines(io.out), {"Updating MAGICLIST " + cinf->magiclist});
}

// A name's existing line is rewritten even when no archive is left, and then holds just the
// directory, while a name with neither line nor archive gets nothing. A rewritten line takes the
// configured spelling of the name: "nodelist old" becomes "NODELIST {dl}NODELIST.Z23".
const MagicListCase kMagicListCases[] = {
    {"MissingListIsCreatedWithTheGroupsInOrder",
     nullptr,
     {{"NETLIST", "NETDIFF"}},
     {{"NETDIFF.Z23", 123, 5, 3},
      {"NETLIST.Z23", 123, 5, 3},
      {"NODEDIFF.Z23", 123, 5, 3},
      {"NODELIST.Z23", 123, 5, 3}},
     "\n"
     "NODELIST {dl}NODELIST.Z23\n"
     "NODEDIFF {dl}NODEDIFF.Z23\n"
     "NETLIST {dl}NETLIST.Z23\n"
     "NETDIFF {dl}NETDIFF.Z23\n",
     {"MAGICLIST {list} specified but not found, Creating"}},
    {"MissingListWithoutArchivesHoldsTheEmptyLine",
     nullptr,
     {},
     {},
     "\n",
     {"MAGICLIST {list} specified but not found, Creating"}},
    {"OtherLinesStayInTheirPlaces",
     "; magic names of this board\n"
     "\n"
     "FILES /srv/fido/files/FILES.BBS\n"
     "NODELIST D:\\FILES\\NODELIST.Z16\n"
     "  NODELIST indented: not a line of the name\n"
     "ABOUT /srv/fido/about.txt\n",
     {},
     {{"NODELIST.Z23", 123, 5, 3}, {"NODEDIFF.Z23", 123, 5, 3}},
     "; magic names of this board\n"
     "\n"
     "FILES /srv/fido/files/FILES.BBS\n"
     "NODELIST {dl}NODELIST.Z23\n"
     "  NODELIST indented: not a line of the name\n"
     "ABOUT /srv/fido/about.txt\n"
     "NODEDIFF {dl}NODEDIFF.Z23\n",
     {}},
    {"LineOfANameWhoseArchivesAreGone",
     "NODELIST {dl}NODELIST.Z16\n",
     {},
     {},
     "NODELIST {dl}\n",
     {}},
    {"TwoLinesOfOneNameAreBothRewritten",
     "NODELIST first\nABOUT x\nNODELIST second\n",
     {},
     {{"NODELIST.Z23", 123, 5, 3}},
     "NODELIST {dl}NODELIST.Z23\nABOUT x\nNODELIST {dl}NODELIST.Z23\n",
     {}},
    {"OtherCaseAndLongerWordsBelongToTheName",
     "nodelist old\nNODELISTS older\nNodeDiff x\nNODEDIFFERENT y\n",
     {},
     {{"NODELIST.Z23", 123, 5, 3}, {"NODEDIFF.Z23", 123, 5, 3}},
     "NODELIST {dl}NODELIST.Z23\nNODELIST {dl}NODELIST.Z23\n"
     "NODEDIFF {dl}NODEDIFF.Z23\nNODEDIFF {dl}NODEDIFF.Z23\n",
     {}},
    {"NameWithoutLineOrArchiveGetsNoLine",
     "ABOUT x\n",
     {},
     {{"NODELIST.Z23", 123, 5, 3}},
     "ABOUT x\nNODELIST {dl}NODELIST.Z23\n",
     {}},
    {"NewArchiveMovesTheLineInPlace",
     "FIRST\nNODELIST {dl}NODELIST.Z23\nLAST\n",
     {},
     {{"NODELIST.Z23", 123, 5, 3}, {"NODELIST.Z30", 130, 5, 10}},
     "FIRST\nNODELIST {dl}NODELIST.Z30\nLAST\n",
     {}},
    {"LongestNameOwnsTheLine",
     "NODEX a\nNODE b\nNODELISTS c\n",
     {{"NODE", "NODEX"}},
     {{"NODELIST.Z23", 123, 5, 3}},
     // Every line begins with NODE, the list name of the second group; each
     // belongs to the longest name that begins it, so no name gets a second
     // line at the end.
     "NODEX {dl}\nNODE {dl}\nNODELIST {dl}NODELIST.Z23\n",
     {}},
    {"LongNamesAreComparedWhole",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ99 other name, same first 26 characters\n"
     "abcdefghijklmnopqrstuvwxyz01 old\n",
     {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", "ABCDEFGHIJKLMNOPQRSTUVWXYZ02"}},
     {},
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ99 other name, same first 26 characters\n"
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ01 {dl}\n",
     {}},
};

// The title becomes part of the test's name, so it must be unique in the table and hold letters
// and digits, with no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, MagicListTest, ::testing::ValuesIn(kMagicListCases),
                         [](const auto& info) { return std::string(info.param.title); });

using MagicListFile = MagicFixture;

// The input mixes line ends: a bare LF and a CR LF both end a line, the byte 1A ends the text so
// that "junk" is dropped, and the unended last line gains its CR LF.
TEST_F(MagicListFile, LinesAreReadWholeAndWrittenAsDosText) {
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  // 409 characters in all, to show that a long line is neither cut nor split.
  std::string long_line = "LONGNAME " + std::string(400, 'x');
  write_file(cinf->magiclist,
             "FIRST\nNODELIST old\r\n" + long_line + "\r\n\r\nlast line without end\x1a" + "junk");
  capture([] { update_magiclist(); });
  EXPECT_EQ(read_file(cinf->magiclist), "FIRST\r\nNODELIST " + node.dl() + "NODELIST.Z23\r\n" +
                                            long_line + "\r\n\r\nlast line without end\r\n");
}

TEST_F(MagicListFile, EmptySettingDoesNothing) {
  cinf->magiclist.clear();
  // With an archive present there would be something to write, so the silence comes from the empty
  // setting alone.
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  Captured io = capture([] { update_magiclist(); });
  EXPECT_EQ(io.out, "");
  EXPECT_FALSE(exists(node.logpath()));
  expect_lines(list_dir(node.root()), {"files", "in", "magic", "nl", "src"});
}

TEST_F(MagicListFile, ListThatCannotBeCreatedStopsTheUpdate) {
  // The parent directory does not exist, so the list cannot be created, and the update must not
  // make the directory either.
  cinf->magiclist = node.root() + "/nowhere/magic.lst";
  Captured io = capture([] { update_magiclist(); });
  const std::string& list = cinf->magiclist;
  expect_lines(node.log_messages(), {"MAGICLIST " + list + " specified but not found, Creating",
                                     "Unable to create MAGICLIST " + list});
  expect_lines(echo_lines(io.out), {"Updating MAGICLIST " + list,
                                    "MAGICLIST " + list + " specified but not found, Creating",
                                    "Unable to create MAGICLIST " + list});
  EXPECT_FALSE(exists(node.root() + "/nowhere"));
}

TEST_F(MagicListFile, WorkFileThatCannotBeCreatedKeepsTheList) {
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  write_file(cinf->magiclist, "NODELIST old\r\n");
  // A directory under the work file's name makes opening that file for writing fail, which also
  // works when the tests run as root.
  make_dir(node.root() + "/magictmp.$$$");
  Captured io = capture([] { update_magiclist(); });
  expect_lines(node.log_messages(), {"Error! unable to create a tempfile"});
  EXPECT_EQ(read_file(cinf->magiclist), "NODELIST old\r\n");
}

// The first line is out of date, so a rewrite is due. With SIGXFSZ ignored, a write past the limit
// returns an error instead of ending the test process.
TEST_F(MagicListFile, WriteFailureKeepsTheOldListWhole) {
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  std::string before = "NODELIST old\r\n";
  // Brings the list to about 107,000 bytes, more than three times the limit of 32,768 set below,
  // so the copy cannot be completed.
  for (int i = 0; i < 4000; ++i) before += "OTHER" + std::to_string(i) + " /srv/fido/other\r\n";
  write_file(cinf->magiclist, before);
  // A file-size limit below the list's size makes the work file's writes fail.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
  small.rlim_cur = 32768;
  setrlimit(RLIMIT_FSIZE, &small);
  Captured io = capture([] { update_magiclist(); });
  // The limit holds for the whole process, so it is put back before anything else writes a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  expect_lines(node.log_messages(), {"Cannot create " + cinf->magiclist});
  EXPECT_EQ(read_file(cinf->magiclist), before);
  expect_lines(leftovers(), {});
}

TEST_F(MagicListFile, WorkFileLiesBesideTheListAndKeepsItsModeBits) {
  make_dir(node.root() + "/mailer");
  cinf->magiclist = node.root() + "/mailer/magic.lst";
  write_file(cinf->magiclist, "NODELIST old\r\n");
  // An unusual mode, so that a replacement made with default permissions would show in the check
  // below.
  chmod(cinf->magiclist.c_str(), 0640);
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  // Where the work file goes shows when it cannot be made there.
  make_dir(node.root() + "/mailer/magictmp.$$$");
  capture([] { update_magiclist(); });
  EXPECT_EQ(read_file(cinf->magiclist), "NODELIST old\r\n");
  // Clears the way, so that the second run can make its work file and replace the list.
  rmdir((node.root() + "/mailer/magictmp.$$$").c_str());

  capture([] { update_magiclist(); });
  EXPECT_EQ(read_file(cinf->magiclist), "NODELIST " + node.dl() + "NODELIST.Z23\r\n");
  struct stat st {};
  ASSERT_EQ(stat(cinf->magiclist.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits together with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  expect_lines(list_dir(node.root() + "/mailer"), {"magic.lst"});
  expect_lines(list_dir(node.dl()), {"NODELIST.Z23"});
}

// A steady run: the magic list already says what it would be rewritten to,
// so it is left as it is, the very file with its date, and needs no work
// file; a line that changes rewrites it.
TEST_F(MagicListFile, UnchangedListIsNotRewritten) {
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  const std::string steady = "; the board's names\r\nNODELIST " + node.dl() +
                             "NODELIST.Z23\r\nFILES /srv/files/FILES.BBS\r\n";
  write_file(cinf->magiclist, steady);
  // An old date makes any later write visible as a changed modification time.
  set_date(cinf->magiclist, 2026, 1, 2);
  struct stat before {};
  ASSERT_EQ(stat(cinf->magiclist.c_str(), &before), 0);
  make_dir(node.root() + "/magictmp.$$$");  // a rewrite would fail
  capture([] { update_magiclist(); });
  struct stat after {};
  ASSERT_EQ(stat(cinf->magiclist.c_str(), &after), 0);
  // A new file moved over the list would change the inode number; writing into the old file would
  // change the time. Both are compared to rule out either way.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(cinf->magiclist), steady);
  // A try at the work file would have logged an error because of the directory in its place, so an
  // empty log shows that none was made.
  expect_lines(node.log_messages(), {});
  rmdir((node.root() + "/magictmp.$$$").c_str());

  // Both archives now lie in the directory, and the newer one, day 130, must take over the line.
  pack(node.dl(), "NODELIST.Z30", 130, 2026, 5, 10);
  capture([] { update_magiclist(); });
  EXPECT_EQ(read_file(cinf->magiclist), "; the board's names\r\nNODELIST " + node.dl() +
                                            "NODELIST.Z30\r\nFILES /srv/files/FILES.BBS\r\n");
}

// A line to look up, with the return value, the name handed back and the one flag expected to be
// set. Diff names are coded as 10 plus their index, so 12 means diffnames[2].
struct IsListNameRow {
  const char* line;
  int result;
  const char* found;
  int flagged;  // index into listnames (0, 1) or diffnames (10, 11); -1 none
};

// The fixture's own group has index 0 and the two added here have 1 and 2. For "NETDIFF x" both
// NET and NETDIFF begin the line; the longer wins, so diffnames[1] is flagged and listnames[1]
// stays 0.
TEST_F(MagicListFile, IsListNameFindsTheLongestNameThatBeginsTheLine) {
  add_group("NET", "NETDIFF");
  add_group("ABCDEFGHIJKLMNOPQRSTUVWXYZ01", "ABCDEFGHIJKLMNOPQRSTUVWXYZ02");
  const IsListNameRow rows[] = {
      {"NODELIST /files/NODELIST.Z23", 1, "NODELIST", 0},
      {"nodelist", 1, "NODELIST", 0},
      {"NODELISTS x", 1, "NODELIST", 0},
      {"NodeDiff x", 1, "NODEDIFF", 10},
      {"NETDIFF x", 1, "NETDIFF", 11},  // longer than its group's list name NET
      {"NETMAIL", 1, "NET", 1},
      {"NODE", 0, "", -1},
      {"NE", 0, "", -1},
      {"", 0, "", -1},
      {" NODELIST", 0, "", -1},
      {"FILES /files/FILES.BBS", 0, "", -1},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ99", 0, "", -1},
      {"abcdefghijklmnopqrstuvwxyz02 x", 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ02", 12},
  };
  for (const IsListNameRow& row : rows) {
    // A match leaves its flag set, so without this a row would still see the flags of the rows
    // before it.
    clearflags();
    // The old content shows that a lookup without a match empties the string rather than leaving
    // it as it was.
    std::string found = "left over";
    EXPECT_EQ(islistname(row.line, found), row.result) << row.line;
    EXPECT_EQ(found, row.found) << row.line;
    // Checks all six flags of the three groups, so a flag set on a wrong or additional name fails
    // too.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(listnames[i].flag, row.flagged == i ? 1 : 0) << row.line << " list " << i;
      EXPECT_EQ(diffnames[i].flag, row.flagged == 10 + i ? 1 : 0) << row.line << " diff " << i;
    }
  }
}

TEST_F(MagicListFile, ClearFlagsResetsEveryName) {
  add_group("NET", "NETDIFF");
  for (auto& e : listnames) e.flag = 1;
  // A value other than 1 shows that the flags are set to 0, not merely toggled or counted down.
  for (auto& e : diffnames) e.flag = 7;
  clearflags();
  for (const auto& e : listnames) EXPECT_EQ(e.flag, 0);
  for (const auto& e : diffnames) EXPECT_EQ(e.flag, 0);
}

}  // namespace
}  // namespace vek::test
