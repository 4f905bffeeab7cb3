// End-to-end: the fixed run sequence on an empty node, its log modes and
// styles, and the gates of the optional steps.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/node.h"

namespace {

using vek::test::echo_lines;
using vek::test::exists;
using vek::test::expect_lines;
using vek::test::Node;
using vek::test::RunResult;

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
  std::size_t i = 0;
  for (const std::string& line : whole) {
    if (i < part.size() && line == part[i]) ++i;
  }
  return i == part.size();
}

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
  EXPECT_EQ(r.out.rfind("\xFE Running in DOS Mode\n\xFE Checking", 0), 0u) << "no banner on stdout";
  expect_lines(node.log_messages(), {"VEK Firing up", "VEK Finished!"});
}

TEST(RunSequence, VerboseLogsTheProgressLines) {
  Node node;
  RunResult r = run_with(node, "LOGMODE verbose\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
  std::vector<std::string> log = node.log_messages();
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
  EXPECT_EQ(debug_log.front(), "VEK Firing up");
  EXPECT_EQ(debug_log.back(), "VEK Finished!");
  expect_lines(other.log_messages(), debug_log);
}

TEST(RunSequence, NoneWritesNoLog) {
  Node node;
  RunResult r = run_with(node, "LOGMODE NONE\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
  EXPECT_FALSE(exists(node.logpath()));
}

TEST(RunSequence, LogStyles) {
  struct Case {
    const char* style;
    const char* stamp;  // regex of everything before the message
  };
  const Case cases[] = {
      {"DBRIDGE", "[01][0-9]/[0-3][0-9]/[0-9]{2} [0-2][0-9]:[0-5][0-9]  "},
      {"bink",
       "\xFE [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
       "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] VEK  "},
      {"FrontDoor", "\xFE [ 12][0-9]:[0-5][0-9]:[0-5][0-9]  "},
  };
  for (const Case& c : cases) {
    Node node;
    RunResult r = run_with(node, std::string("LOGSTYLE ") + c.style + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string text = vek::test::read_file(node.logpath());
    std::regex whole(std::string("(") + c.stamp + "VEK Firing up\r\n)(" + c.stamp +
                     "VEK Finished!\r\n)");
    EXPECT_TRUE(std::regex_match(text, whole)) << c.style << ": " << text;
  }
}

TEST(RunSequence, UnknownLogStyleLeavesAnEmptyLog) {
  Node node;
  RunResult r = run_with(node, "LOGSTYLE OPUS\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(echo_lines(r.out), uneventful_console);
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
