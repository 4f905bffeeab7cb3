// The lock where a file system refuses flock on a directory (ENOLCK,
// injected by the shim): the run locks `.vek.lock` of its own; a stranger's
// lock file, a FIFO or a link in its place stops the run (exit 1), named;
// a lock that could not be taken never counts as held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

struct LockCase {
  const char* label;
  const char* planted;  // what the stranger put at files/.vek.lock: "", fifo, file, link, case
  int exit_code;
  const char* told;  // in the run's standard error and log
};

const LockCase kCases[] = {
    {"nothing_planted", "", 0, ""},
    {"other_letter_case", "case", 0, ""},
    {"fifo", "fifo", 1, ".vek.lock is not a regular file (owned by user 4242)"},
    {"strangers_file", "file", 1,
     ".vek.lock is owned by user 4242, not by root, this run's user or the directory's owner"},
    {"link", "link", 1, ".vek.lock is not a regular file (owned by user 4242)"},
};

class LockFile : public testing::TestWithParam<LockCase> {};

TEST_P(LockFile, UsedOnlyWhenItIsVeksOwn) {
  const LockCase& c = GetParam();
  if (!shim_built()) GTEST_SKIP() << "fault shim not built";
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the planted files are another user's";
  Node node;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\n");
  write_file(node.in() + "NODELIST.123", "list\r\n");
  const std::string files = node.root() + "/files";
  ASSERT_EQ(chmod(files.c_str(), 0777), 0);
  const std::string lock = files + "/.vek.lock";
  const std::string planted = c.planted;
  const std::string secret = node.root() + "/secret";
  write_file(secret, "root only\n");
  std::string at = lock;
  if (planted == "fifo") {
    ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
  }
  if (planted == "file") {
    write_file(lock, "");
  }
  if (planted == "link") {
    ASSERT_EQ(symlink(secret.c_str(), lock.c_str()), 0);
  }
  if (planted == "case") {
    at = files + "/.VEK.LOCK";
    write_file(at, "");
  }
  if (!planted.empty()) {
    ASSERT_EQ(lchown(at.c_str(), kStranger, kStranger), 0);
  }

  RunResult r = node.run_with_env(shim_env({{"VEK_FLOCK_DIRS", "ENOLCK"}}));
  const std::string told = c.told;
  // A run that goes on tosses the list, which then waits for a first list
  // of its name (vek --init): its one failure.
  if (c.exit_code == 0)
    expect_only_waits_for_init(node, r);
  else
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  if (told.empty()) {
    // Its own lock file, and the run's work done.
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(exists(node.dl() + "NODELIST.123"));
    if (planted == "case") {
      EXPECT_EQ(read_file(at), "");
    }
  } else {
    EXPECT_NE(r.err.find("Cannot lock " + files + " against another run: " + files + "/" + told),
              std::string::npos)
        << r.err;
    EXPECT_NE(read_file(node.logpath()).find(files + "/" + told), std::string::npos);
    // Nothing was done without the lock.
    EXPECT_TRUE(exists(node.in() + "NODELIST.123"));
    EXPECT_FALSE(exists(node.dl() + "NODELIST.123"));
  }
  EXPECT_EQ(read_file(secret), "root only\n");
}

INSTANTIATE_TEST_SUITE_P(Planted, LockFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LockCase>& p) { return p.param.label; });

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

// Where no directory can be locked, two runs over one node still never work
// at once: the second waits for the first on the lock files.
TEST(LockFile, TwoRunsNeverWorkTogether) {
  if (!shim_built()) GTEST_SKIP() << "fault shim not built";
  Node node;
  // A slow diff command holds the first run long enough for the second.
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nAPPLYDIFF\nAPPLYCOMMAND sleep 1\n");
  write_file(node.nl() + "NODEDIFF.123", "diff");
  const auto env = shim_env({{"VEK_FLOCK_DIRS", "ENOLCK"}});
  auto first = std::async(std::launch::async, [&] { return node.run_with_env(env); });
  for (int i = 0; i < 500 && !exists(node.logpath()); ++i) usleep(10000);
  RunResult b = node.run_with_env(env);
  RunResult a = first.get();
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_NE(b.err.find("Another VEK run is using "), std::string::npos) << b.err;
  std::vector<std::string> marks;
  for (const std::string& m : node.log_messages())
    if (m == "VEK Firing up" || m == "VEK Finished!") marks.push_back(m);
  EXPECT_EQ(marks, (std::vector<std::string>{"VEK Firing up", "VEK Finished!", "VEK Firing up",
                                             "VEK Finished!"}));
}

}  // namespace
}  // namespace vek::test
