// End-to-end: the start-up banner reaches the controlling terminal, and only
// it; standard output keeps the console lines alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/node.h"

namespace {

struct TtyRun {
  std::string tty;  // what the terminal received
  std::string out;  // standard output and error
  int exit_code = -1;
};

// Runs build/vek with a pseudo terminal as its controlling terminal.
TtyRun run_on_tty(const std::string& cwd, const std::string& locale) {
  TtyRun result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << errno;
    return result;
  }
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // no CR LF translation: the bytes arrive as written
  tcsetattr(slave, TCSANOW, &raw);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  std::string lc_all = "LC_ALL=" + locale;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(master);
    close(out_pipe[0]);  // the slave stays open: the terminal lives until exit
    if (chdir(cwd.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(VEK_BINARY), const_cast<char*>("absent.ctl"), nullptr};
    char* envp[] = {const_cast<char*>(lc_all.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                    nullptr};
    execve(VEK_BINARY, argv, envp);
    _exit(127);
  }
  close(slave);
  close(out_pipe[1]);
  // Read the terminal until the child's side is gone (EIO) or a time limit.
  for (int rounds = 0; rounds < 300; ++rounds) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      result.tty.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0)
    result.out.append(buf, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  close(master);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Outside UTF-8 the box and the mark are ASCII: no raw CP437 byte reaches
// a terminal or a mail that is read as UTF-8.
TEST(RunBanner, GoesToTheTerminalInAsciiOutsideUtf8) {
  vek::test::TempDir dir;
  TtyRun r = run_on_tty(dir.path(), "C");
  EXPECT_EQ(r.exit_code, 1);
  std::string rule(39, '-');
  std::string title = " VEK  v1.11" + std::string(28, ' ');
  EXPECT_EQ(r.tty, "+" + rule + "+\r\n" + "|" + title + "|\r\n" + "+" + rule + "+\r\n");
  EXPECT_EQ(r.out.find(rule), std::string::npos);
  EXPECT_EQ(r.out.rfind("* Running in DOS Mode\n", 0), 0u) << r.out;
  for (char c : r.out + r.tty) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << r.out;
}

TEST(RunBanner, UsesBoxDrawingOnAUtf8Terminal) {
  vek::test::TempDir dir;
  TtyRun r = run_on_tty(dir.path(), "C.UTF-8");
  std::string rule;
  for (int i = 0; i < 39; ++i) rule += "\u2550";
  std::string title = " VEK  v1.11" + std::string(28, ' ');
  EXPECT_EQ(r.tty, "\u2554" + rule + "\u2557\r\n" + "\u2551" + title + "\u2551\r\n" + "\u255A" +
                       rule + "\u255D\r\n");
  EXPECT_EQ(r.out.rfind("\u25A0 Running in DOS Mode\n", 0), 0u) << r.out;
}

}  // namespace
