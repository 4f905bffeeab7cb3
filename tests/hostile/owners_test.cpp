// Other local users: the board owns FILES.BBS and the magic list, the sysop
// keeps them (and the log) elsewhere behind links, a stranger plants links.
// A rewrite keeps owner, group and mode; the sysop's links stay and their
// files are updated; a stranger's link is never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner owner_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void expect_owner(const std::string& path, Owner want) {
  Owner got = owner_of(path);
  EXPECT_EQ(got.uid, want.uid) << path;
  EXPECT_EQ(got.gid, want.gid) << path;
  EXPECT_EQ(got.mode, want.mode) << path;
}

void give(const std::string& path, Owner o) {
  ASSERT_EQ(chown(path.c_str(), o.uid, o.gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), o.mode), 0) << path;
}

// Every entry below `dir` (the directory too) given to `uid`:`gid`.
void give_tree(const std::string& dir, uid_t uid, gid_t gid) {
  std::vector<std::string> all;
  walk(dir, "", all);
  ASSERT_EQ(lchown(dir.c_str(), uid, gid), 0);
  for (const std::string& p : all) ASSERT_EQ(lchown((dir + "/" + p).c_str(), uid, gid), 0) << p;
}

bool has_line_starting(const std::string& text, const std::string& start) {
  for (const std::string& l : dos_lines(text))
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// A received list on a node whose FILES.BBS and magic list belong to the
// board (another user and group).
TEST(BoardsFiles, RootRunKeepsOwnerGroupAndMode) {
  VEK_NEEDS_ROOT("the board's files belong to another user");
  QuietNode q;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  const Owner fbbs{kStranger, kStranger + 1, 0640}, magic{kStranger, kStranger, 0604};
  give(q.dl() + "FILES.BBS", fbbs);
  give(q.magiclist(), magic);
  q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

  RunResult r = q.node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_owner(q.dl() + "FILES.BBS", fbbs);
  expect_owner(q.magiclist(), magic);
  EXPECT_TRUE(
      has_line_starting(read_file(q.dl() + "FILES.BBS"), "NODELIST.Z23 Nodelist for day 123"));
  EXPECT_EQ(read_file(q.magiclist()), "NODELIST " + q.dl() + "NODELIST.Z23\r\n");
}

// A run as a user who is not root cannot give the file to the board: it
// keeps the board's group (it is a member) and the mode, so the board still
// reads it. Not even a member, it leaves FILES.BBS as it was.
TEST(BoardsFiles, UserRunKeepsTheGroupOrLeavesTheFile) {
  VEK_NEEDS_ROOT("the run goes as another user");
  const uid_t sysop = kStranger + 10;
  for (bool member : {true, false}) {
    QuietNode q;
    q.write_ctl();
    const std::string before = q.files_bbs();
    write_file(q.dl() + "FILES.BBS", before);
    q.receive("NODELIST.Z23", q.archive("NODELIST.123"));
    give_tree(q.node.root(), sysop, sysop);
    give(q.dl() + "FILES.BBS", {kStranger, kStranger, 0664});

    std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(sysop),
                                  "--regid=" + std::to_string(sysop)};
    argv.push_back(member ? "--groups=" + std::to_string(kStranger) : "--clear-groups");
    argv.insert(argv.end(), {VEK_BINARY, q.node.ctl()});
    RunResult r = run_program(argv, q.node.root(), {}, 60);
    // FILES.BBS that cannot be rewritten is a failure of the run.
    ASSERT_EQ(r.exit_code, member ? 0 : 2) << r.out << r.err;
    const std::string text = read_file(q.dl() + "FILES.BBS");
    if (member) {
      expect_owner(q.dl() + "FILES.BBS", {sysop, kStranger, 0664});
      EXPECT_TRUE(has_line_starting(text, "NODELIST.Z23 Nodelist for day 123")) << text;
    } else {
      expect_owner(q.dl() + "FILES.BBS", {kStranger, kStranger, 0664});
      EXPECT_EQ(text, before);
      // The archive waits in inbound for a run that can write its entry.
      EXPECT_TRUE(exists(q.in() + "NODELIST.Z23"));
    }
    EXPECT_EQ(list_dir(q.dl()),
              (std::vector<std::string>{"FILES.BBS", "NODELIST.Z00", "NODELIST.Z23"}))
        << "member " << member;
  }
}

