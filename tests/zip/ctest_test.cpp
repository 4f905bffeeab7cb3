// The archiver confidence test, in process and end to end with the real
// archivers: all three sets pass and leave nothing behind; an empty set, a
// view command without extensions or an unpacker that puts the file
// elsewhere fail their mode and stop the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "dos/path.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::Node;
using test::ZipSetting;

const std::string kFailedL = "ARCHIVE CONFIDENCE TEST FAILED!!!!  MODE=L";
const std::string kDebugHint = "  For more information change LOGMODE to DEBUG and try again";

// The working configuration with the test switched on; `drop` removes
// control lines that begin with one of the given keywords.
std::string config_without(const Node& node, const std::vector<std::string>& drop) {
  std::string out;
  std::string base = Node::base_config(node);
  std::string::size_type start = 0;
  while (start < base.size()) {
    std::string::size_type end = base.find('\n', start);
    std::string line = base.substr(start, end - start);
    start = end + 1;
    if (line == "SKIPTEST") continue;
    std::string keyword = line.substr(0, line.find(' '));
    if (std::find(drop.begin(), drop.end(), keyword) != drop.end()) continue;
    out += line + "\n";
  }
  return out;
}

TEST(ConfidenceTest, PassesWithTheDebianSetsAndRestoresArcpref) {
  ZipSetting setting;
  cinf->arcpref = "a";
  EXPECT_EQ(confidence_test(), 1);
  EXPECT_EQ(cinf->arcpref, "a");
  EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{});
  EXPECT_EQ(dos::current_dir() + "/", setting.node.dl());
  test::expect_lines(setting.node.log_messages(), {});
}

// The test works in a scratch directory of the run's own: the sysop's files
// of the test's names in the download directory are never made, changed or
// deleted, and a download directory that is missing is not made either.
TEST(ConfidenceTest, NeverTouchesTheSysopsFiles) {
  ZipSetting setting;
  const std::string dl = setting.node.dl();
  const std::vector<std::string> names = {"TESTFILE.123", "TESTFILE.A23", "testfile.a23",
                                          "TESTFILE.Z23"};
  for (const std::string& name : names) test::write_file(dl + name, "the sysop's " + name);
  EXPECT_EQ(confidence_test(), 1);
  EXPECT_EQ(test::list_dir(dl), (std::vector<std::string>{"TESTFILE.123", "TESTFILE.A23",
                                                          "TESTFILE.Z23", "testfile.a23"}));
  for (const std::string& name : names)
    EXPECT_EQ(test::read_file(dl + name), "the sysop's " + name) << name;
  EXPECT_EQ(dos::current_dir() + "/", dl);
  test::expect_lines(setting.node.log_messages(), {});

  const std::string missing = setting.node.root() + "/missing/";
  cinf->dlpath = missing;
  EXPECT_EQ(confidence_test(), 1);
  EXPECT_FALSE(test::exists(missing));
  EXPECT_EQ(dos::current_dir() + "/", dl);
}

TEST(ConfidenceTest, UnpackerThatExtractsElsewhereFailsItsMode) {
  ZipSetting setting;
  cinf->unzip = "unzip -o -d sub";
  EXPECT_EQ(confidence_test(), 0);
  test::expect_lines(
      setting.node.log_messages(),
      {"ERROR! Unarchiving Failure", "ARCHIVE CONFIDENCE TEST FAILED!!!!  MODE=Z", kDebugHint});
  EXPECT_EQ(cinf->arcpref, "Z");
  EXPECT_FALSE(test::exists(setting.node.dl() + "TESTFILE.Z23"));
  EXPECT_FALSE(test::exists(setting.node.dl() + "TESTFILE.123"));
}

TEST(ConfidenceTestRun, PassesWithAllThreeSetsAndTheStepsRun) {
  Node node;
  node.write_ctl(config_without(node, {}) + "ARCPREF A\n");
  test::write_file(node.nl() + "NODELIST.123", test::sample_text(";A Nodelist for day 123", 5));

  test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> echo = test::echo_lines(r.out);
  ASSERT_GE(echo.size(), 2u) << r.out;
  EXPECT_EQ(echo[1], "Running Archive Confidence Test");
  for (const std::string& line : echo) {
    EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(line.find("Bad View"), std::string::npos) << line;
  }
  // The new list is archived as the configured type, not as the last mode tested.
  EXPECT_EQ(test::list_dir(node.dl()), std::vector<std::string>{"NODELIST.A23"});
  std::vector<std::string> log = node.log_messages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "VEK Firing up");
  EXPECT_EQ(log.back(), "VEK Finished!");
}

TEST(ConfidenceTestRun, EmptyLzhSetFailsModeLAndStops) {
  Node node;
  node.write_ctl(config_without(node, {"LZH", "UNLZH", "LZHVIEW"}) + "LOGMODE DEBUG\n");
  test::write_file(node.nl() + "NODELIST.123", test::sample_text(";A Nodelist for day 123", 5));

  test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 1);
  test::expect_lines(
      test::echo_lines(r.out),
      {"Running in DOS Mode", "Running Archive Confidence Test", "ERROR! Unable to Archive",
       "Bad View command", "ERROR! Unarchiving Failure", kFailedL, kDebugHint});
  EXPECT_EQ(test::list_dir(node.dl()), std::vector<std::string>{});
  std::vector<std::string> log = node.log_messages();
  for (const std::string& line : log) {
    EXPECT_NE(line.rfind("arc ", 0), 0u) << "mode A was tried: " << line;
    EXPECT_NE(line.rfind("zip ", 0), 0u) << "mode Z was tried: " << line;
  }
  // The run's last line says it stopped, for --status to read.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], kFailedL);
  EXPECT_EQ(log[log.size() - 2], kDebugHint);
  EXPECT_EQ(log.back(), "VEK stopped: the archiver confidence test failed");
}

TEST(ConfidenceTestRun, ViewCommandWithoutExtensionsFails) {
  Node node;
  std::string bin = node.root() + "/bin";
  test::make_dir(bin);
  test::write_file(bin + "/noext-view", "#!/bin/sh\nlhasa l \"$1\" | sed 's/\\.[0-9]*$//'\n");
  chmod((bin + "/noext-view").c_str(), 0755);
  node.write_ctl(config_without(node, {"LZHVIEW"}) + "LZHVIEW noext-view\n");

  const char* path = std::getenv("PATH");
  test::RunResult r = node.run_with_env(
      {{"PATH", bin + ":" + VEK_BUILD_DIR + ":" + (path ? path : "/usr/bin:/bin")}});
  EXPECT_EQ(r.exit_code, 1);
  test::expect_lines(test::echo_lines(r.out),
                     {"Running in DOS Mode", "Running Archive Confidence Test",
                      // An archive whose listing does not name the file is no archive made.
                      "ERROR! Unable to Archive", "Bad View command", "ERROR! Unarchiving Failure",
                      kFailedL, kDebugHint});
  EXPECT_EQ(test::list_dir(node.dl()), std::vector<std::string>{});
}

TEST(ConfidenceTestRun, SkiptestRunsNoArchiver) {
  Node node;
  node.write_ctl(config_without(node, {"LZH", "UNLZH", "LZHVIEW"}) + "SKIPTEST\n");
  test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  for (const std::string& line : test::echo_lines(r.out))
    EXPECT_EQ(line.find("Confidence"), std::string::npos) << line;
  EXPECT_EQ(test::list_dir(node.dl()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vek
