// Applying the diffs of a directory through the platform layer: which diff
// goes with which list, chaining, what is written and what is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "applydir.h"
#include "dos/console.h"
#include "fixtures.h"
#include "nodediff.h"
#include "support/node.h"

namespace vek::nodediff {
namespace {

using test::diff002;
using test::diff360;
using test::dos_text;
using test::list002;
using test::list353;
using test::list360;
using vek::test::expect_lines;
using vek::test::TempDir;
using vek::test::write_file;

// Runs apply_dir on temporary directories filled with lists and diffs, then compares the exit
// code, the lines reported and the files left behind. run() gathers the reported lines through a
// callback into a DirRun, while applied() and contents() help to state what is expected. As the
// tests show, a diff finds its list by its first line, a list just made can serve the next diff,
// and a result already there is not made again. Some tests set the clock, because three-digit days
// start over each year and which of two is newer depends on the date.
struct DirRun {
  // Starts at neither of the two codes the tests expect, 0 and 1, so a value that was never set
  // cannot pass for a result.
  int code = -1;
  std::vector<std::string> lines;
};

DirRun run(const TempDir& dir, Verbosity verbosity = Verbosity::Normal,
           const std::string& listname = "NODELIST", const std::string& diffname = "NODEDIFF") {
  DirRun result;
  // The callback holds `result` by reference and adds the lines in the order they are reported,
  // which expect_lines relies on.
  result.code = apply_dir(dir.path(), listname, diffname, verbosity,
                          [&](const std::string& line) { result.lines.push_back(line); });
  return result;
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> contents(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : vek::test::list_dir(dir.path())) {
    files[name] = vek::test::read_file(dir / name);
  }
  return files;
}

std::string applied(const std::string& diff, const std::string& list, const std::string& result,
                    const test::TestList& made) {
  const std::string& header = made.header();
  // The line count and the CRC are read from the list that should result, so the message is
  // checked against the fixture and not against the file written. For list360 the count is 12,
  // with the first line included.
  return "Applied " + diff + " to " + list + ": wrote " + result + ", " +
         std::to_string(made.lines.size()) + " lines, CRC " + header.substr(header.size() - 5);
}

TEST(ApplyDir, WritesTheNewListInCanonicalForm) {
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  expect_lines(r.lines, {applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", list360())});
  std::map<std::string, std::string> expected = {
      {"NODELIST.353", list353().bytes()},
      {"NODEDIFF.360", dos_text(diff360())},
      {"NODELIST.360", list360().bytes()},
  };
  // Comparing the whole map finds a changed input and a stray work file as well as a wrong result.
  EXPECT_EQ(contents(dir), expected);
}

TEST(ApplyDir, ChainsMissedWeeksAcrossTheTurnOfTheYear) {
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  write_file(dir / "NODEDIFF.002", dos_text(diff002()));
  // One run applies both diffs. NODEDIFF.002 fits no list present at the start; its list is the
  // NODELIST.360 that the same run writes first.
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  expect_lines(r.lines, {
                            applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", list360()),
                            applied("NODEDIFF.002", "NODELIST.360", "NODELIST.002", list002()),
                        });
  EXPECT_EQ(vek::test::read_file(dir / "NODELIST.360"), list360().bytes());
  EXPECT_EQ(vek::test::read_file(dir / "NODELIST.002"), list002().bytes());
  // Three files put there and two lists made.
  EXPECT_EQ(vek::test::list_dir(dir.path()).size(), 5u);  // nothing removed, no work file left
}

TEST(ApplyDir, RunningTwiceChangesNothing) {
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  write_file(dir / "NODEDIFF.002", dos_text(diff002()));
  ASSERT_EQ(run(dir).code, 0);
  const auto before = contents(dir);
  struct stat first;
  ASSERT_EQ(stat((dir / "NODELIST.002").c_str(), &first), 0);

  DirRun again = run(dir);
  EXPECT_EQ(again.code, 0);
  // Both results are present, so the diffs are passed over without the "left alone" message that a
  // diff without a list gets.
  expect_lines(again.lines, {"No nodediff to apply"});
  EXPECT_EQ(contents(dir), before);
  struct stat second;
  ASSERT_EQ(stat((dir / "NODELIST.002").c_str(), &second), 0);
  // Equal contents would not show a list that was written anew and renamed into place. That would
  // leave a file with another inode under the same name.
  EXPECT_EQ(second.st_ino, first.st_ino);  // not rewritten either
}

TEST(ApplyDir, PassesOverADiffWhoseResultIsThereEvenWithoutItsList) {
  // The list the diff was made for is cleaned away already.
  TempDir dir;
  write_file(dir / "NODELIST.360", list360().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  // The result has to be looked for before the old list is. Otherwise this diff would be reported
  // as left alone, although the node already has what it would make.
  expect_lines(r.lines, {"No nodediff to apply"});
  EXPECT_EQ(vek::test::list_dir(dir.path()),
            (std::vector<std::string>{"NODEDIFF.360", "NODELIST.360"}));
}

TEST(ApplyDir, LeavesADiffForAnotherListAlone) {
  // Week 360's diff is missing, so week 002's has no list to start from: the
  // node is not current, and the exit code says so. Days are judged from the
  // run's date.
  vek::test::ClockAt clock(2026, 12, 30);
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.002", dos_text(diff002()));
  const auto before = contents(dir);
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 1);
  // On 30 December, day 364, day 002 belongs to the coming year and ranks above 353. So the diff
  // is newer than any list here, and leaving it alone is not enough: the second line and exit code
  // 1 follow.
  expect_lines(r.lines, {"NODEDIFF.002 left alone: its first line matches no NODELIST list present",
                         "No NODELIST list in " + dir.path() +
                             " is as new as NODEDIFF.002: the nodelist is not current"});
  EXPECT_EQ(contents(dir), before);
}

TEST(ApplyDir, AnErrorKeepsTheListsAlreadyWrittenAndWritesNoMore) {
  TempDir dir;
  std::vector<std::string> broken = diff002();
  broken[4] = "C6x";
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  write_file(dir / "NODEDIFF.002", dos_text(broken));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 1);
  // The first diff's success is reported before the second one's error, and its list stays on
  // disk. The exit code is 1 even though one list was made.
  expect_lines(r.lines, {
                            applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", list360()),
                            "NODEDIFF.002 line 5: bad count in \"C6x\"",
                            "NODEDIFF.002 not applied; NODELIST.002 not written",
                        });
  EXPECT_EQ(
      vek::test::list_dir(dir.path()),
      (std::vector<std::string>{"NODEDIFF.002", "NODEDIFF.360", "NODELIST.353", "NODELIST.360"}));
  EXPECT_EQ(vek::test::read_file(dir / "NODELIST.360"), list360().bytes());
}

TEST(ApplyDir, ACrcMismatchWritesNothing) {
  TempDir dir;
  std::vector<std::string> broken = diff360();
  broken[12] = ",6,Sixth_BBS,Here,Sysop_Six,1-555-0116,2400";
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(broken));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(r.lines.size(), 2u);
  // rfind with position 0 matches only at the start of the line. The CRC that follows is left out
  // here; core_test.cpp checks the full message.
  EXPECT_EQ(r.lines[0].rfind("NODEDIFF.360 line 4: CRC is ", 0), 0u) << r.lines[0];
  EXPECT_EQ(r.lines[1], "NODEDIFF.360 not applied; NODELIST.360 not written");
  // The mismatch is known only after the whole list has gone through, so neither a new list nor a
  // work file may remain at that point.
  EXPECT_EQ(vek::test::list_dir(dir.path()),
            (std::vector<std::string>{"NODEDIFF.360", "NODELIST.353"}));
}

TEST(ApplyDir, ALostWriteIsAnErrorAndLeavesNoWorkFile) {
  // A directory under the new list's name: the rename into place must fail.
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  // The directory does not count as a result already there: the diff is still applied, and it is
  // the step into place that fails.
  vek::test::make_dir(dir / "NODELIST.360");
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 1);
  expect_lines(r.lines, {
                            "NODELIST.360: could not be written in " + dir.path(),
                            "NODEDIFF.360 not applied; NODELIST.360 not written",
                        });
  // The NODELIST.360 in this listing is the directory made above, and no work file stands beside
  // it.
  EXPECT_EQ(vek::test::list_dir(dir.path()),
            (std::vector<std::string>{"NODEDIFF.360", "NODELIST.353", "NODELIST.360"}));
}

TEST(ApplyDir, NamesIgnoreLetterCaseAndTheListKeepsItsSpelling) {
  TempDir dir;
  write_file(dir / "nodelist.353", list353().bytes());
  write_file(dir / "NodeDiff.360", dos_text(diff360()));
  DirRun r = run(dir, Verbosity::Normal, "NODELIST", "nodediff");
  EXPECT_EQ(r.code, 0);
  // The new list takes its name from the list as it is spelled on disk, not from the name asked
  // for: nodelist.353 gives nodelist.360, though the run was asked for NODELIST.
  expect_lines(r.lines, {applied("NodeDiff.360", "nodelist.353", "nodelist.360", list360())});
  EXPECT_EQ(vek::test::read_file(dir / "nodelist.360"), list360().bytes());
}

TEST(ApplyDir, OnlyThreeDigitExtensionsCount) {
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  write_file(dir / "NODELIST.Z60", "an archive, not a list");
  // This file and the three below hold a good diff for list360, which the run does make. Were one
  // of them taken for a nodediff, a second "Applied" line would show it.
  write_file(dir / "NODEDIFF.A02", dos_text(diff002()));
  write_file(dir / "NODEDIFF.02", dos_text(diff002()));
  write_file(dir / "NODEDIFF.3600", dos_text(diff002()));
  write_file(dir / "NODEDIFFS.002", dos_text(diff002()));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  expect_lines(r.lines, {applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", list360())});
  // The seven files put there and the one list made.
  EXPECT_EQ(vek::test::list_dir(dir.path()).size(), 8u);
}

TEST(ApplyDir, AcceptsLfOnlyInputAndWritesCanonicalOutput) {
  TempDir dir;
  write_file(dir / "NODELIST.353", test::unix_text(list353().lines));
  write_file(dir / "NODEDIFF.360", test::unix_text(diff360()));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  // Notices about accepted forms come before the result they belong to, and they do not change the
  // exit code.
  expect_lines(r.lines, {
                            "NODELIST.353: LF-only line ends (accepted)",
                            "NODELIST.353: no EOF character at the end (accepted)",
                            "NODEDIFF.360: LF-only line ends (accepted)",
                            "NODEDIFF.360: no EOF character at the end (accepted)",
                            applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", list360()),
                        });
  EXPECT_EQ(vek::test::read_file(dir / "NODELIST.360"), list360().bytes());
}

TEST(ApplyDir, QuietShowsOnlyProblems) {
  vek::test::ClockAt clock(2026, 12, 30);
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    int code;
    std::vector<std::string> lines;
  };
  std::vector<std::string> truncated = diff360();
  truncated.resize(12);  // ends on its last A1
  // Quiet drops the notices, the "Applied" lines and "No nodediff to apply", but keeps a diff left
  // alone even when the code is 0. That code is 0 here because day 002 ranks above 360 on this
  // date, so the node is current. The empty diff gets one line, as it has no first line to look
  // for a list with.
  const Case cases[] = {
      {"applied, LF-only",
       {{"NODELIST.353", test::unix_text(list353().lines)}, {"NODEDIFF.360", dos_text(diff360())}},
       0,
       {}},
      {"nothing to do", {{"NODELIST.353", list353().bytes()}}, 0, {}},
      {"left alone, an older diff",
       {{"NODELIST.002", list002().bytes()}, {"NODEDIFF.360", dos_text(diff360())}},
       0,
       {"NODEDIFF.360 left alone: its first line matches no NODELIST list present"}},
      {"error",
       {{"NODELIST.353", list353().bytes()}, {"NODEDIFF.360", dos_text(truncated)}},
       1,
       {"NODEDIFF.360 line 12: truncated A block: A1 announces 1 line, the diff ends after 0",
        "NODEDIFF.360 not applied; NODELIST.360 not written"}},
      {"empty diff",
       {{"NODELIST.353", list353().bytes()}, {"NODEDIFF.360", ""}},
       1,
       {"NODEDIFF.360 line 1: empty file, no first line; left alone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    DirRun r = run(dir, Verbosity::Quiet);
    EXPECT_EQ(r.code, c.code);
    expect_lines(r.lines, c.lines);
  }
}

TEST(ApplyDir, AMissingDirectoryIsAnError) {
  TempDir dir;
  DirRun r;
  // Called directly, because run() takes the TempDir itself and would name a directory that
  // exists.
  r.code = apply_dir(dir / "absent", "NODELIST", "NODEDIFF", Verbosity::Normal,
                     [&](const std::string& line) { r.lines.push_back(line); });
  EXPECT_EQ(r.code, 1);
  // The / binds before the +, so this is the path of "absent" followed by the message.
  expect_lines(r.lines, {dir / "absent" + ": no such directory"});
}

}  // namespace
}  // namespace vek::nodediff

namespace vek::nodediff {
namespace {

// Day 354 of 2026, one day after list 353. With a fixed date, the order in which the lists are
// tried does not change with the day the tests run.
dos::LocalTime december_20() {
  return {2026, 12, 20, 12, 0, 0};
}

// Two lists with the first line the diff names, one of them damaged: each is
// tried, newest first in the day order (the search's order among equal
// days), and the first whose result's CRC holds is taken.
TEST(ApplyDir, EachListOfTheFirstLineIsTriedUntilOneHolds) {
  vek::test::TestEnv env;
  env.clock = december_20;
  struct {
    std::string bytes;
  } damaged;
  std::vector<std::string> lines = list353().lines;
  // The first line is left as it was, so the list still matches the diff. The diff copies this
  // line into the result, and there the CRC finds it.
  lines[2] = ";A The Test Net nodelist, damaged in transit";  // a line the diff copies
  damaged.bytes = dos_text(lines);
  // The first case needs a file system that tells upper from lower case, since its two lists
  // differ in nothing else. In the second, list353 lies under the name NODELIST.346 and is still
  // found, because the first line decides and not the extension.
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string tried_first, taken;
  } cases[] = {
      {{{"NODELIST.353", damaged.bytes}, {"nodelist.353", list353().bytes()}},
       "NODELIST.353",
       "nodelist.353"},
      {{{"NODELIST.346", list353().bytes()}, {"NODELIST.353", damaged.bytes}},
       "NODELIST.353",
       "NODELIST.346"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    write_file(dir / "NODEDIFF.360", dos_text(diff360()));
    DirRun r = run(dir);
    // A list that failed does not count as an error once another one has given a result whose CRC
    // holds.
    EXPECT_EQ(r.code, 0) << c.taken;
    ASSERT_EQ(r.lines.size(), 2u) << c.taken;
    EXPECT_EQ(r.lines[0].rfind("NODEDIFF.360 line 4: CRC is ", 0), 0u) << r.lines[0];
    EXPECT_NE(r.lines[0].find("; " + c.taken + " taken instead"), std::string::npos) << r.lines[0];
    // The first nine characters are the name and its dot. The result follows the list taken, so
    // nodelist.353 gives nodelist.360 and the damaged NODELIST.353 has no part in the name.
    const std::string result = c.taken.substr(0, 9) + "360";
    EXPECT_EQ(r.lines[1], applied("NODEDIFF.360", c.taken, result, list360()));
    EXPECT_EQ(vek::test::read_file(dir / result), list360().bytes()) << c.taken;
  }
  // All of them damaged: each reason is told and nothing is written.
  TempDir dir;
  write_file(dir / "NODELIST.353", damaged.bytes);
  write_file(dir / "nodelist.353", damaged.bytes);
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 1);
  // One reason for each of the two lists, then the line that says the diff was not applied.
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "NODEDIFF.360 not applied; NODELIST.360 not written");
  EXPECT_EQ(vek::test::list_dir(dir.path()),
            (std::vector<std::string>{"NODEDIFF.360", "NODELIST.353", "nodelist.353"}));
}

// A bad diff line is quoted as a terminal may show it: its control bytes
// escaped, cut to 80 characters without cutting an escape in two.
TEST(ApplyDir, BadDiffLinesAreQuotedEscapedAndCut) {
  const std::string esc_run = "X" + std::string(30, '\x1b');
  // The length 6 is given because the string holds a zero byte, where a plain literal would end.
  // The "A1" literal is in two parts because "\x9B2" would be read as one hex escape; its bytes C2
  // 9B are a control character in UTF-8, and both are escaped. For the Q line, 1 + 79 characters
  // make up the 80 before the dots.
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"Z\r<fake text>", "unknown command \"Z\\x0D<fake text>\""},
      {std::string("C\0\x1b[2J", 6), "bad count in \"C\\x00\\x1B[2J\""},
      {"A1\xC2\x9B"
       "2J",
       "bad count in \"A1\\xC2\\x9B2J\""},
      {"Q" + std::string(100, 'q'), "unknown command \"Q" + std::string(79, 'q') + "...\""},
      // 1 + 19 escapes fill 77 characters; the 20th would pass 80.
      {esc_run, "unknown command \"X" +
                    [] {
                      std::string s;
                      for (int i = 0; i < 19; ++i) s += "\\x1B";
                      return s;
                    }() +
                    "...\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "NODELIST.353", list353().bytes());
    std::vector<std::string> diff = diff360();
    diff.insert(diff.begin() + 1, c.line);
    write_file(dir / "NODEDIFF.360", dos_text(diff));
    DirRun r = run(dir);
    EXPECT_EQ(r.code, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], "NODEDIFF.360 line 2: " + c.message);
    // The expected text above already has the escapes; this check covers the reported line as a
    // whole, whatever part of it a control byte might come from.
    EXPECT_EQ(vek::test::stray_control(r.lines[0], vek::test::LineEnds::Lf), "");
  }
}

