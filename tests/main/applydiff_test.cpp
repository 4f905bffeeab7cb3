// Difference application in a real run: the count of diff names with files in
// the active directory, the operator's command, and its captured output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Two name groups, so that the count can differ from the number of files.
std::string two_groups(const Node& node) {
  std::string c = Node::base_config(node);
  c += "LISTNAME OTHERLST\nDIFFNAME OTHERDIF\nLISTDESC Other list ~D\nDIFFDESC Other diff ~D\n";
  // VERBOSE puts the steps' progress lines, which frame this step, in the log.
  return c + "APPLYDIFF\nLOGMODE VERBOSE\n";
}

struct ApplyCase {
  const char* label;
  std::string extra;               // control lines beyond the two groups
  std::vector<std::string> nl;     // files in the active directory
  bool ran;                        // whether the command left its mark
  std::vector<std::string> log;    // the step's log lines (@ROOT@ for the node)
  std::vector<std::string> shown;  // the step's echoed lines
  int exit_code = 0;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
  *os << c.label;
}

std::string expand(std::string s, const Node& node) {
  for (std::string::size_type at; (at = s.find("@ROOT@")) != std::string::npos;)
    s.replace(at, 6, node.root());
  return s;
}

// The lines between two markers; the step sits between "Checking for DIFFS to
// be applied" and the next step's progress line.
std::vector<std::string> between(const std::vector<std::string>& lines, const std::string& from,
                                 const std::string& to) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines) {
    if (l == to) in = false;
    if (in) out.push_back(l);
    if (l == from) in = true;
  }
  return out;
}

class ApplyDiffs : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyDiffs, RunsTheCommandWhenDiffsLie) {
  const ApplyCase& c = GetParam();
  Node node;
  node.write_ctl(two_groups(node) + expand(c.extra, node));
  for (const std::string& name : c.nl) write_file(node.nl() + name, sample_text(";A " + name, 2));

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;

  EXPECT_EQ(exists(node.root() + "/applied.mark"), c.ran);
  std::vector<std::string> expected;
  for (const std::string& l : c.log) expected.push_back(expand(l, node));
  expect_lines(between(node.log_messages(), "Checking for DIFFS to be applied",
                       "Checking for new lists to archive"),
               expected);
  expected.clear();
  for (const std::string& l : c.shown) expected.push_back(expand(l, node));
  expect_lines(between(echo_lines(r.out), "Checking for DIFFS to be applied",
                       "Checking for new lists to archive"),
               expected);
  // The capture never stays behind.
  for (const std::string& dir : {node.root(), node.nl(), node.dl()}) {
    std::vector<std::string> names = list_dir(dir);
    EXPECT_EQ(std::find(names.begin(), names.end(), "debugtmp.$$$"), names.end()) << dir;
  }
}

