// How a toss puts what it moved on disk: the file itself and the two
// directories it left and entered are synced, never the whole file system
// (which would wait for every other program's unwritten data); and a sync of
// the download directory that fails leaves the file in the inbound directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

class TossSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shim_built()) GTEST_SKIP() << "fault shim not built: " << VEK_FAULT_SHIM;
    node_.write_ctl(Node::base_config(node_) + "TOSSFILES\n");
    const std::string list = node_.root() + "/NODELIST.123";
    write_file(list, "a list of the network\r\n");
    ASSERT_TRUE(make_archive(node_.in() + "NODELIST.Z23", {list}));
    // The node's first list, so that the run has nothing to report.
    write_file(node_.nl() + "NODELIST.123", "a list of the network\r\n");
    bytes_ = read_file(node_.in() + "NODELIST.Z23");
  }

  // A run whose fsync calls (and syncfs calls) on paths holding `path` are
  // reported; the `nth` of them fails with EIO (0: none).
  RunResult run_reported(const std::string& path, int nth) {
    return node_.run_with_env(shim_env({{"VEK_FAULT_PATH", path},
                                        {"VEK_FAULT_CALL", "fsync"},
                                        {"VEK_FAULT_ERRNO", "EIO"},
                                        {"VEK_FAULT_NTH", std::to_string(nth > 0 ? nth : 1000000)},
                                        {"VEK_FAULT_EXE", "vek"},
                                        {"VEK_FAULT_REPORT", report()}}));
  }
  std::string report() const { return node_.root() + "/shim.report"; }

  Node node_;
  std::string bytes_;
};

// The path a report line names ("fsync 3 /x/y" gives "/x/y").
std::string reported_path(const std::string& line) {
  std::string::size_type a = line.find(' '), b = line.find(' ', a + 1);
  return b == std::string::npos ? "" : line.substr(b + 1);
}

TEST_F(TossSync, SyncsTheFileAndBothDirectoriesNeverTheFileSystem) {
  RunResult r = run_reported(node_.root(), 0);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(node_.dl() + "NODELIST.Z23"), bytes_);
  expect_lines(list_dir(node_.in()), {});

  bool file = false, entered = false, left = false;
  for (const std::string& line : read_report(report()).lines) {
    EXPECT_NE(line.rfind("syncfs ", 0), 0u) << "the whole file system was synced: " << line;
    const std::string path = reported_path(line);
    file = file || path == node_.in() + "NODELIST.Z23";
    entered = entered || path == node_.root() + "/files";
    left = left || path == node_.root() + "/in";
  }
  EXPECT_TRUE(file) << "the moved file was not synced";
  EXPECT_TRUE(entered) << "the download directory was not synced";
  EXPECT_TRUE(left) << "the inbound directory was not synced";
}

// The file's new name may not be on disk: its old name stays, and the next
// run moves it.
TEST_F(TossSync, FailedSyncOfTheDownloadDirectoryKeepsTheSource) {
  RunResult r = run_reported(node_.root() + "/files", 1);
  ASSERT_EQ(read_report(report()).injected(), 1) << "the fault never fired";
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_EQ(read_file(node_.in() + "NODELIST.Z23"), bytes_);
  bool told = false;
  for (const std::string& m : node_.log_messages())
    told = told || m == "Cannot write " + node_.dl();
  EXPECT_TRUE(told) << r.out;

  r = node_.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_lines(list_dir(node_.in()), {});
  EXPECT_EQ(read_file(node_.dl() + "NODELIST.Z23"), bytes_);
}

// With FILES.BBS upkeep the download directory is synced once FILES.BBS is
// rewritten there. A failed sync of the new FILES.BBS (the first sync in the
// download directory), or of the directory before the sources go (the
// third; the second, after FILES.BBS's rename, is not relied on), leaves
// the file in the inbound directory, and the next run tosses it with one
// entry.
TEST_F(TossSync, FailedSyncWithFilesBbsKeepsTheSourceAndOneEntry) {
  for (int nth : {1, 3}) {
    SCOPED_TRACE("sync " + std::to_string(nth));
    Node node;
    node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\n");
    write_file(node.dl() + "FILES.BBS", "");
    write_file(node.nl() + "NODELIST.123", "a list of the network\r\n");
    write_file(node.in() + "NODELIST.Z23", bytes_);
    RunResult r = node.run_with_env(shim_env({{"VEK_FAULT_PATH", node.root() + "/files"},
                                              {"VEK_FAULT_CALL", "fsync"},
                                              {"VEK_FAULT_ERRNO", "EIO"},
                                              {"VEK_FAULT_NTH", std::to_string(nth)},
                                              {"VEK_FAULT_EXE", "vek"},
                                              {"VEK_FAULT_REPORT", node.root() + "/shim.report"}}));
    ASSERT_EQ(read_report(node.root() + "/shim.report").injected(), 1) << "the fault never fired";
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), bytes_);

    r = node.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_lines(list_dir(node.in()), {});
    EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), bytes_);
    int entries = 0;
    for (const std::string& l : dos_lines(read_file(node.dl() + "FILES.BBS")))
      if (l.rfind("NODELIST.Z23 ", 0) == 0) ++entries;
    EXPECT_EQ(entries, 1);
  }
}

}  // namespace
}  // namespace vek::test
