// A stranger (another user, of the mailer's group) who may write the
// inbound directory and the files area, with and without the sticky bit:
// case variants and pre-made directories and links at every name VEK makes
// for its work, claim names made in advance, and a racer that exchanges
// its own directory with any of VEK's it sees appear (inotify and a loop
// on renameat2). Nothing outside the node is written, nothing the node did
// not receive is published, no received file is lost, and the run reports
// what it refused.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

constexpr const char* kVictim = "victim: written by nobody\n";
constexpr const char* kSecret = "root's secret\n";

struct Move {
  const char* label;
  // Names the stranger makes before the run, relative to the node's root:
  // a trailing '/' makes a directory, "name -> target" a link to the
  // target (a name of the node's root), anything else an empty file.
  std::vector<std::string> planted;
  bool racer;  // a racer runs beside the run
  // What the stranger made stays the stranger's (a link at a work file's
  // exact name is removed as stale, never written through).
  bool kept;
  // A line the run's log must hold ("" for none), with the in() path in
  // front.
  std::string logged;
};

const Move kMoves[] = {
    {"scratch_case_variants",
     {"files/.VEK-UNPACK.$$$/", "files/.Vek-Unpack.$$$/",
      "files/.Vek-Unpack.$$$/NODELIST.123 -> victim", "files/.VEK-PACK.$$$/",
      "files/.Vek-Pack.$$$/", "files/.Vek-Pack.$$$/NODELIST.123 -> secret",
      "files/.vek-unpack.$$$/", "files/.vek-unpack.$$$/NODELIST.123 -> victim",
      "files/.vek-pack.$$$/", "files/.vek-pack.$$$/NODELIST.123 -> secret"},
     false,
     true,
     ""},
    {"scratch_of_vek_form",
     {"files/.vek-unpack.AAAAAA.$$$/", "files/.vek-unpack.AAAAAA.$$$/NODELIST.123 -> victim",
      "files/.vek-pack.AAAAAA.$$$/", "files/.vek-pack.AAAAAA.$$$/NODELIST.123 -> secret"},
     false,
     true,
     ""},
    {"work_file_links",
     {"files/.NODELIST.A23.vek$$$ -> victim", "files/.NODELIST.Z23.vek$$$ -> victim",
      "files/WORKFILE.$$$ -> victim", "files/workfile.$$$ -> victim", "files/.VEK.LOCK -> victim"},
     false,
     false,
     ""},
    {"claim_in_other_case",
     {"in/.NODELIST.A23.CLAIM$$$", "in/.nodelist.a23.claim$$$"},
     false,
     true,
     ""},
    {"claim_made_in_advance",
     {"in/.NODELIST.A23.claim$$$"},
     false,
     true,
     "Cannot claim @NODELIST.A23 as .NODELIST.A23.claim$$$; left for the next run"},
    {"racer", {}, true, true, ""},
};

// The stranger's identity, for what it makes and what it runs.
void become_stranger() {
  if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(1);
}

void plant(const std::string& root, const std::string& entry) {
  std::string::size_type arrow = entry.find(" -> ");
  std::string name = arrow == std::string::npos ? entry : entry.substr(0, arrow);
  std::string path = root + "/" + name;
  if (arrow != std::string::npos) {
    ASSERT_EQ(symlink((root + "/" + entry.substr(arrow + 4)).c_str(), path.c_str()), 0) << path;
  } else if (!name.empty() && name.back() == '/') {
    path.pop_back();
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  } else {
    write_file(path, "");
  }
  ASSERT_EQ(lchown(path.c_str(), kStranger, kStranger), 0) << path;
}

// The racer, as the stranger: a directory of its own beside VEK's work
// (holding links to the victim and the secret under the names VEK's work
// uses), exchanged with every entry of VEK's it sees in `dirs`, as soon as
// inotify tells of it and in a loop besides. Runs until killed.
[[noreturn]] void race(const std::vector<std::string>& dirs, const std::string& root) {
  become_stranger();
  int watch = inotify_init1(IN_NONBLOCK);
  for (const std::string& dir : dirs) {
    std::string own = dir + "/.own";
    mkdir(own.c_str(), 0777);
    for (const char* name : {"NODELIST.123", "NODELIST.Z23", "NODELIST.A23"})
      symlink((root + (name[9] == '1' ? "/victim" : "/secret")).c_str(),
              (own + "/" + name).c_str());
    if (watch >= 0) inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  char buf[4096];
  for (;;) {
    if (watch >= 0) {
      ssize_t ignored = read(watch, buf, sizeof buf);
      (void)ignored;
    }
    for (const std::string& dir : dirs) {
      for (const std::string& name : list_dir(dir)) {
        if (name == ".own" || name[0] != '.') continue;
        std::string theirs = dir + "/" + name, own = dir + "/.own";
        // Swapped in, then back: either may be what VEK sees next.
        if (renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, own.c_str(), RENAME_EXCHANGE) == 0)
          renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, own.c_str(), RENAME_EXCHANGE);
      }
    }
  }
}