const std::string kMark = "APPLYCOMMAND touch @ROOT@/applied.mark\n";
// What a run with APPLYDIFF and no APPLYCOMMAND logs and shows.
const std::vector<std::string> kNoCommand = {
    "1 diffs found. Executing ",
    "Diff command not run: @ROOT@/vek.ctl(23): APPLYDIFF is on but there is no APPLYCOMMAND: "
    "diffs are unpacked and never applied"};

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyDiffs,
    testing::Values(
        ApplyCase{"one_name_two_files",
                  kMark,
                  {"NODEDIFF.123", "NODEDIFF.130", "NODELIST.116"},
                  true,
                  {"1 diffs found. Executing touch @ROOT@/applied.mark"},
                  {"1 diffs found. Executing touch @ROOT@/applied.mark"}},
        ApplyCase{"two_names",
                  kMark,
                  {"NODEDIFF.123", "OTHERDIF.BAK"},
                  true,
                  {"2 diffs found. Executing touch @ROOT@/applied.mark"},
                  {"2 diffs found. Executing touch @ROOT@/applied.mark"}},
        ApplyCase{"no_diffs", kMark, {"NODELIST.116"}, false, {"No DIFFS found to apply"}, {}},
        ApplyCase{"no_diffs_terse", kMark + "LOGMODE TERSE\n", {"NODELIST.116"}, false, {}, {}},
        // No command: the diffs would wait for ever; a failure, named.
        ApplyCase{
            "empty_command_runs_nothing", "", {"NODEDIFF.123"}, false, kNoCommand, kNoCommand, 2},
        ApplyCase{"second_command_not_used",
                  "APPLYCOMMAND2 touch @ROOT@/applied.mark\n",
                  {"NODEDIFF.123"},
                  false,
                  kNoCommand,
                  kNoCommand,
                  2},
        // DEBUG: the command line, then both its output streams copied
        // under the header, each line marked " | " after the stamp.
        ApplyCase{
            "debug_capture",
            "LOGMODE DEBUG\nAPPLYCOMMAND sh -c 'echo merged NODEDIFF; echo oops >&2; ls @ROOT@'\n",
            {"NODEDIFF.123"},
            false,
            {"1 diffs found. Executing sh -c 'echo merged NODEDIFF; echo oops >&2; ls @ROOT@'",
             "sh -c 'echo merged NODEDIFF; echo oops >&2; ls @ROOT@'",
             "Shell Command result:", " | merged NODEDIFF", " | oops", " | files", " | in",
             " | magic", " | nl", " | vek.ctl", " | vek.log"},
            {"1 diffs found. Executing sh -c 'echo merged NODEDIFF; echo oops >&2; ls @ROOT@'"}},
        // Every command of a compound line writes into the capture.
        ApplyCase{"compound_line_captured_whole",
                  "LOGMODE DEBUG\nAPPLYCOMMAND echo first; echo second\n",
                  {"NODEDIFF.123"},
                  false,
                  {"1 diffs found. Executing echo first; echo second", "echo first; echo second",
                   "Shell Command result:", " | first", " | second"},
                  {"1 diffs found. Executing echo first; echo second"}},
        // A failed diff command is heard in every mode: the failure with its
        // exit status, then what it said, in the log and on the console.
        ApplyCase{"failed_command_heard",
                  "APPLYCOMMAND sh -c 'echo NODEDIFF.123 does not fit >&2; exit 3'\n",
                  {"NODEDIFF.123"},
                  false,
                  {"1 diffs found. Executing sh -c 'echo NODEDIFF.123 does not fit >&2; exit 3'",
                   "Diff command failed with exit code 3: sh -c 'echo NODEDIFF.123 does not fit "
                   ">&2; exit 3'",
                   "Shell Command result:", " | NODEDIFF.123 does not fit"},
                  {"1 diffs found. Executing sh -c 'echo NODEDIFF.123 does not fit >&2; exit 3'",
                   "Diff command failed with exit code 3: sh -c 'echo NODEDIFF.123 does not fit "
                   ">&2; exit 3'",
                   "NODEDIFF.123 does not fit"},
                  2},
        ApplyCase{"missing_program_is_127",
                  "LOGMODE TERSE\nAPPLYCOMMAND no-such-applier NODELIST\n",
                  {"NODEDIFF.123"},
                  false,
                  {},
                  {"1 diffs found. Executing no-such-applier NODELIST",
                   "Diff command not run: @ROOT@/vek.ctl(26): APPLYCOMMAND: no-such-applier is not "
                   "found on the PATH"},
                  2}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.label); });

// The capture is a file of the run's private directory, never a name beside
// the log or in the directory VEK runs in: links planted there redirect
// nothing.
TEST(ApplyDiffsCapture, InTheRunsPrivateDirectory) {
  Node node;
  make_dir(node.root() + "/logs");
  for (const std::string dir : {"/logs/", "/"})
    ASSERT_EQ(
        symlink((node.root() + "/planted").c_str(), (node.root() + dir + "debugtmp.$$$").c_str()),
        0);
  node.write_ctl(two_groups(node) + "LOGMODE DEBUG\nLOGFILE " + node.root() +
                 "/logs/vek.log\nAPPLYCOMMAND readlink /proc/self/fd/1\n");
  write_file(node.nl() + "NODEDIFF.123", sample_text(";A diff", 2));

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> messages;
  for (const std::string& l : dos_lines(read_file(node.root() + "/logs/vek.log")))
    messages.push_back(l.size() >= 16 ? l.substr(16) : l);
  std::vector<std::string> seen =
      between(messages, "Shell Command result:", "Checking for new lists to archive");
  ASSERT_EQ(seen.size(), 1u);
  const std::string capture = seen[0].substr(1);
  EXPECT_EQ(capture.rfind(node.root(), 0), std::string::npos) << capture;
  ASSERT_GT(capture.size(), 13u);
  EXPECT_EQ(capture.substr(capture.size() - 13), "/debugtmp.$$$");
  // The private directory goes with the run.
  EXPECT_FALSE(exists(capture.substr(0, capture.size() - 13)));
  EXPECT_FALSE(exists(node.root() + "/planted"));
}

}  // namespace
}  // namespace vek::test
