// The built build/apply-nodediff end to end: its command line, its standard
// output and exit code, and a run of it as VEK's APPLYCOMMAND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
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
using vek::test::read_file;
using vek::test::RunResult;
using vek::test::TempDir;
using vek::test::write_file;

// Runs the built binary with `args` in `cwd`. The binary's path goes in front as argv[0], so the
// rows and tests below give only what a user would type after the program name.
RunResult program(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{APPLY_NODEDIFF_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return vek::test::run_program(argv, cwd);
}

std::vector<std::string> out_lines(const RunResult& r) {
  return vek::test::dos_lines(r.out);
}

// The CRC as the header spells it: make_list ends the first line with five zero-padded digits, so
// the last five characters are the number in the form the program's reports must show.
std::string crc_of(const test::TestList& list) {
  return list.header().substr(list.header().size() - 5);
}

TEST(Program, HelpAndVersion) {
  TempDir dir;
  RunResult help = program({"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means that
  // the help opens with this usage line. The text after it is left open, except that --check must
  // be mentioned somewhere.
  EXPECT_EQ(
      help.out.rfind(
          "Usage: apply-nodediff [--quiet] DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]...\n", 0),
      0u)
      << help.out;
  EXPECT_NE(help.out.find("--check"), std::string::npos);
  EXPECT_EQ(help.err, "");

  RunResult version = program({"--version"}, dir.path());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "apply-nodediff " APPLY_NODEDIFF_VERSION "\n");
}

// Each row is a command line that must be refused before any work is done: exit code 1, nothing on
// standard output, and on standard error exactly the row's line followed by the hint to --help.
TEST(Program, RefusesBadCommandLines) {
  struct Row {
    std::vector<std::string> args;
    std::string first_error_line;
  };
  // The rows cover missing arguments, a name left without its partner (three names after DIR), an
  // unknown option, --check with no file and with two, and names holding a wildcard or a path
  // separator.
  const Row rows[] = {
      {{}, "apply-nodediff: expected DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]..."},
      {{"."}, "apply-nodediff: expected DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]..."},
      {{".", "NODELIST", "NODEDIFF", "more"},
       "apply-nodediff: expected DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]..."},
      {{"--verbose", ".", "NODELIST", "NODEDIFF"}, "apply-nodediff: unknown option --verbose"},
      {{"--check"}, "apply-nodediff: --check needs one FILE"},
      {{"--check", "a", "b"}, "apply-nodediff: --check takes one FILE and nothing else"},
      {{".", "NODE*", "NODEDIFF"},
       "apply-nodediff: 'NODE*' is no bare file name (no dot, wildcard or separator)"},
      {{".", "NODELIST", "../NODEDIFF"},
       "apply-nodediff: '../NODEDIFF' is no bare file name (no dot, wildcard or separator)"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    RunResult r = program(row.args, dir.path());
    SCOPED_TRACE(testing::PrintToString(row.args));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.first_error_line + "\nTry 'apply-nodediff --help'.\n");
  }
  // All rows ran in this one directory, so finding it empty at the end shows that no refused call
  // left a file behind.
  EXPECT_TRUE(vek::test::list_dir(dir.path()).empty());
}

// One call must go through both diffs. diff002 opens with the header of list360, a list that
// exists only after NODEDIFF.360 has been applied, so the second step depends on the first one's
// output. Day 002 also follows day 360 here, although its number is smaller. The names are typed
// in lower case while the files are in upper case, and DIR ends in a slash.
TEST(Program, AppliesAChainInARelativeDirectory) {
  TempDir root;
  vek::test::make_dir(root / "nl");
  write_file(root / "nl/NODELIST.353", list353().bytes());
  write_file(root / "nl/NODEDIFF.360", dos_text(diff360()));
  write_file(root / "nl/NODEDIFF.002", dos_text(diff002()));
  RunResult r = program({"nl/", "nodelist", "nodediff"}, root.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The line counts include the header: list360 has 1 + 11 = 12 lines and list002 has 1 + 12 = 13.
  expect_lines(out_lines(r), {
                                 "Applied NODEDIFF.360 to NODELIST.353: wrote NODELIST.360, 12 "
                                 "lines, CRC " +
                                     crc_of(list360()),
                                 "Applied NODEDIFF.002 to NODELIST.360: wrote NODELIST.002, 13 "
                                 "lines, CRC " +
                                     crc_of(list002()),
                             });
  EXPECT_EQ(read_file(root / "nl/NODELIST.002"), list002().bytes());

  // A repeat after the chain is complete has to count as success. This time DIR has no trailing
  // slash, and the names are in upper case.
  RunResult again = program({"--quiet", "nl", "NODELIST", "NODEDIFF"}, root.path());
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "");
}

TEST(Program, AnErrorGoesToStandardErrorWithExitCodeOne) {
  // Progress on standard output, trouble on standard error: a cron line
  // that drops the one still mails the other.
  TempDir dir;
  std::vector<std::string> broken = diff360();
  broken[8] = "Z1";
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(broken));
  RunResult r = program({"--quiet", dir.path(), "NODELIST", "NODEDIFF"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  expect_lines(vek::test::dos_lines(r.err),
               {
                   "NODEDIFF.360 line 9: unknown command \"Z1\"",
                   "NODEDIFF.360 not applied; NODELIST.360 not written",
               });
  // Commands ahead of the bad one had already produced good lines, yet no partial list may remain
  // under the new name, where it could pass for a finished one.
  EXPECT_FALSE(vek::test::exists(dir / "NODELIST.360"));
}

TEST(Program, ChecksOneList) {
  TempDir dir;
  write_file(dir / "good.360", list360().bytes());
  std::string bad = list360().bytes();
  // The text ends in "list", CR, LF and Ctrl-Z. Counting back from the end, size - 1 is Ctrl-Z,
  // size - 2 is LF, size - 3 is CR, and size - 4 is the "t" of "list". Only the content changes,
  // so the header still claims the old CRC.
  bad[bad.size() - 4] = 'X';  // a letter of the last line
  write_file(dir / "bad.360", bad);
  // The header's CRC was computed over lines ending in CR LF, but this file has LF alone. It can
  // only be reported as OK if the check counts each line end as CR LF, whatever the file holds.
  write_file(dir / "lf.002", test::unix_text(list002().lines));

  RunResult good = program({"--check", "good.360"}, dir.path());
  EXPECT_EQ(good.exit_code, 0);
  expect_lines(out_lines(good), {"good.360: CRC " + crc_of(list360()) + " OK, 12 lines"});

  RunResult lf = program({"--check", "lf.002"}, dir.path());
  EXPECT_EQ(lf.exit_code, 0);
  expect_lines(out_lines(lf), {"lf.002: LF-only line ends (accepted)",
                               "lf.002: no EOF character at the end (accepted)",
                               "lf.002: CRC " + crc_of(list002()) + " OK, 13 lines"});

  // Errors go to standard error.
  RunResult wrong = program({"--quiet", "--check", "bad.360"}, dir.path());
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, "");
  const std::vector<std::string> wrong_err = vek::test::dos_lines(wrong.err);
  // A fatal assertion, because wrong_err[0] is read right after it and must exist.
  ASSERT_EQ(wrong_err.size(), 1u) << wrong.err;
  // The CRC of the damaged text is not pinned down. Only the "should be" half is compared, and it
  // has to be the value from the file's own header.
  EXPECT_EQ(wrong_err[0].rfind("bad.360 line 1: CRC is ", 0), 0u) << wrong.err;
  EXPECT_NE(wrong_err[0].find(", should be " + crc_of(list360())), std::string::npos);

  RunResult missing = program({"--check", "none.360"}, dir.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  expect_lines(vek::test::dos_lines(missing.err), {"none.360: cannot be read"});
}

// The same step as above, but started by VEK from its control file: the list must be written, and
// the program's report must turn up in VEK's log under LOGMODE DEBUG.
TEST(Program, RunsAsVeksApplyCommand) {
  vek::test::Node node;
  write_file(node.nl() + "NODELIST.353", list353().bytes());
  write_file(node.nl() + "NODEDIFF.360", dos_text(diff360()));
  // VEK runs the command in its current directory, here the one it started in.
  node.write_ctl(vek::test::Node::base_config(node) +
                 "APPLYDIFF\nAPPLYCOMMAND apply-nodediff nl NODELIST NODEDIFF\nLOGMODE DEBUG\n");
  RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(node.nl() + "NODELIST.360"), list360().bytes());
  const std::string expected =
      "Applied NODEDIFF.360 to NODELIST.353: wrote NODELIST.360, 12 "
      "lines, CRC " +
      crc_of(list360());
  bool logged = false;
  for (const std::string& line : node.log_messages()) {
    // Compares the end of the log line only, so text in front of the report does not matter. The
    // size test has to come first: for a shorter line the unsigned subtraction would wrap round
    // and compare would throw std::out_of_range.
    if (line.size() >= expected.size() &&
        line.compare(line.size() - expected.size(), expected.size(), expected) == 0) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged) << "the program's report is not in the DEBUG log:\n"
                      << read_file(node.logpath());
}

// A node of several networks: one call, one pair per network; every pair is
// tried and the exit code tells whether any failed.
TEST(Program, SeveralNamePairsInOneCall) {
  TempDir dir;
  write_file(dir / "NODELIST.353", list353().bytes());
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  // The second network has the same bytes under other names, so only the names on the command line
  // tell the two pairs apart.
  write_file(dir / "OTHERNET.353", list353().bytes());
  write_file(dir / "OTHERDIF.360", dos_text(diff360()));
  RunResult r =
      program({"--quiet", dir.path(), "NODELIST", "NODEDIFF", "OTHERNET", "OTHERDIF"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "NODELIST.360"), list360().bytes());
  EXPECT_EQ(read_file(dir / "OTHERNET.360"), list360().bytes());

  // A broken diff of the first network stops neither the second nor the exit code.
  std::vector<std::string> broken = diff360();
  // The broken pair comes first on the command line, so LASTNET.360 can only appear if the program
  // goes on after a failure. The exit code must still be 1 although the last pair succeeds.
  broken[8] = "Z1";
  write_file(dir / "THIRDNET.353", list353().bytes());
  write_file(dir / "THIRDDIF.360", dos_text(broken));
  write_file(dir / "LASTNET.353", list353().bytes());
  write_file(dir / "LASTDIF.360", dos_text(diff360()));
  RunResult mixed =
      program({"--quiet", dir.path(), "THIRDNET", "THIRDDIF", "LASTNET", "LASTDIF"}, dir.path());
  EXPECT_EQ(mixed.exit_code, 1);
  expect_lines(vek::test::dos_lines(mixed.err),
               {"THIRDDIF.360 line 9: unknown command \"Z1\"",
                "THIRDDIF.360 not applied; THIRDNET.360 not written"});
  EXPECT_FALSE(vek::test::exists(dir / "THIRDNET.360"));
  EXPECT_EQ(read_file(dir / "LASTNET.360"), list360().bytes());
}

// A diff that finds no list, and no list as new as it: the node is behind.
TEST(Program, ADiffWithoutItsListLeavesTheNodeBehind) {
  TempDir dir;
  write_file(dir / "NODEDIFF.360", dos_text(diff360()));
  RunResult r = program({"--quiet", dir.path(), "NODELIST", "NODEDIFF"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Two separate complaints are expected: one about the diff that fits no list, and one about the
  // list name as a whole, which has nothing as new as day 360.
  expect_lines(vek::test::dos_lines(r.err),
               {"NODEDIFF.360 left alone: its first line matches no NODELIST list present",
                "No NODELIST list in " + dir.path() +
                    " is as new as NODEDIFF.360: the nodelist is not current"});
}

// Through VEK: the failure is counted, and the applier's own words are in
// the log and on the console whatever the log mode.
TEST(Program, AFailureIsHeardThroughVek) {
  vek::test::Node node;
  std::vector<std::string> broken = diff360();
  broken[8] = "Z1";
  write_file(node.nl() + "NODELIST.353", list353().bytes());
  write_file(node.nl() + "NODEDIFF.360", dos_text(broken));
  node.write_ctl(vek::test::Node::base_config(node) +
                 "APPLYDIFF\nAPPLYCOMMAND apply-nodediff --quiet nl NODELIST NODEDIFF\n"
                 "LOGMODE TERSE\n");
  RunResult r = node.run();
  // VEK's own exit code is 2 here, while the applier's code, 1, appears only inside the logged
  // message.
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_FALSE(vek::test::exists(node.nl() + "NODELIST.360"));
  const std::vector<std::string> log = node.log_messages();
  // Searches for the text anywhere in a line. It looks at `log`, which was read before the quiet
  // run further down, so these checks concern the first run alone.
  auto logged = [&](const std::string& text) {
    for (const std::string& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(
      logged("Diff command failed with exit code 1: apply-nodediff --quiet nl NODELIST "
             "NODEDIFF"))
      << read_file(node.logpath());
  EXPECT_TRUE(logged("NODEDIFF.360 line 9: unknown command \"Z1\"")) << read_file(node.logpath());
  EXPECT_NE(r.out.find("NODEDIFF.360 not applied; NODELIST.360 not written"), std::string::npos)
      << r.out;

  // A quiet run shows just the failure: the cron mail holds the trouble only.
  RunResult quiet = node.run({"-q", node.ctl()});
  EXPECT_EQ(quiet.exit_code, 2) << quiet.out << quiet.err;
  expect_lines(vek::test::echo_lines(quiet.out),
               {"Diff command failed with exit code 1: apply-nodediff --quiet nl NODELIST NODEDIFF",
                "NODEDIFF.360 line 9: unknown command \"Z1\"",
                "NODEDIFF.360 not applied; NODELIST.360 not written", "Failures in this run: 1"});
}

}  // namespace
}  // namespace vek::nodediff
