// End-to-end: the command line, the control file phase and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace {

using vek::test::echo_lines;
using vek::test::exists;
using vek::test::expect_lines;
using vek::test::Node;
using vek::test::RunResult;

const char* const running = "* Running in DOS Mode\n";
// The refusal of a control file that cannot be opened, named as given.
std::string cannot_open(const std::string& name) {
  return "! ERROR! Can't open control file " + name +
         ": No such file or directory.\n"
         "* The control file must be either in the current\n"
         "  directory or specified on the command line.\n";
}

// Starts the program with the node's root as its working directory, so relative names such as
// first.ctl and the default vek.ctl resolve there. The arguments are taken by value because the
// program's path is put in front; the caller's list stays as it was for its failure messages.
RunResult run_in(const Node& node, std::vector<std::string> args) {
  args.insert(args.begin(), VEK_BINARY);
  return vek::test::run_program(args, node.root());
}

// No arguments and a lone switch both fall back to vek.ctl, which this node does not have; a name
// that is given comes back in the message unchanged.
TEST(RunCli, NoControlFile) {
  Node node;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-x"}, {node.root() + "/absent.ctl"}}) {
    RunResult r = run_in(node, args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, running);
    // The || binds tighter than the ?:, and the empty() test has to come first, since args[0] of
    // an empty list does not exist.
    EXPECT_EQ(r.err, cannot_open(args.empty() || args[0] == "-x" ? "vek.ctl" : args[0]));
  }
  EXPECT_FALSE(exists(node.root() + "/VEK.LOG"));
  EXPECT_FALSE(exists(node.logpath()));
}

