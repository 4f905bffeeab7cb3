// End-to-end: the fixed run sequence on an empty node, its log modes and
// styles, and the gates of the optional steps.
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

// Runs the program on throwaway nodes and checks its exit code, console lines and log messages
// against expected lists. A test writes a control file, in most cases through run_with, which
// appends lines to the base configuration, and then compares echo_lines of the output and the
// node's log_messages. The list below is the console of a node with nothing to do; most tests
// expect it as it stands or slightly altered. Exact comparison is used where the full output is
// known, in_order where other lines may come between.
const std::vector<std::string> uneventful_console = {
    "Running in DOS Mode",
    "Checking for items in download path to unarchive",
    "Checking for new lists to archive",
    "Checking for old lists to purge",
    "VEK Finished!",
};

// The progress lines of the sequence itself, in order, as a log holds them
// from VERBOSE on.
const std::vector<std::string> verbose_progress = {
    "VEK Firing up",
    "Checking for items in download path to unarchive",
    "Checking for new lists to archive",
    "Checking for old lists to purge",
    "VEK Finished!",
};

// True when `part` appears in `whole` in its order (other lines between).
bool in_order(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  // Index of the next line of `part` still to be found. With part {a, b} and whole {a, x, b} it
  // goes 1, 1, 2 and the result is true. A line listed twice in `part` must appear twice in
  // `whole`, and an empty `part` always passes.
  std::size_t i = 0;
  for (const std::string& line : whole) {
    if (i < part.size() && line == part[i]) ++i;
  }
  return i == part.size();
}

// `extra` must end each of its lines with a newline. The base configuration contains SKIPTEST, so
// runs started here skip the confidence test.
RunResult run_with(const Node& node, const std::string& extra) {
  node.write_ctl(Node::base_config(node) + extra);
  return node.run();
}