// The sysop keeps FILES.BBS, the magic list and the log in a directory of
// their own and links them into place: the links stay, the files they name
// are updated there, and no work file is left anywhere.
TEST(SysopsLinks, FilesBehindTheLinksAreUpdated) {
  VEK_NEEDS_ROOT("the linked files belong to another user");
  QuietNode q;
  const std::string kept = q.node.root() + "/kept/";
  make_dir(kept);
  q.node.write_ctl(q.config() + "LOGFILE " + q.node.root() + "/vek.log\n");
  write_file(kept + "files.bbs", q.files_bbs());
  write_file(kept + "magic.lst", "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  write_file(kept + "vek.log", "");
  const Owner board{kStranger, kStranger, 0640};
  give(kept + "files.bbs", board);
  ASSERT_EQ(symlink((kept + "files.bbs").c_str(), (q.dl() + "FILES.BBS").c_str()), 0);
  ASSERT_EQ(symlink("kept/magic.lst", q.magiclist().c_str()), 0);  // relative
  ASSERT_EQ(symlink((kept + "vek.log").c_str(), q.node.logpath().c_str()), 0);
  q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

  RunResult r = q.node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(kind_of(q.dl() + "FILES.BBS"), "symlink -> " + kept + "files.bbs");
  EXPECT_EQ(kind_of(q.magiclist()), "symlink -> kept/magic.lst");
  EXPECT_EQ(kind_of(q.node.logpath()), "symlink -> " + kept + "vek.log");
  EXPECT_TRUE(
      has_line_starting(read_file(kept + "files.bbs"), "NODELIST.Z23 Nodelist for day 123"));
  expect_owner(kept + "files.bbs", board);
  EXPECT_EQ(read_file(kept + "magic.lst"), "NODELIST " + q.dl() + "NODELIST.Z23\r\n");
  EXPECT_TRUE(has_line_starting(read_file(kept + "vek.log").substr(16), "VEK Firing up"));
  EXPECT_EQ(list_dir(kept), (std::vector<std::string>{"files.bbs", "magic.lst", "vek.log"}));
  EXPECT_EQ(list_dir(q.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z00", "NODELIST.Z23"}));
  EXPECT_EQ(r.err, "");
}

// A link in the log's place made by somebody else: nothing is written
// through it, the run says so and does its work.
TEST(StrangersLinks, LogLinkIsNeverWrittenThrough) {
  VEK_NEEDS_ROOT("the link belongs to another user");
  QuietNode q;
  q.write_ctl();
  const std::string secret = q.node.root() + "/secret.txt";
  write_file(secret, "not a log\n");
  ASSERT_EQ(symlink(secret.c_str(), q.node.logpath().c_str()), 0);
  ASSERT_EQ(lchown(q.node.logpath().c_str(), kStranger, kStranger), 0);
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

  RunResult r = q.node.run();
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;  // the run failed to log
  EXPECT_EQ(read_file(secret), "not a log\n");
  EXPECT_EQ(kind_of(q.node.logpath()), "symlink -> " + secret);
  EXPECT_NE(r.err.find("Cannot open logfile " + q.node.logpath()), std::string::npos) << r.err;
  EXPECT_TRUE(exists(q.dl() + "NODELIST.Z23"));
  EXPECT_FALSE(exists(q.in() + "NODELIST.Z23"));
}

// The log in a directory another user can write (binkd's /var/log/binkd
// belongs to ftn): that user, in person, puts a link in the log's place, to
// a root-only file or to a file not there yet. The root run writes nothing
// through the link and creates nothing at its end.
TEST(StrangersLinks, LogLinkPlantedByAnotherUserIsNeverWrittenThrough) {
  VEK_NEEDS_ROOT("the run goes as another user");
  if (!exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  for (const bool dangling : {false, true}) {
    QuietNode q;
    ASSERT_EQ(chmod(q.node.root().c_str(), 0711), 0);  // the stranger may pass through
    const std::string logdir = q.node.root() + "/log";
    make_dir(logdir);
    ASSERT_EQ(chown(logdir.c_str(), kStranger, kStranger), 0);
    const std::string logfile = logdir + "/vek.log";
    q.write_ctl("LOGFILE " + logfile + "\n");
    const std::string target = q.node.root() + "/profile";
    if (!dangling) {
      write_file(target, "root's own file\n");
      ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    }
    const std::string stranger = std::to_string(kStranger);
    RunResult planted = run_program({"setpriv", "--reuid=" + stranger, "--regid=" + stranger,
                                     "--clear-groups", "ln", "-s", target, logfile},
                                    q.node.root());
    ASSERT_EQ(planted.exit_code, 0) << planted.err;
    ASSERT_EQ(owner_of(logfile).uid, kStranger);
    write_file(q.dl() + "FILES.BBS", q.files_bbs());
    // A name that a shell reading the target would run.
    q.receive("NODELIST.;touch${IFS}PWNED;", q.archive("NODELIST.123"));

    RunResult r = q.node.run();
    EXPECT_NE(r.exit_code, 0) << r.out << r.err;  // the run failed to log
    EXPECT_NE(r.err.find("Cannot open logfile " + logfile), std::string::npos) << r.err;
    EXPECT_EQ(kind_of(logfile), "symlink -> " + target);
    if (dangling) {
      EXPECT_FALSE(exists(target)) << "created through a dangling link";
    } else {
      EXPECT_EQ(read_file(target), "root's own file\n");
    }
  }
}

}  // namespace
}  // namespace vek::test::hostile

namespace vek::test::hostile {
namespace {

// A stranger's links planted as every work file in the shared directories:
// nothing is written through them and the run does its work.
TEST(StrangersLinks, WorkFileLinksRedirectNothing) {
  VEK_NEEDS_ROOT("the links belong to another user");
  QuietNode q;
  q.write_ctl();
  const std::string secret = q.node.root() + "/secret.txt";
  write_file(secret, "not for the board\n");
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
  for (const std::string& at :
       {q.dl() + "WORKFILE.$$$", q.dl() + "TEMPFILE.$$$", q.dl() + ".NODELIST.Z23.vek$$$",
        q.node.root() + "/magictmp.$$$", q.node.magic() + ".NODELIST.Z23.vek$$$",
        q.node.root() + "/debugtmp.$$$", q.dl() + "tempfile.$$$", q.dl() + "debug.$$$"}) {
    ASSERT_EQ(symlink(secret.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(lchown(at.c_str(), kStranger, kStranger), 0);
  }
  const std::string bytes = q.archive("NODELIST.123");
  q.receive("NODELIST.Z23", bytes);

  RunResult r = q.node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(secret), "not for the board\n");
  EXPECT_EQ(read_file(q.dl() + "NODELIST.Z23"), bytes);
  EXPECT_EQ(read_file(q.node.magic() + "NODELIST.Z23"), bytes);
  EXPECT_TRUE(
      has_line_starting(read_file(q.dl() + "FILES.BBS"), "NODELIST.Z23 Nodelist for day 123"));
  EXPECT_EQ(read_file(q.magiclist()), "NODELIST " + q.dl() + "NODELIST.Z23\r\n");
}

}  // namespace
}  // namespace vek::test::hostile
