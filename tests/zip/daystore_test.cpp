// The view command's answers kept across runs (.vek-days in the active
// directory): once a node's archives are known, a run with nothing new starts
// no outside program; the store is only a cache, ignored and replaced when it
// is missing, cut short, stale, malformed, a link, or not the run's user's
// own file of mode 0600; an answer about a file changed just before the run
// wrote the store is not kept; --dry-run and --status never write it.
// Outside programs are counted by a wrapper that every command runs through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Past the two seconds within which a change may share its time stamp with
// a later one.
void outlast_racy_window() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// As the store spells names.
std::string hex_of(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

class DayStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // On the PATH of the runs: the command strings have room for 39 characters.
    make_dir(node_.root() + "/bin");
    const std::string wrapper = node_.root() + "/bin/counted";
    write_file(wrapper, "#!/bin/sh\necho \"$*\" >> " + starts_path() + "\nexec \"$@\"\n");
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    std::string ctl = Node::base_config(node_);
    for (const char* line :
         {"ZIP zip -j", "UNZIP unzip -o -j", "ZIPVIEW unzip -Z1", "ARC arc aw", "UNARC arc xwo",
          "ARCVIEW arc ln", "LZH vek-lzh-pack", "UNLZH lhasa xfi", "LZHVIEW lhasa l"}) {
      std::string l = line;
      std::string::size_type sp = l.find(' ');
      ctl += l.substr(0, sp) + " counted" + l.substr(sp) + "\n";
    }
    node_.write_ctl(ctl + "UPDATE_FILELIST\n");
    // A node with its list of the run's day and that list's archive, and an
    // older archive beside it whose name's digits could stand for a day to
    // come (360): every run must learn that it holds an old one.
    const Day today{Node::kRunDate[0], Node::kRunDate[1], Node::kRunDate[2], 354};
    const Day older{2026, 9, 17, 260};
    const std::string scratch = node_.root() + "/src";
    make_dir(scratch);
    write_file(node_.nl() + "NODELIST.354", generated("list", today, scratch));
    pack(node_.dl() + "NODELIST.Z54", "NODELIST.354", read_file(node_.nl() + "NODELIST.354"), today,
         scratch);
    pack(node_.dl() + "NODELIST.Z60", "NODELIST.260", generated("list", older, scratch), older,
         scratch);
    write_file(node_.dl() + "FILES.BBS",
               "NODELIST.Z54 Nodelist for day 354\r\n"
               "NODELIST.Z60 Nodelist for day 260\r\n");
  }

  std::string starts_path() const { return node_.root() + "/starts"; }
  std::string store() const { return node_.nl() + ".vek-days"; }

  // The outside programs one run started.
  std::vector<std::string> run_counted(const std::vector<std::string>& args = {}) {
    std::remove(starts_path().c_str());
    const char* path = std::getenv("PATH");
    RunResult r = node_.run_on_with_env(
        Node::kRunDate[0], Node::kRunDate[1], Node::kRunDate[2],
        {{"PATH", node_.root() + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")}}, args);
    if (args.empty() || args[0] != "--status") {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    last_out_ = r.out;
    return dos_lines(read_file(starts_path()));
  }

  // A run that learns the node's days and keeps them.
  void learn() {
    run_counted();
    outlast_racy_window();
    EXPECT_FALSE(run_counted().empty()) << "the days were not asked";
    ASSERT_TRUE(is_own_store()) << "no store was written";
  }

  bool is_own_store() const {
    struct stat st;
    return ::lstat(store().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0600;
  }

  Node node_;
  std::string last_out_;
};

TEST_F(DayStore, SteadyRunStartsNoOutsideProgram) {
  learn();
  struct stat before, after;
  ASSERT_EQ(::stat(store().c_str(), &before), 0);
  EXPECT_EQ(run_counted(), std::vector<std::string>{});
  EXPECT_EQ(run_counted(), std::vector<std::string>{});
  // Nothing new was learned: the store is not rewritten.
  ASSERT_EQ(::stat(store().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(node_.dl() + "FILES.BBS"),
            "NODELIST.Z54 Nodelist for day 354\r\n"
            "NODELIST.Z60 Nodelist for day 260\r\n");
  // The confidence test runs its archivers in every run, and its own
  // archives leave the store as it was.
  std::string ctl = read_file(node_.ctl());
  ctl.erase(ctl.find("SKIPTEST\r\n"), 10);
  write_file(node_.ctl(), ctl);
  EXPECT_FALSE(run_counted().empty());
  ASSERT_EQ(::stat(store().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// Each store that must not be trusted: the run asks the view command again
// and leaves a store of its own that the next run uses.
TEST_F(DayStore, UntrustedStoreIsIgnoredAndReplaced) {
  learn();
  const std::string good = read_file(store());
  const std::string other = node_.root() + "/elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool needs_root;
  };
  auto replace_with = [&](const std::string& bytes) {
    std::remove(store().c_str());
    write_file(store(), bytes);
    ::chmod(store().c_str(), 0600);
  };
  auto flip_days = [&] {
    // Well formed, and about other files: the day 354 claimed for an
    // identity that is not the archive's.
    std::string forged = good;
    for (std::string::size_type at = forged.find("\nD "); at != std::string::npos;
         at = forged.find("\nD ", at + 1))
      forged[at + 3] = forged[at + 3] == '9' ? '1' : '9';
    replace_with(forged);
  };
  const std::vector<Case> cases = {
      {"missing", [&] { std::remove(store().c_str()); }, false},
      {"cut short", [&] { replace_with(good.substr(0, good.size() / 2)); }, false},
      {"last line cut", [&] { replace_with(good.substr(0, good.size() - 1)); }, false},
      {"garbage", [&] { replace_with(std::string(5000, '\xff') + "\n"); }, false},
      {"a count that lies", [&] { replace_with(good + "D 1 2 3 4 5 0 7 - - 2f - \nend 9\n"); },
       false},
      {"an answer that is no day",
       [&] {
         std::string bad = good;
         std::string::size_type at = bad.find(" 260 ");
         EXPECT_NE(at, std::string::npos) << bad;
         if (at != std::string::npos) bad.replace(at, 5, " 999 ");
         replace_with(bad);
       },
       false},
      {"stale identities", flip_days, false},
      {"mode 0644", [&] { ::chmod(store().c_str(), 0644); }, false},
      {"a link to a whole store",
       [&] {
         write_file(other, good);
         ::chmod(other.c_str(), 0600);
         std::remove(store().c_str());
         ASSERT_EQ(::symlink(other.c_str(), store().c_str()), 0);
       },
       false},
      {"another user's", [&] { ASSERT_EQ(::chown(store().c_str(), 65534, 65534), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    c.make();
    EXPECT_FALSE(run_counted().empty()) << "an untrusted store was used";
    EXPECT_TRUE(is_own_store()) << "the store was not replaced";
    EXPECT_EQ(run_counted(), std::vector<std::string>{}) << "the replaced store was not used";
  }
  // The link's target was never written through.
  EXPECT_EQ(read_file(other), good);
}

// An archive that changed: its new answer is asked, and kept only once the
// change is older than the file system's clock can tell apart.
TEST_F(DayStore, ChangedArchiveIsAskedAgainAndKeptOnlyOnceSettled) {
  learn();
  const std::string archive = node_.dl() + "NODELIST.Z60";
  const std::string bytes = read_file(archive);
  std::remove(archive.c_str());
  write_file(archive, bytes);
  EXPECT_FALSE(run_counted().empty()) << "a changed archive's answer was taken from the store";
  EXPECT_FALSE(run_counted().empty()) << "an answer about a file changed just now was kept";
  outlast_racy_window();
  EXPECT_FALSE(run_counted().empty());
  EXPECT_EQ(run_counted(), std::vector<std::string>{});
  // An archive that is gone takes its answer with it.
  std::remove(archive.c_str());
  run_counted();
  EXPECT_EQ(read_file(store()).find(hex_of("NODELIST.Z60")), std::string::npos);
}

// A view command that fails (here: not installed) may answer otherwise once
// it is mended: its answer is never kept.
TEST_F(DayStore, FailedViewCommandKeepsNoAnswer) {
  std::string ctl = read_file(node_.ctl());
  const std::string view = "ZIPVIEW counted unzip -Z1";
  ctl.replace(ctl.find(view), view.size(), "ZIPVIEW counted no-such-viewer");
  write_file(node_.ctl(), ctl);
  run_counted();
  outlast_racy_window();
  EXPECT_FALSE(run_counted().empty());
  EXPECT_FALSE(run_counted().empty()) << "a failed view command's answer was kept";
}

// The modes that change nothing read the store and never write it, and the
// dry run's report does not name it.
TEST_F(DayStore, DryRunAndStatusNeverWriteIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{"--status"}}) {
    SCOPED_TRACE(args[0]);
    run_counted(args);
    EXPECT_FALSE(is_own_store()) << "the store was written";
  }
  learn();
  struct stat before, after;
  ASSERT_EQ(::stat(store().c_str(), &before), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{"--status"}}) {
    SCOPED_TRACE(args[0]);
    // The dry run asks only what the real run would have asked.
    std::vector<std::string> started = run_counted(args);
    if (args[0] == "--dry-run") {
      EXPECT_EQ(started, std::vector<std::string>{});
    }
    EXPECT_EQ(last_out_.find(".vek-days"), std::string::npos) << last_out_;
  }
  ASSERT_EQ(::stat(store().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace vek::test
