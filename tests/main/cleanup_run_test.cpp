// The active directory cleanup end to end: build/vek with CLEANUP in its
// modes and letter cases over lists, diffs and other files in the active
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/node.h"

namespace {

using vek::test::crlf;
using vek::test::Node;

struct ActiveFile {
  std::string name;
  int month, mday;  // file date in 2026
  int hour = 12;
};

struct CleanupCase {
  const char* title;
  std::string config;  // the CLEANUP line, if any
  std::vector<ActiveFile> files;
  std::vector<std::string> deleted;  // in order
};

const char kHeading[] = "Cleaning the Active directory of extra lists and all diffs";

// The log messages from the cleanup's heading up to the end of the run.
std::vector<std::string> cleanup_section(const std::vector<std::string>& messages) {
  auto begin = std::find(messages.begin(), messages.end(), kHeading);
  if (begin == messages.end()) return {"<no cleanup heading>"};
  auto end = std::find(begin, messages.end(), "VEK Finished!");
  return {begin, end};
}

void run_case(const CleanupCase& c) {
  SCOPED_TRACE(c.title);
  Node node;
  std::vector<std::string> before;
  for (const ActiveFile& f : c.files) {
    vek::test::write_file(node.nl() + f.name, vek::test::sample_text(";A " + f.name, 4));
    vek::test::set_time(node.nl() + f.name, 2026, f.month, f.mday, f.hour, 0, 0);
    before.push_back(f.name);
  }
  // Entries of plain list files: each deletion takes its own line out.
  std::string fbbs = "Our nodelists\n";
  for (const ActiveFile& f : c.files) fbbs += f.name + "  Plain file " + f.name + "\n";
  vek::test::write_file(node.dl() + "FILES.BBS", crlf(fbbs));
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\n" + c.config);

  vek::test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  std::vector<std::string> expected = {kHeading};
  for (const std::string& d : c.deleted) expected.push_back("Purging File : " + d);
  vek::test::expect_lines(cleanup_section(node.log_messages()), expected);
  // Only the deletions are shown on the console, one line each.
  std::vector<std::string> shown;
  for (const std::string& line : vek::test::echo_lines(r.out))
    if (line.rfind("Purging File : ", 0) == 0) shown.push_back(line);
  vek::test::expect_lines(shown, {expected.begin() + 1, expected.end()});

  std::vector<std::string> after;
  std::string fbbs_after = "Our nodelists\n";
  for (const std::string& name : before) {
    if (std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end()) continue;
    after.push_back(name);
    fbbs_after += name + "  Plain file " + name + "\n";
  }
  std::sort(after.begin(), after.end());
  EXPECT_EQ(vek::test::list_dir(node.nl()), after);
  EXPECT_EQ(vek::test::read_file(node.dl() + "FILES.BBS"), crlf(fbbs_after));
}

// NODELIST.116 and NODELIST.123 dated in that order, one diff, and a text
// file dated before them all.
const std::vector<ActiveFile> kActive = {{"NODEDIFF.123", 1, 23},
                                         {"NODELIST.116", 1, 16},
                                         {"NODELIST.123", 1, 23},
                                         {"NODELIST.TXT", 1, 1},
                                         {"NODEDIFF.TXT", 1, 1}};

TEST(CleanupRun, Modes) {
  const CleanupCase cases[] = {
      {"CLEANUP not set", "", kActive, {}},
      {"ALL: diffs first, then all lists but the newest",
       "CLEANUP ALL\n",
       kActive,
       {"NODEDIFF.123", "NODELIST.116"}},
      {"DIFFS", "CLEANUP DIFFS\n", kActive, {"NODEDIFF.123"}},
      {"LISTS", "CLEANUP LISTS\n", kActive, {"NODELIST.116"}},
      {"NONE", "CLEANUP NONE\n", kActive, {}},
      {"an unknown word", "CLEANUP OLD\n", kActive, {}},
  };
  for (const CleanupCase& c : cases) run_case(c);
}

TEST(CleanupRun, ModesInAnyLetterCase) {
  const CleanupCase cases[] = {
      {"all", "CLEANUP all\n", kActive, {"NODEDIFF.123", "NODELIST.116"}},
      {"diffs", "CLEANUP diffs\n", kActive, {"NODEDIFF.123"}},
      {"Lists", "CLEANUP Lists\n", kActive, {"NODELIST.116"}},
  };
  for (const CleanupCase& c : cases) run_case(c);
}

}  // namespace