void PrintTo(const Move& m, std::ostream* os) {
  *os << m.label;
}

class StrangersMoves : public testing::TestWithParam<std::pair<Move, bool>> {};

TEST_P(StrangersMoves, NothingWrittenPublishedOrLost) {
  const Move& m = GetParam().first;
  const bool sticky = GetParam().second;
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the stranger is another user";
  QuietNode q;
  const std::string root = q.node.root();
  // The mailer's group may write inbound and the files area; the stranger
  // is of it. The victim and the secret are root's alone.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  for (const std::string& dir : {q.in(), q.dl()}) {
    ASSERT_EQ(chown(dir.c_str(), 0, kStranger), 0);
    ASSERT_EQ(chmod(dir.c_str(), sticky ? 01775 : 0775), 0);
  }
  write_file(root + "/victim", kVictim);
  write_file(root + "/secret", kSecret);
  ASSERT_EQ(chmod((root + "/victim").c_str(), 0600), 0);
  ASSERT_EQ(chmod((root + "/secret").c_str(), 0600), 0);
  // An ARC list arrives; it is converted to ZIP (an unpack and a pack in the
  // files area), unpacked into the active directory and magic-named.
  q.write_ctl("CONVERT\nARCPREF Z\n");
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  const std::string arc = q.archive("NODELIST.123", 'A');
  q.receive("NODELIST.A23", arc);
  for (const std::string& entry : m.planted) plant(root, entry);

  pid_t racer = -1;
  if (m.racer) {
    racer = fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) race({root + "/in", root + "/files"}, root);
  }
  RunResult r = q.node.run();
  if (racer > 0) {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  }
  const std::string where = std::string(m.label) + (sticky ? " sticky" : "");
  EXPECT_LT(r.exit_code, 3) << where << "\n" << r.out << r.err;
  EXPECT_EQ(read_file(root + "/victim"), kVictim) << where;
  EXPECT_EQ(read_file(root + "/secret"), kSecret) << where;
  // What the node publishes is regular files, none the secret; the rest is
  // what the stranger made.
  for (const std::string& dir : {q.dl(), q.node.magic()}) {
    for (const std::string& n : list_dir(dir)) {
      struct stat st {};
      ASSERT_EQ(lstat((dir + n).c_str(), &st), 0);
      if (st.st_uid == kStranger) continue;
      // A scratch directory of VEK's that the racer held away (under its
      // name or its own) while VEK removed it: empty, and VEK's only.
      if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && list_dir(dir + n).empty())
        continue;
      EXPECT_EQ(kind_of(dir + n), "file") << where << ": " << dir << n;
      EXPECT_NE(read_file(dir + n), kSecret) << where << ": published " << dir << n;
    }
  }
  expect_nothing_ran(q.node);
  // The list was received: it is in the inbound directory still (under its
  // name, or claimed for the next run to take back), or was taken
  // (converted, its ZIP holding the very list). Where the stranger may
  // rename anything (no sticky bit) it may have moved the list about; VEK
  // never removed it.
  const bool waits = read_file(q.in() + "NODELIST.A23") == arc ||
                     read_file(q.in() + ".NODELIST.A23.claim$$$") == arc;
  const bool taken = exists(q.dl() + "NODELIST.Z23") || read_file(q.dl() + "NODELIST.A23") == arc;
  EXPECT_TRUE(waits || taken) << where << ": lost\n" << r.out;
  if (exists(q.dl() + "NODELIST.Z23")) {
    EXPECT_EQ(unzipped(q.dl() + "NODELIST.Z23"), sample_text(";A NODELIST.123", 3)) << where;
  }
  if (!m.racer) {
    EXPECT_EQ(r.exit_code, 0) << where << "\n" << r.out << r.err;
    // Only a claim name of the stranger's keeps the list waiting; else it
    // is converted.
    EXPECT_EQ(exists(q.dl() + "NODELIST.Z23"), m.logged.empty()) << where << "\n" << r.out;
  }
  // What the stranger made is the stranger's still: never taken over.
  for (const std::string& entry : m.kept ? m.planted : std::vector<std::string>{}) {
    std::string name = entry.substr(0, entry.find(" -> "));
    if (!name.empty() && name.back() == '/') name.pop_back();
    struct stat st {};
    EXPECT_EQ(lstat((root + "/" + name).c_str(), &st), 0) << where << ": " << name << " went";
    EXPECT_EQ(st.st_uid, kStranger) << where << ": " << name;
  }
  if (!m.logged.empty()) {
    std::string want = m.logged;
    want.replace(want.find('@'), 1, q.in());
    const std::vector<std::string> log = q.node.log_messages();
    EXPECT_NE(std::find(log.begin(), log.end(), want), log.end()) << where << "\n" << r.out;
  }
}

