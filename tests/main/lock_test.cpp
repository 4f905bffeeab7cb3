// Two runs over one node never interleave, whatever control files they read.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <list>

#include "cfg/config.h"
#include "dos/file.h"
#include "main/run.h"
#include "support/node.h"

namespace vek {
namespace {

using test::Node;

// The node's directory that comes first in device and inode order: the one
// a waiting run is told about.
std::string first_dir(const Node& node) {
  std::string best;
  struct stat bs {};
  for (std::string dir : {node.in(), node.dl(), node.nl()}) {
    dir.pop_back();
    struct stat st {};
    EXPECT_EQ(stat(dir.c_str(), &st), 0);
    if (best.empty() || st.st_dev < bs.st_dev ||
        (st.st_dev == bs.st_dev && st.st_ino < bs.st_ino)) {
      best = dir;
      bs = st;
    }
  }
  return best;
}

// A second control file over the same node, and the first one saved anew
// (a new inode) while a run works: the second run waits all the same.
TEST(RunLock, OtherControlFileAndSavedControlFileWait) {
  Node node;
  const std::string config = Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\n" +
                             "APPLYCOMMAND sleep 1\nLOGMODE VERBOSE\n";
  node.write_ctl(config);
  const std::string other = node.root() + "/other.ctl";
  test::write_file(other, test::crlf(config + "LOGFILE " + node.root() + "/other.log\n"));
  test::write_file(node.dl() + "FILES.BBS", "");
  test::write_file(node.nl() + "NODEDIFF.123", "diff");

  for (bool saved : {false, true}) {
    auto first = std::async(std::launch::async, [&] { return node.run(); });
    for (int i = 0; i < 500 && !test::exists(node.logpath()); ++i) usleep(10000);
    usleep(200000);
    if (saved) {
      // An editor's save: a new file renamed over the old one.
      test::write_file(node.ctl() + ".new", test::read_file(node.ctl()));
      ASSERT_EQ(rename((node.ctl() + ".new").c_str(), node.ctl().c_str()), 0);
    }
    test::RunResult b = saved ? node.run() : node.run({other});
    test::RunResult a = first.get();
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(test::without_named_run(b.err),
              "Another VEK run is using " + first_dir(node) + "; waiting for it to end\n")
        << "saved " << saved;
    std::remove(node.logpath().c_str());
  }
}

TEST(RunLock, TwoRunsTogetherBothCompleteAndKeepEveryEntry) {
  Node node;
  // A slow diff command holds the first run long enough for the second to wait.
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\n" +
                 "APPLYCOMMAND sleep 1\nLOGMODE VERBOSE\n");
  test::write_file(node.dl() + "FILES.BBS", "");
  test::write_file(node.nl() + "NODEDIFF.123", "diff");
  test::write_file(node.in() + "NODELIST.123", "first list\r\n");
  test::write_file(node.in() + "NODEDIFF.130", "first diff\r\n");

  auto first = std::async(std::launch::async, [&] { return node.run(); });
  // The second run's inbound file arrives while the first one works.
  auto second = std::async(std::launch::async, [&] {
    for (int i = 0; i < 200 && !test::exists(node.logpath()); ++i) usleep(10000);
    test::write_file(node.in() + "NODELIST.130", "second list\r\n");
    return node.run();
  });
  test::RunResult a = first.get(), b = second.get();
  // Each run's one failure: a tossed list waits for a first list (vek --init).
  EXPECT_EQ(a.exit_code, 2) << a.err;
  EXPECT_EQ(b.exit_code, 2) << b.err;
  EXPECT_TRUE(test::waits_for_init(node)) << a.out << b.out;
  EXPECT_EQ(test::without_named_run(a.err + b.err),
            "Another VEK run is using " + first_dir(node) + "; waiting for it to end\n");

