// Nothing of a run outlives it: a run killed (SIGTERM, SIGKILL) while an
// unpacker, a packer (vek-lzh-pack's Java) or a diff command run through sh
// works leaves no process of its own behind, however the program spread
// (a child in the background, one in a session of its own); the next run
// removes its scratch directories and loses nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

// The processes whose environment holds `mark` (every process a run starts
// inherits the HOME the tests give it: the node's root), but this one.
std::vector<pid_t> processes_with(const std::string& mark) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
    std::string environ = read_file("/proc/" + std::string(e->d_name) + "/environ");
    std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
    // A zombie waiting for its parent runs nothing any more.
    std::string::size_type close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    for (std::string::size_type at = 0; at < environ.size();) {
      std::string::size_type stop = environ.find('\0', at);
      if (stop == std::string::npos) stop = environ.size();
      if (environ.compare(at, stop - at, mark) == 0) found.push_back(static_cast<pid_t>(pid));
      at = stop + 1;
    }
  }
  closedir(d);
  return found;
}

// The first process of `mark` whose command name is `comm`, waited for up to
// `seconds`; 0 when none came.
pid_t wait_for(const std::string& mark, const std::string& comm, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    for (pid_t pid : processes_with(mark)) {
      std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
      if (name.substr(0, name.find('\n')) == comm) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Waits up to `seconds` for every process of `mark` to be gone; what is
// left then.
std::vector<pid_t> left_after(const std::string& mark, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<pid_t> left = processes_with(mark);
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = processes_with(mark);
  }
  return left;
}

std::string describe(const std::vector<pid_t>& pids) {
  std::string out;
  for (pid_t pid : pids) {
    std::string cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    out += std::to_string(pid) + ": " + cmd + "\n";
  }
  return out;
}

// Names below `dir` that are VEK's scratch directories.
std::vector<std::string> scratch_left(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : list_dir(dir))
    if (name.rfind(".vek-", 0) == 0) out.push_back(name);
  return out;
}

struct KillPoint {
  const char* label;
  const char* step;  // unpack, pack or diff
  int signal;
};

const KillPoint kPoints[] = {
    {"unpack_SIGTERM", "unpack", SIGTERM}, {"unpack_SIGKILL", "unpack", SIGKILL},
    {"pack_SIGTERM", "pack", SIGTERM},     {"pack_SIGKILL", "pack", SIGKILL},
    {"diff_SIGTERM", "diff", SIGTERM},     {"diff_SIGKILL", "diff", SIGKILL},
};

class KillPoints : public testing::TestWithParam<KillPoint> {};

TEST_P(KillPoints, NoProcessOfTheRunSurvivesAndTheNextRunCleansUp) {
  const KillPoint& k = GetParam();
  const std::string step = k.step;
  if (step == "pack" && !exists("/usr/bin/jlha")) GTEST_SKIP() << "needs jlha (Java)";
  Node node;
  const std::string mark = "HOME=" + node.root();
  const std::string bin = node.root() + "/bin/";
  make_dir(bin);
  // A program that spreads: a child in the background and one that leaves
  // its process group for a session of its own, then waits.
  const std::string spread = "#!/bin/sh\nsleep 300 &\nsetsid sleep 300 &\nexec sleep 300\n";
  write_file(bin + "slow-unzip", spread);
  ASSERT_EQ(chmod((bin + "slow-unzip").c_str(), 0755), 0);

  const std::string base = Node::base_config(node);
  std::string config = base;
  const std::string list = sample_text(";A NODELIST for day 123", 20);
  const std::string scratch = node.root() + "/src";
  make_dir(scratch);
  if (step == "unpack") {
    write_file(node.nl() + "NODELIST.116", sample_text(";A NODELIST for day 116", 20));
    pack(node.dl() + "NODELIST.Z23", "NODELIST.123", list, scratch);
    config += "UNZIP " + bin + "slow-unzip\n";
  } else if (step == "pack") {
    write_file(node.nl() + "NODELIST.123", list);
    config += "ARCPREF L\n";
  } else {
    write_file(node.nl() + "NODELIST.123", list);
    write_file(node.nl() + "NODEDIFF.130", "diff\r\n");
    config += "APPLYDIFF\nAPPLYCOMMAND sleep 300 & setsid sleep 300 & sleep 300\n";
  }
  node.write_ctl(config);

  auto run = std::async(std::launch::async, [&] { return node.run(); });
  // The moment to kill: the program is at work (Java caught as it starts,
  // and held, so that it is still there).
  const std::string comm = step == "pack" ? "java" : "sleep";
  pid_t program = wait_for(mark, comm, 60);
  ASSERT_NE(program, 0) << k.label << ": the program was never seen";
  if (step == "pack") kill(program, SIGSTOP);
  pid_t vek = wait_for(mark, "vek-at", 5);
  ASSERT_NE(vek, 0) << k.label;
  ASSERT_EQ(kill(vek, k.signal), 0);
  RunResult killed = run.get();
  EXPECT_NE(killed.exit_code, 0) << k.label;

  std::vector<pid_t> left = left_after(mark, 20);
  EXPECT_TRUE(left.empty()) << k.label << " left running:\n" << describe(left);
  for (pid_t pid : left) kill(pid, SIGKILL);

  // The next run, with the usual programs, finds the node as it was and
  // does the work; no scratch directory of the killed run is left.
  node.write_ctl(step == "diff" ? base : base + (step == "pack" ? "ARCPREF L\n" : ""));
  RunResult next = node.run();
  EXPECT_EQ(next.exit_code, 0) << k.label << "\n" << next.out << next.err;
  EXPECT_EQ(scratch_left(node.dl()), std::vector<std::string>{}) << k.label;
  EXPECT_EQ(scratch_left(node.nl()), std::vector<std::string>{}) << k.label;
  EXPECT_EQ(read_file(node.nl() + "NODELIST.123"), list) << k.label;
  if (step == "pack") {
    EXPECT_TRUE(exists(node.dl() + "NODELIST.L23")) << k.label;
  }
  if (step == "unpack") {
    EXPECT_TRUE(exists(node.dl() + "NODELIST.Z23")) << k.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, KillPoints, testing::ValuesIn(kPoints),
                         [](const testing::TestParamInfo<KillPoint>& p) { return p.param.label; });

}  // namespace
}  // namespace vek::test