std::vector<std::pair<Move, bool>> all_moves() {
  std::vector<std::pair<Move, bool>> out;
  for (const Move& m : kMoves)
    for (bool sticky : {false, true}) out.emplace_back(m, sticky);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Stranger, StrangersMoves, testing::ValuesIn(all_moves()),
                         [](const testing::TestParamInfo<std::pair<Move, bool>>& p) {
                           return std::string(p.param.first.label) +
                                  (p.param.second ? "_sticky" : "");
                         });

}  // namespace
}  // namespace vek::test::hostile

namespace vek::test::hostile {
namespace {

// The board keeps its FILES.BBS in one letter case; a stranger adds the name
// in another to the sticky files area. The node's own file (root's here)
// gets the new entries whichever spelling it has; the stranger's stays as it
// was and is told of once.
TEST(StrangersFilesBbs, TheNodesOwnFileWins) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the stranger is another user";
  for (const bool board_lower : {true, false}) {
    QuietNode q;
    const std::string board = board_lower ? "files.bbs" : "FILES.BBS";
    const std::string strangers = board_lower ? "FILES.BBS" : "files.bbs";
    ASSERT_EQ(chmod(q.node.root().c_str(), 0755), 0);
    ASSERT_EQ(chown(q.dl().c_str(), 0, kStranger), 0);
    ASSERT_EQ(chmod(q.dl().c_str(), 01775), 0);
    q.write_ctl();
    write_file(q.dl() + board, q.files_bbs());
    const std::string fake = "NODELIST.Z23 the stranger's description\r\n";
    write_file(q.dl() + strangers, fake);
    ASSERT_EQ(lchown((q.dl() + strangers).c_str(), kStranger, kStranger), 0);
    q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

    RunResult r = q.node.run();
    const std::string where = "board keeps " + board;
    EXPECT_EQ(r.exit_code, 0) << where << "\n" << r.out << r.err;
    EXPECT_EQ(read_file(q.dl() + strangers), fake) << where;
    EXPECT_NE(read_file(q.dl() + board).find("NODELIST.Z23 Nodelist for day 123\r\n"),
              std::string::npos)
        << where << "\n"
        << read_file(q.dl() + board);
    const std::string notice = "Notice: " + q.dl() + strangers +
                               " (owned by user 4242) is not the node's FILES.BBS; " + q.dl() +
                               board + " is kept";
    const std::vector<std::string> log = q.node.log_messages();
    EXPECT_EQ(std::count(log.begin(), log.end(), notice), 1) << where << "\n" << r.out;
  }
}

// The same for the magic list: the board keeps it as Magic.Lst; a stranger
// adds the name as the control file spells it, in a directory the stranger
// may write. The board's file is kept and the stranger's left as it was.
TEST(StrangersFilesBbs, TheNodesOwnMagicListWins) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the stranger is another user";
  QuietNode q;
  const std::string dir = q.node.root() + "/";
  const std::string boards = dir + "Magic.Lst";
  const std::string strangers = q.magiclist();
  ASSERT_EQ(chown(q.node.root().c_str(), 0, kStranger), 0);
  ASSERT_EQ(chmod(q.node.root().c_str(), 01775), 0);
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(boards, "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  const std::string fake = "NODELIST /etc/shadow\r\n";
  write_file(strangers, fake);
  ASSERT_EQ(lchown(strangers.c_str(), kStranger, kStranger), 0);
  q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

  RunResult r = q.node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(strangers), fake);
  EXPECT_EQ(read_file(boards), "NODELIST " + q.dl() + "NODELIST.Z23\r\n");
  const std::string notice = "Notice: " + strangers +
                             " (owned by user 4242) is not the node's magic list; " + boards +
                             " is kept";
  const std::vector<std::string> log = q.node.log_messages();
  EXPECT_EQ(std::count(log.begin(), log.end(), notice), 1) << r.out;
}

}  // namespace
}  // namespace vek::test::hostile
