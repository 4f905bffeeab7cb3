// A console reader that goes away does not cut a run short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/node.h"

namespace vek {
namespace {

using test::Node;

TEST(ClosedStdout, RunCompletesAndExitsZero) {
  Node node;
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads: every write to stdout meets a broken pipe
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    if (chdir(node.root().c_str()) != 0) _exit(126);
    execl(VEK_BINARY, VEK_BINARY, node.ctl().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(node.log_messages().back(), "VEK Finished!");
}

}  // namespace
}  // namespace vek