TEST(RunCli, DefaultControlFileIsVekCtlInTheCurrentDirectory) {
  Node node;
  node.write_ctl(Node::base_config(node));  // root/vek.ctl
  RunResult r = run_in(node, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(node.log_messages(), {"VEK Firing up", "VEK Finished!"});
}

// Two control files that differ only in their log file, so the log shows
// which one was read.
struct TwoControls {
  // The node must stay declared before the two paths: members are initialised in declaration
  // order, and both paths call node.root().
  Node node;
  std::string first = node.root() + "/first.ctl";
  std::string second = node.root() + "/second.ctl";
  // The log names are relative, so they land in the node's root when run_in starts the program
  // there, which is where which() looks.
  TwoControls() {
    std::string base = Node::base_config(node);
    vek::test::write_file(first, vek::test::crlf(base + "LOGFILE first.log\n"));
    vek::test::write_file(second, vek::test::crlf(base + "LOGFILE second.log\n"));
    node.write_ctl(base + "LOGFILE default.log\n");
  }
  // The name of the one log that exists after a run ("" none, "many").
  std::string which() const {
    std::string found;
    for (const char* name : {"first.log", "second.log", "default.log"}) {
      if (!exists(node.root() + "/" + name)) continue;
      // A second log turns the answer into "many", which equals no name a test expects, so a run
      // that worked through two control files fails the comparison.
      found = found.empty() ? name : "many";
    }
    return found;
  }
};

// The last argument that is not a switch names the control file, wherever switches stand:
// "first.ctl -s" still logs to first.log. With "first.ctl second.ctl" the expected answer is
// second.log alone, so the earlier name must not be read as well.
TEST(RunCli, SwitchesAndTheLastArgumentRule) {
  struct Case {
    std::vector<std::string> args;
    const char* log;
  };
  const Case cases[] = {
      {{"-x"}, "default.log"},
      {{"-x", "-s", "--quiet"}, "default.log"},
      {{"first.ctl", "second.ctl"}, "second.log"},
      {{"second.ctl", "first.ctl"}, "first.log"},
      {{"-s", "first.ctl"}, "first.log"},
      {{"first.ctl", "-s"}, "first.log"},
      {{"vek.ctl"}, "default.log"},
  };
  for (const Case& c : cases) {
    // A new set for each case: a log left by the case before would make which() answer "many".
    TwoControls t;
    RunResult r = run_in(t.node, c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args.back() << r.err;
    EXPECT_EQ(t.which(), c.log) << c.args.back();
  }
}

TEST(RunCli, SlashBeginsAPathNotASwitch) {
  TwoControls t;
  RunResult r = run_in(t.node, {t.first});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.which(), "first.log");

  // The last argument is absent while the one before it is a good control file. Were the slash
  // taken for a switch, the run would read first.ctl and exit 0 instead of refusing the name.
  r = run_in(t.node, {t.first, "/nonexistent/y.ctl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, cannot_open("/nonexistent/y.ctl"));
}

TEST(RunCli, HelpAndVersionReadNoControlFile) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"--version"}, false},
      {{"first.ctl", "--help"}, true},
      {{"--version", "first.ctl", "--help"}, false},
      // The usual short forms ask for the usage too, never for a run.
      {{"-h"}, true},
      {{"-?", "first.ctl"}, true},
      {{"first.ctl", "-q", "-h"}, true},
  };
  for (const Case& c : cases) {
    TwoControls t;
    RunResult r = run_in(t.node, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    if (c.help) {
      EXPECT_EQ(r.out.rfind("Usage: vek [switches] [control file]\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, "VEK v1.11\n");
    }
    EXPECT_EQ(r.out.find("Running in DOS Mode"), std::string::npos);
    EXPECT_EQ(t.which(), "");
  }
  // Without any control file at all.
  Node bare;
  RunResult r = run_in(bare, {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "VEK v1.11\n");
}

// Refused command lines read no control file and write nothing.
TEST(RunCli, ModesExcludeEachOtherAndUnknownLongSwitchesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
    bool usage;
  };
  const Case cases[] = {
      {{"--check", "--dry-run"}, "vek: --check and --dry-run exclude each other", true},
      {{"--status", "first.ctl", "--check"}, "vek: --status and --check exclude each other", true},
      {{"-n", "--status"}, "vek: -n and --status exclude each other", true},
      {{"--check", "-q", "-n"}, "vek: --check and -n exclude each other", true},
      {{"--bogus"}, "vek: unknown switch --bogus", true},
      {{"first.ctl", "--quiet=yes"}, "vek: unknown switch --quiet=yes", true},
      {{"-x", "--"}, "vek: unknown switch --", true},
      {{"--json", "first.ctl"}, "vek: --json goes with --status", true},
  };
  for (const Case& c : cases) {
    // The control files are there to be read, so an empty which() below means that the refusal
    // came before any of them was used.
    TwoControls t;
    RunResult r = run_in(t.node, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.first_line;
    EXPECT_EQ(r.out, "") << c.first_line;
    std::string expected = std::string(c.first_line) + "\n";
    if (c.usage) {
      EXPECT_EQ(r.err.rfind(expected + "Usage: vek [switches] [control file]\n", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, expected);
    }
    EXPECT_EQ(t.which(), "") << c.first_line;
  }
}

// A quiet run that did its work prints nothing at all, so cron mails nothing;
// the log is the same as without the switch.
TEST(RunCli, QuietCleanRunPrintsNothing) {
  for (const char* sw : {"-q", "--quiet"}) {
    Node node;
    node.write_ctl(Node::base_config(node));
    RunResult r = run_in(node, {sw, "vek.ctl"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Even the running line, which a run without the switch prints first, has to be missing.
    EXPECT_EQ(r.out, "") << sw;
    EXPECT_EQ(r.err, "") << sw;
    expect_lines(node.log_messages(), {"VEK Firing up", "VEK Finished!"});
  }
}

TEST(RunCli, HelpTellsTheExitCodesAndTheSwitches) {
  Node node;
  RunResult r = run_in(node, {"--help"});
  for (const char* part :
       {"--check", "-q, --quiet", "-n, --dry-run", "--status", "--json", "Exit status: 0",
        "1 it stopped early", "2 it reached its end but a step failed",
        "3 a dry\nrun could not be made", "--init", "First-time setup: vek --init [control file]"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Each message on a line of its own; the mismatch names the line where the
// groups stop pairing up. The same lines reach the log.
TEST(RunCli, MissingChainsAreReportedInOrder) {
  struct Case {
    const char* lines;
    std::string err;
  };
  const Case cases[] = {
      {"",
       "No List Names Provided!\nNo List Diffnames Provided!\n"
       "No List Descriptions Provided!\nNo Diff Descriptions Provided!\n"},
      {"LISTNAME A\nLISTNAME B\n",
       "No List Diffnames Provided!\nNo List Descriptions Provided!\n"
       "No Diff Descriptions Provided!\n@(3): Mismatch in quantity of descriptions and names!\n"},
      {"LISTNAME A\nLISTNAME B\nDIFFNAME C\nDIFFNAME D\nLISTDESC E\nLISTDESC F\nDIFFDESC G\n",
       "@(4): Mismatch in quantity of descriptions and names!\n"},
  };
  for (const Case& c : cases) {
    Node node;
    node.write_ctl("LOGFILE " + node.logpath() + "\nDOWNLOADDIR " + node.dl() + "\n" + c.lines);
    RunResult r = node.run();
    std::string err = c.err;
    for (std::string::size_type at; (at = err.find("@(")) != std::string::npos;)
      err.replace(at, 1, node.ctl());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, running);
    std::string logged;
    for (const std::string& l : node.log_messages()) logged += l + "\n";
    EXPECT_EQ(logged, err);
  }
}

TEST(RunCli, OverlongValueIsRefusedWithItsLine) {
  Node node;
  // 35 characters are one more than the limit of 34 that the message tells.
  std::string text = Node::base_config(node) + "LISTNAME " + std::string(35, 'N') + "\n";
  node.write_ctl(text);
  int line = 0;
  // The long value stands on the last line and that line ends in a newline, so the number of
  // newlines is its line number counted from 1: three lines before it give 4.
  for (char ch : text) line += ch == '\n';
  RunResult r = run_in(node, {"vek.ctl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, running);
  EXPECT_EQ(r.err,
            "vek.ctl(" + std::to_string(line) + "): LISTNAME value is longer than 34 characters\n");
  EXPECT_FALSE(exists(node.logpath()));
}

// The same mark, \xFE in the other tests, must become U+25A0 on both streams, in the running line
// and in the hint of the refusal.
TEST(RunCli, ConsoleMarksFollowTheLocale) {
  Node node;
  RunResult r = node.run_with_env({{"LC_ALL", "C.UTF-8"}}, {"absent.ctl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\u25A0 Running in DOS Mode\n");
  EXPECT_NE(r.err.find("\u25A0 The control file must be"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(RunCli, LongControlFileNameIsAccepted) {
  vek::test::Node node;
  // Deeper than the 89 characters a DOS name buffer held.
  std::string dir = node.root();
  // Each level adds 31 characters, so four levels and "/vek.ctl" make 132 even before the root's
  // own length. A directory has to exist before the next one is made inside it.
  for (int i = 0; i < 4; ++i) {
    dir += "/a-directory-with-a-long-name-" + std::to_string(i);
    vek::test::make_dir(dir);
  }
  std::string ctl = dir + "/vek.ctl";
  ASSERT_GT(ctl.size(), 89u);
  vek::test::write_file(ctl, vek::test::crlf(vek::test::Node::base_config(node)));
  vek::test::RunResult r = node.run({ctl});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  vek::test::expect_lines(node.log_messages(), {"VEK Firing up", "VEK Finished!"});
}

}  // namespace

namespace {

// A caller's file-size limit below the log's size: the log's writes fail and
// say so; the run goes on to its end instead of dying at its first log line.
TEST(RunCli, FileSizeLimitBelowTheLogIsAFailureWithItsMessage) {
  Node node;
  node.write_ctl(Node::base_config(node));
  const std::string old_log(8192, 'x');
  vek::test::write_file(node.logpath(), old_log);
  // The shell takes VEK_BINARY as $0 and the control file as "$@". exec replaces the shell, so the
  // limit passes to the program and the exit code is the program's own. Four blocks are 2048 or
  // 4096 bytes, depending on the shell's unit, and the 8192 bytes already in the log lie beyond
  // both.
  RunResult r = vek::test::run_program(
      {"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", VEK_BINARY, node.ctl()}, node.root());
  // Writing past the limit raises SIGXFSZ, which ends a process that does not handle it; a code of
  // 128 or more stands for such an end.
  EXPECT_LT(r.exit_code, 128) << "ended by a signal: " << r.exit_code - 128;
  EXPECT_NE(r.err.find("Cannot open logfile " + node.logpath()), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("VEK Finished!"), std::string::npos) << r.out;
  EXPECT_EQ(vek::test::read_file(node.logpath()), old_log);
}

}  // namespace

namespace {

// Notepad's byte-order mark before the first keyword: the file is read and
// --check says the mark was there.
TEST(RunCli, ByteOrderMarkBeforeTheFirstKeywordIsPassedOverAndTold) {
  Node node;
  node.write_ctl("\xEF\xBB\xBF" + Node::base_config(node));
  vek::test::write_file(node.nl() + "NODELIST.123", vek::test::sample_text(";A list", 2));
  RunResult r = run_in(node, {"--check", node.ctl()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // An exact comparison: the mark is the only thing --check may report, and with exit code 0 it
  // counts as a remark, not as an error.
  EXPECT_EQ(r.err,
            node.ctl() + "(1): a UTF-8 byte-order mark begins the file; it is passed over\n");
}

}  // namespace