  // The runs did not interleave: each "VEK Firing up" is followed by its own
  // "VEK Finished!" before the next run starts.
  std::vector<std::string> marks;
  for (const std::string& m : node.log_messages())
    if (m == "VEK Firing up" || m == "VEK Finished!") marks.push_back(m);
  EXPECT_EQ(marks, (std::vector<std::string>{"VEK Firing up", "VEK Finished!", "VEK Firing up",
                                             "VEK Finished!"}));
  std::vector<std::string> entries = test::dos_lines(test::read_file(node.dl() + "FILES.BBS"));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"NODEDIFF.130 Nodediff for day 130",
                                               "NODELIST.123 Nodelist for day 123",
                                               "NODELIST.130 Nodelist for day 130"}));
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

TEST(RunLock, GivesUpWithAClearMessage) {
  Node node;
  reset_config();
  cinf->inpath = node.in();
  cinf->dlpath = node.dl();
  cinf->nlpath = node.nl();
  cinf->toss = 1;
  const std::string dir = node.root() + "/nl";
  dos::RunLock held;
  ASSERT_EQ(held.acquire(dir, 0, nullptr), dos::RunLock::Result::Locked);
  testing::internal::CaptureStderr();
  std::list<dos::RunLock> second;
  EXPECT_EQ(lock_node(second, 2), 0);
  // The holder is this program, as a waiting VEK run would see another.
  const std::string who =
      " (pid " + std::to_string(getpid()) + ", user " + std::to_string(geteuid()) + ")";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, err.find('\n', err.find('\n') + 1) + 1),
            "Another VEK run is using " + dir + who + "; waiting for it to end\n" +
                "Gave up after 2 seconds waiting for the other VEK run using " + dir + who + "\n");
  EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// A stranger who may only read the node's directories holds flock on one of
// them (flock -x DIR): a run names it, pid, user and all, as no VEK run, and
// gives up saying so on the console and in the log. Each directory in turn.
TEST(RunLock, AStrangersFlockIsNamedAndLogged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the holder runs as another user";
  Node node;
  // The stranger may read the node's directories, no more.
  for (const std::string& dir : {node.root() + "/", node.in(), node.dl(), node.nl()})
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
  for (const std::string& held : {node.in(), node.dl(), node.nl()}) {
    reset_config();
    cinf->inpath = node.in();
    cinf->dlpath = node.dl();
    cinf->nlpath = node.nl();
    cinf->toss = 1;
    cinf->logfile = node.logpath();
    cinf->logmode = "VERBOSE";
    cinf->logstyle = "DBRIDGE";
    const std::string dir = held.substr(0, held.size() - 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
      // The stranger: its own user and group, then `flock -x DIR`, which
      // tells it holds the lock and keeps it until killed.
      setpgid(0, 0);
      if (setgroups(0, nullptr) != 0 || setgid(test::kStranger) != 0 ||
          setuid(test::kStranger) != 0)
        _exit(1);
      const std::string tell = "printf x >&" + std::to_string(ready[1]) + "; exec sleep 300";
      execlp("flock", "flock", "-x", dir.c_str(), "sh", "-c", tell.c_str(),
             static_cast<char*>(nullptr));
      _exit(1);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the stranger could not lock " << dir;
    ::close(ready[0]);

    testing::internal::CaptureStderr();
    std::list<dos::RunLock> locks;
    EXPECT_EQ(lock_node(locks, 1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    kill(-stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    const std::string holder =
        "pid " + std::to_string(stranger) + " (flock), user 4242, not a VEK run";
    EXPECT_EQ(err, "The lock on " + dir + " is held by " + holder + "; waiting for it to end\n" +
                       "Gave up after 1 second waiting for the lock on " + dir + ", held by " +
                       holder + "\n")
        << dir;
    EXPECT_NE(
        test::read_file(node.logpath())
            .find("Gave up after 1 second waiting for the lock on " + dir + ", held by " + holder),
        std::string::npos)
        << dir;
    EXPECT_TRUE(locks.empty());
  }
}

}  // namespace
}  // namespace vek
