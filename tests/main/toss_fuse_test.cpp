// Inbound seen through FUSE (bindfs over the mailer's spool): a lease there
// does not see the mailer, who writes the spool itself. A file the mailer is
// still writing, slowly, is left for the next run, which tosses it whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/node.h"

namespace vek {
namespace {

using test::Node;
using test::RunResult;

// A bindfs mount of `backing` at `at`, unmounted at the end.
class FuseMount {
 public:
  // bindfs stays behind as a daemon holding its output: it gets none.
  FuseMount(const std::string& backing, const std::string& at) : at_(at) {
    mounted_ =
        std::system(("bindfs '" + backing + "' '" + at + "' </dev/null >/dev/null 2>&1").c_str()) ==
        0;
  }
  ~FuseMount() {
    if (mounted_) std::system(("fusermount -u '" + at_ + "' >/dev/null 2>&1").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST(TossThroughFuse, AFileStillBeingWrittenIsLeftThenTossedWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a FUSE mount";
  if (!test::exists("/dev/fuse") || !test::exists("/usr/bin/bindfs"))
    GTEST_SKIP() << "needs /dev/fuse and bindfs (scripts/ensure-deps.sh installs it)";
  // Not under $TMPDIR: a dry run elsewhere in the suite refuses to lay its
  // overlay on a directory that holds a mount point.
  Node node("/var/tmp");
  const std::string spool = node.root() + "/spool";
  test::make_dir(spool);
  const std::string inbound = node.in().substr(0, node.in().size() - 1);
  FuseMount mount(spool, inbound);
  if (!mount.mounted()) GTEST_SKIP() << "the FUSE mount was refused";
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nLOGMODE VERBOSE\n");

  // An archive of about 17 500 bytes, written in pieces by the mailer.
  const std::string scratch = node.root() + "/src";
  test::make_dir(scratch);
  std::string list = ";A NODELIST for day 123\r\n";
  std::mt19937 numbers(123);
  for (int i = 0; i < 1500; ++i)
    list += ",", list += std::to_string(numbers() % 100000) + ",Node_" + std::to_string(numbers()) +
                         ",Somewhere,Sysop,1-" + std::to_string(numbers() % 1000) + ",9600,CM\r\n";
  test::pack(scratch + "/NODELIST.Z23", "NODELIST.123", list, scratch);
  const std::string whole = test::read_file(scratch + "/NODELIST.Z23");
  ASSERT_GT(whole.size(), 4000u);

  int half[2];
  ASSERT_EQ(pipe(half), 0);
  pid_t mailer = fork();
  ASSERT_GE(mailer, 0);
  if (mailer == 0) {
    int fd = ::open((spool + "/NODELIST.Z23").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::size_t first = whole.size() / 2;
    if (fd < 0 || ::write(fd, whole.data(), first) != static_cast<ssize_t>(first)) _exit(1);
    if (::write(half[1], "h", 1) != 1) _exit(1);
    // The rest comes slowly, as over a slow line.
    const std::size_t piece = (whole.size() - first) / 10 + 1;
    for (std::size_t at = first; at < whole.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      std::size_t n = std::min(piece, whole.size() - at);
      if (::write(fd, whole.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
    }
    _exit(::close(fd) == 0 ? 0 : 1);
  }
  ::close(half[1]);
  char c;
  ASSERT_EQ(::read(half[0], &c, 1), 1);
  ::close(half[0]);

  RunResult first = node.run();
  int status = 0;
  waitpid(mailer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_FALSE(test::exists(node.dl() + "NODELIST.Z23")) << first.out;
  EXPECT_NE(first.out.find(node.in() + "NODELIST.Z23 is still open in another program; left for "
                                       "the next run"),
            std::string::npos)
      << first.out;

  RunResult second = node.run();
  // Tossed, the list waits for a first list of its name (vek --init).
  test::expect_only_waits_for_init(node, second);
  const std::string tossed = test::read_file(node.dl() + "NODELIST.Z23");
  EXPECT_TRUE(tossed == whole) << tossed.size() << " of " << whole.size() << " bytes\n"
                               << second.out;
  EXPECT_FALSE(test::exists(spool + "/NODELIST.Z23"));
}

}  // namespace
}  // namespace vek