TEST(RunSequence, UneventfulRunTerse) {
  Node node;
  RunResult r = run_with(node, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_lines(echo_lines(r.out), uneventful_console);
  // rfind with position 0 is a starts-with test. It looks at the raw output, so anything printed
  // ahead of the first progress line fails it.
  EXPECT_EQ(r.out.rfind("* Running in DOS Mode\n* Checking", 0), 0u) << "no banner on stdout";
  expect_lines(node.log_messages(), {"VEK Firing up", "VEK Finished!"});
}

TEST(RunSequence, VerboseLogsTheProgressLines) {
  Node node;
  RunResult r = run_with(node, "LOGMODE verbose\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
  std::vector<std::string> log = node.log_messages();
  // The log may hold more than the progress lines, so only their order is checked here; the two
  // checks below pin its ends.
  EXPECT_TRUE(in_order(log, verbose_progress));
  EXPECT_EQ(log.front(), "VEK Firing up");
  EXPECT_EQ(log.back(), "VEK Finished!");
}

TEST(RunSequence, DebugLogsEverythingVerboseDoesAndAnyOtherWordIsDebug) {
  Node verbose, debug, other;
  ASSERT_EQ(run_with(verbose, "LOGMODE VERBOSE\n").exit_code, 0);
  RunResult r = run_with(debug, "LOGMODE DEBUG\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
  ASSERT_EQ(run_with(other, "LOGMODE CHATTY\n").exit_code, 0);

  std::vector<std::string> debug_log = debug.log_messages();
  EXPECT_TRUE(in_order(debug_log, verbose.log_messages()));
  // in_order would also accept two equal logs, so the size check demands at least one line that
  // VERBOSE leaves out.
  EXPECT_GT(debug_log.size(), verbose.log_messages().size()) << "no priority-1 line";
  EXPECT_EQ(debug_log.front(), "VEK Firing up");
  EXPECT_EQ(debug_log.back(), "VEK Finished!");
  // The other word logs as DEBUG does, after the warning about it.
  std::vector<std::string> other_log = other.log_messages();
  ASSERT_GE(other_log.size(), 2u);
  // The warning must be the second entry, right after "VEK Firing up". It is then removed so that
  // the rest can be compared exactly with the log of another node, which works only while DEBUG
  // lines carry nothing that differs between nodes, such as a path.
  EXPECT_NE(other_log[1].find("): warning: LOGMODE CHATTY is none of"), std::string::npos);
  other_log.erase(other_log.begin() + 1);
  expect_lines(other_log, debug_log);
}

TEST(RunSequence, NoneWritesNoLog) {
  Node node;
  RunResult r = run_with(node, "LOGMODE NONE\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
  EXPECT_FALSE(exists(node.logpath()));
}

// Whether `text` begins with a stamp of the shape given: 'd' a digit, 'b' a
// digit or blank, 'M' a month abbreviation, anything else itself. Returns
// the length of the stamp, or npos.
std::string::size_type match_stamp(const std::string& text, const std::string& shape) {
  // Each name starts at a multiple of three, so a match at any other offset straddles two months:
  // "anF" is found at 1 and refused.
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string::size_type pos = 0;
  for (char s : shape) {
    if (s == 'M') {
      // pos never passes the end of the text, so substr cannot throw; a text that ends too early
      // gives fewer than three characters and is refused.
      std::string m = text.substr(pos, 3);
      if (m.size() != 3 || months.find(m) == std::string::npos || months.find(m) % 3 != 0)
        return std::string::npos;
      pos += 3;
      continue;
    }
    if (pos >= text.size()) return std::string::npos;
    char c = text[pos++];
    bool digit = c >= '0' && c <= '9';
    // The letters d, b and M are taken by the shape language, so a shape cannot ask for them
    // literally.
    if ((s == 'd' && !digit) || (s == 'b' && !digit && c != ' ') ||
        (s != 'd' && s != 'b' && c != s))
      return std::string::npos;
  }
  // Text after the stamp is not looked at; the result is also the offset at which the message
  // begins.
  return pos;
}

TEST(RunSequence, LogStyles) {
  struct Case {
    const char* style;
    const char* shape;
  };
  // The styles are spelled in mixed case on purpose of coverage: each must be recognised all the
  // same. The blank after \xFE also ends the hex escape, which would otherwise swallow a following
  // b or d.
  const Case cases[] = {
      {"DBRIDGE", "dd/dd/dd dd:dd  "},
      {"bink", "\xFE dd M dd:dd:dd VEK  "},
      {"FrontDoor", "\xFE bd:dd:dd  "},
  };
  for (const Case& c : cases) {
    Node node;
    RunResult r = run_with(node, std::string("LOGSTYLE ") + c.style + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string text = vek::test::read_file(node.logpath());
    std::vector<std::string> messages;
    for (const std::string& line : vek::test::dos_lines(text)) {
      std::string::size_type n = match_stamp(line, c.shape);
      ASSERT_NE(n, std::string::npos) << c.style << ": " << line;
      messages.push_back(line.substr(n));
    }
    expect_lines(messages, {"VEK Firing up", "VEK Finished!"});
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST(RunSequence, StampShapesRejectOtherStyles) {
  // Guards the shape test above: a DBRIDGE line is no BINK line and so on.
  EXPECT_NE(match_stamp("12/20/26 04:08  x", "dd/dd/dd dd:dd  "), std::string::npos);
  EXPECT_EQ(match_stamp("12/20/26 04:08  x", "\xFE bd:dd:dd  "), std::string::npos);
  EXPECT_EQ(match_stamp("\xFE 20 Dez 04:08:01 VEK  x", "\xFE dd M dd:dd:dd VEK  "),
            std::string::npos);
  EXPECT_EQ(match_stamp("\xFE 20 anF 04:08:01 VEK  x", "\xFE dd M dd:dd:dd VEK  "),
            std::string::npos);
  // One byte for \xFE, one blank, eight for " 4:08:01" and two blanks make 12; the hour's leading
  // blank is what 'b' allows.
  EXPECT_EQ(match_stamp("\xFE  4:08:01  x", "\xFE bd:dd:dd  "), 12u);
}

// A log that gets no entry fails every run, told on the console.
TEST(RunSequence, UnknownLogStyleLeavesAnEmptyLog) {
  Node node;
  RunResult r = run_with(node, "LOGSTYLE OPUS\n");
  EXPECT_EQ(r.exit_code, 2) << r.err;
  std::vector<std::string> shown = echo_lines(r.out);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_NE(shown[1].find("): LOGSTYLE OPUS is none of DBRIDGE, BINK, FRONTDOOR"),
            std::string::npos)
      << r.out;
  shown.erase(shown.begin() + 1);
  std::vector<std::string> console = uneventful_console;
  // end() - 1 is "VEK Finished!", so the failure count is expected just before the closing line.
  console.insert(console.end() - 1, "Failures in this run: 1");
  expect_lines(shown, console);
  // Unlike LOGMODE NONE, which creates no file, an unknown style leaves a log of zero bytes.
  EXPECT_TRUE(exists(node.logpath()));
  EXPECT_EQ(vek::test::read_file(node.logpath()), "");
}

TEST(RunSequence, GatesOfTheOptionalSteps) {
  struct Case {
    const char* lines;
    std::vector<std::string> console;
  };
  const std::string toss = "Checking for items in inbound to toss";
  const std::string diffs = "Checking for DIFFS to be applied";
  const std::string unarc = "Checking for items in download path to unarchive";
  const std::string newlists = "Checking for new lists to archive";
  const std::string purge = "Checking for old lists to purge";
  // The order of steps is fixed: tossing comes before unarchiving, diffs between unarchiving and
  // the new lists. CONVERT prints no line of its own on an empty node, so its console equals the
  // plain one.
  const Case cases[] = {
      {"TOSSFILES\n", {"Running in DOS Mode", toss, unarc, newlists, purge, "VEK Finished!"}},
      {"APPLYDIFF\n", {"Running in DOS Mode", unarc, diffs, newlists, purge, "VEK Finished!"}},
      {"CONVERT\n", {"Running in DOS Mode", unarc, newlists, purge, "VEK Finished!"}},
      {"TOSSFILES\nAPPLYDIFF\nCONVERT\n",
       {"Running in DOS Mode", toss, unarc, diffs, newlists, purge, "VEK Finished!"}},
  };
  for (const Case& c : cases) {
    Node node;
    RunResult r = run_with(node, c.lines);
    EXPECT_EQ(r.exit_code, 0) << c.lines << r.err;
    expect_lines(echo_lines(r.out), c.console);
  }
}

TEST(RunSequence, GatedProgressLinesReachAVerboseLog) {
  Node node;
  RunResult r = run_with(node, "TOSSFILES\nAPPLYDIFF\nLOGMODE VERBOSE\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(in_order(
      node.log_messages(),
      {"VEK Firing up", "Checking for items in inbound to toss",
       "Checking for items in download path to unarchive", "Checking for DIFFS to be applied",
       "Checking for new lists to archive", "Checking for old lists to purge", "VEK Finished!"}));
}

}  // namespace

namespace {

std::string without_skiptest(const Node& node) {
  std::string config = Node::base_config(node);
  // 9 is the length of "SKIPTEST\n". If the base configuration lost that line, find would give
  // npos and erase would throw, so the test could not pass unnoticed with the wrong setup.
  config.erase(config.find("SKIPTEST\n"), 9);
  return config;
}

bool any_progress_line(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.rfind("Checking for", 0) == 0 || line == "VEK Finished!") return true;
  }
  return false;
}

TEST(RunSequence, ConfidenceTestRunsFirstUnlessSkipped) {
  Node node;
  node.write_ctl(without_skiptest(node));
  RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> console = echo_lines(r.out);
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[0], "Running in DOS Mode");
  EXPECT_EQ(console[1], "Running Archive Confidence Test");
  // The confidence test adds console lines after the first, so the usual ones are only checked for
  // order.
  EXPECT_TRUE(in_order(console, uneventful_console));
  std::vector<std::string> log = node.log_messages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "VEK Firing up");
  EXPECT_EQ(log.back(), "VEK Finished!");

  Node skipped;
  RunResult s = run_with(skipped, "");
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(s.out.find("Confidence"), std::string::npos);
}

TEST(RunSequence, FailedConfidenceTestStopsBeforeAnyStep) {
  Node node;
  // The command `false` always exits with 1, which makes the ZIP part of the test fail. TOSSFILES
  // and APPLYDIFF are on so that their progress lines would show if the run went on.
  node.write_ctl(without_skiptest(node) + "ZIP false\nTOSSFILES\nAPPLYDIFF\n");
  RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(any_progress_line(echo_lines(r.out))) << r.out;
  std::vector<std::string> log = node.log_messages();
  ASSERT_FALSE(log.empty());
  // The log is opened before the confidence test, so the first entry is there even though no step
  // follows.
  EXPECT_EQ(log.front(), "VEK Firing up");
  EXPECT_FALSE(any_progress_line(log));
}

}  // namespace

namespace {

// The diff-applying command's output is the one capture an uneventful node
// produces: copied under its header in DEBUG, only deleted otherwise.
TEST(RunSequence, CapturedOutputInTheLogOnlyInDebug) {
  for (const char* mode : {"DEBUG", "debug", "VERBOSE", "TERSE", "NONE"}) {
    Node node;
    vek::test::write_file(node.nl() + "NODEDIFF.123", vek::test::sample_text(";A diff", 3));
    // The doubled backslashes leave \n for printf to expand; a real newline would break the
    // APPLYCOMMAND line in two. The diff file written above gives the command a reason to run.
    RunResult r =
        run_with(node, std::string("APPLYDIFF\nAPPLYCOMMAND printf 'merged\\nsecond line\\n'\n") +
                           "LOGMODE " + mode + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> log = node.log_messages();
    bool debug = std::string(mode) == "DEBUG" || std::string(mode) == "debug";
    EXPECT_EQ(in_order(log, {"Shell Command result:", " | merged", " | second line"}), debug)
        << mode;
    // A false in_order only says that the three lines are not all there in order, so the copied
    // output is also looked for by itself.
    if (!debug) {
      for (const std::string& line : log) EXPECT_NE(line, " | merged") << mode;
    }
    // The capture file must be gone in every mode, DEBUG included.
    EXPECT_FALSE(exists(node.root() + "/debugtmp.$$$")) << mode;
    for (const std::string& line : echo_lines(r.out)) {
      EXPECT_NE(line, "merged") << mode;
      EXPECT_NE(line, " | merged") << mode;
    }
  }
}

}  // namespace