// A list far larger than one piece of output, and first lines longer than the
// part of a list read to find its first line: the diff goes to the list whose
// whole first line it copies, and the CRC holds over every piece.
TEST(ApplyDir, LongFirstLinesAndLargeListsAreMatchedWhole) {
  // The two old first lines are alike for more than 5000 characters and differ only in the day
  // number and what follows it. Comparing just their beginnings could not tell the lists apart.
  const std::string common(5000, 'x');
  std::vector<std::string> body;
  // Together these lines come to about 1.2 million bytes, so neither the list nor the result is
  // handled as one small piece.
  for (int i = 0; i < 20000; ++i)
    body.push_back("," + std::to_string(i) +
                   ",A_BBS_of_the_test_net,Here,Sysop,1-555-0100,9600,XA");
  const test::TestList old_list = test::make_list(";A " + common + " Day number 353", body);
  // This list has a single line after its first. Were it chosen, C20000 would go past its end, so
  // a wrong match cannot go unseen.
  const test::TestList other = test::make_list(";A " + common + " Day number 346", {";S"});
  // Added after old_list is made and before `next` is, so only the new list ends with it. The diff
  // has to bring it in with its last A1.
  body.push_back(";S End of list");
  const test::TestList next = test::make_list(";A Test Nodelist -- Day number 360", body);
  TempDir dir;
  write_file(dir / "NODELIST.353", old_list.bytes());
  write_file(dir / "NODELIST.346", other.bytes());
  // D1 drops the old first line, A1 brings the new one, C20000 copies the body and the last A1
  // adds the closing line: 1 + 20000 + 1 = 20002 lines, the length of `next`.
  write_file(dir / "NODEDIFF.360", dos_text({old_list.header(), "D1", "A1", next.header(), "C20000",
                                             "A1", ";S End of list"}));
  DirRun r = run(dir);
  EXPECT_EQ(r.code, 0);
  expect_lines(r.lines, {applied("NODEDIFF.360", "NODELIST.353", "NODELIST.360", next)});
  EXPECT_EQ(vek::test::read_file(dir / "NODELIST.360"), next.bytes());
}

}  // namespace
}  // namespace vek::nodediff
