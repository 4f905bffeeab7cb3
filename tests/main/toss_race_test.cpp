// The mailer writes the inbound directory while VEK tosses it: a resend
// renamed in during the toss, a writer half way through a file, a claim a
// killed run left, an inbound directory VEK may not write. Each archive is
// whole in inbound or in the download directory, with one entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

std::string toss_config(const Node& node) {
  return Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\n";
}

int entries_of(const Node& node, const std::string& name) {
  int n = 0;
  for (const std::string& l : dos_lines(read_file(node.dl() + "FILES.BBS")))
    if (l.rfind(name + " ", 0) == 0) ++n;
  return n;
}

bool logged(const Node& node, const std::string& message) {
  for (const std::string& l : node.log_messages())
    if (l == message) return true;
  return false;
}

void write_all(int fd, const std::string& bytes) {
  std::string::size_type done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::string::size_type>(n);
  }
}

char read_byte(int fd, int timeout_ms = 60000) {
  struct pollfd p = {fd, POLLIN, 0};
  char c = 0;
  if (poll(&p, 1, timeout_ms) != 1 || ::read(fd, &c, 1) != 1) return 0;
  return c;
}

std::string real_archive(const Node& node, const std::string& list, const std::string& archive) {
  const std::string src = node.root() + "/src/";
  make_dir(src);
  write_file(src + list, sample_text(";A " + list, 40));
  EXPECT_TRUE(make_archive(src + archive, {src + list}));
  return read_file(src + archive);
}

// A mailer that renames a resend of NODELIST.Z23 into inbound the moment VEK
// has claimed the first one (while VEK copies it): the resend stays whole in
// inbound for the next run, which tosses it over the first.
TEST(TossRace, ResendRenamedInDuringTheToss) {
  Node node;
  node.write_ctl(toss_config(node));
  write_file(node.dl() + "FILES.BBS", "");
  // Big enough that the copy lasts while the mailer works: an archive its
  // view command reads behind 48 MiB of other bytes.
  const std::string resend = real_archive(node, "NODELIST.123", "NODELIST.Z23");
  const std::string first = std::string(48 << 20, 'f') + resend;
  write_file(node.in() + "NODELIST.Z23", first);

  int ready[2], said[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(said), 0);
  pid_t mailer = fork();
  ASSERT_GE(mailer, 0);
  if (mailer == 0) {
    int in = inotify_init();
    if (in < 0 || inotify_add_watch(in, node.in().c_str(), IN_MOVED_TO) < 0) _exit(2);
    write_all(ready[1], "r");
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n <= 0) _exit(2);
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof(struct inotify_event) + e->len;
        if (e->len == 0 || std::string(e->name) == "NODELIST.Z23") continue;
        // The first file took a private name: the resend arrives as binkd
        // delivers, written under a temporary name and renamed into place.
        const std::string tmp = node.in() + "resend.tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        write_all(fd, resend);
        ::close(fd);
        if (::rename(tmp.c_str(), (node.in() + "NODELIST.Z23").c_str()) != 0) _exit(2);
        // Still being copied when the resend came?
        bool during = ::access((node.in() + e->name).c_str(), F_OK) == 0;
        write_all(said[1], during ? "d" : "l");
        _exit(0);
      }
    }
  }
  ASSERT_EQ(read_byte(ready[0]), 'r');
  RunResult r = node.run();
  char when = read_byte(said[0], 5000);
  int status = 0;
  if (when == 0) kill(mailer, SIGKILL);
  waitpid(mailer, &status, 0);
  expect_only_waits_for_init(node, r);
  ASSERT_EQ(when, 'd') << "the resend came after the toss";

  EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), resend);
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), first);
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{"NODELIST.Z23"});
  EXPECT_EQ(entries_of(node, "NODELIST.Z23"), 1);

  r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), resend);
  EXPECT_EQ(dos_lines(read_file(node.dl() + "FILES.BBS")),
            std::vector<std::string>{"NODELIST.Z23 Nodelist for day 123"});
}

// A mailer that writes in place is half way through NODELIST.Z23 when the
// run starts: the file stays in inbound untouched, a line says so, and the
// run after the mailer closed it tosses it whole.
TEST(TossRace, FileStillBeingWrittenWaits) {
  Node node;
  node.write_ctl(toss_config(node));
  write_file(node.dl() + "FILES.BBS", "");
  const std::string whole = real_archive(node, "NODELIST.123", "NODELIST.Z23");
  const std::string target = node.in() + "NODELIST.Z23";

  int half[2], go[2];
  ASSERT_EQ(pipe(half), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(2);
    write_all(fd, whole.substr(0, whole.size() / 2));
    write_all(half[1], "h");
    if (read_byte(go[0]) != 'g') _exit(2);
    write_all(fd, whole.substr(whole.size() / 2));
    ::close(fd);
    _exit(0);
  }
  ASSERT_EQ(read_byte(half[0]), 'h');
  RunResult r = node.run();
  write_all(go[1], "g");
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(logged(node, target + " is still open in another program; left for the next run"));
  EXPECT_EQ(list_dir(node.dl()), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), "");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(target), whole);

  r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), whole);
  EXPECT_EQ(entries_of(node, "NODELIST.Z23"), 1);
}

// What a killed run left claimed is taken back and tossed by the next run;
// a file that arrived a moment ago and is closed goes at once.
TEST(TossRace, ClaimLeftByAKilledRunIsTakenBack) {
  Node node;
  node.write_ctl(toss_config(node));
  write_file(node.dl() + "FILES.BBS", "");
  const std::string whole = real_archive(node, "NODELIST.123", "NODELIST.Z23");
  write_file(node.in() + ".NODELIST.Z23.claim$$$", whole);

  RunResult r = node.run();
  expect_only_waits_for_init(node, r);
  EXPECT_EQ(list_dir(node.in()), std::vector<std::string>{});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), whole);
  EXPECT_EQ(entries_of(node, "NODELIST.Z23"), 1);
}

// A move that does not follow the view (the claim name is taken: an older
// copy waits under it): what the toss linked into the download directory
// ahead of the move is gone again, and the arrival is as it came.
TEST(TossRace, AMoveThatDoesNotFollowLeavesNothingInTheDownloadDirectory) {
  Node node;
  node.write_ctl(toss_config(node));
  write_file(node.dl() + "FILES.BBS", "");
  const std::string whole = real_archive(node, "NODELIST.123", "NODELIST.Z23");
  write_file(node.in() + "NODELIST.Z23", whole);
  write_file(node.in() + ".NODELIST.Z23.claim$$$", "an older copy");
  struct stat before;
  ASSERT_EQ(stat((node.in() + "NODELIST.Z23").c_str(), &before), 0);

  RunResult r = node.run();
  EXPECT_TRUE(logged(node, "Cannot claim " + node.in() +
                               "NODELIST.Z23 as .NODELIST.Z23.claim$$$; left for the next run"))
      << r.out;
  EXPECT_EQ(list_dir(node.dl()), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(list_dir(node.in()),
            (std::vector<std::string>{".NODELIST.Z23.claim$$$", "NODELIST.Z23"}));
  EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), whole);
  struct stat after;
  ASSERT_EQ(stat((node.in() + "NODELIST.Z23").c_str(), &after), 0);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// An inbound directory the run may not write (the mailer's, read-only to
// VEK): each run copies the file, says it cannot delete it, and FILES.BBS
// keeps one entry whatever the number of runs.
TEST(TossRace, UnwritableInboundKeepsOneEntry) {
  VEK_NEEDS_ROOT("the run goes as another user");
  Node node;
  node.write_ctl(toss_config(node));
  write_file(node.dl() + "FILES.BBS", "");
  const std::string whole = real_archive(node, "NODELIST.123", "NODELIST.Z23");
  write_file(node.in() + "NODELIST.Z23", whole);
  // Root writes any directory; the run goes as another user who owns the
  // rest of the node but not the inbound directory.
  const uid_t sysop = kStranger;
  std::vector<std::string> all;
  walk(node.root(), "", all);
  ASSERT_EQ(chown(node.root().c_str(), sysop, sysop), 0);
  for (const std::string& p : all)
    ASSERT_EQ(lchown((node.root() + "/" + p).c_str(), sysop, sysop), 0) << p;
  ASSERT_EQ(chown(node.in().c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(node.in().c_str(), 0755), 0);

  for (int run = 1; run <= 3; ++run) {
    RunResult r =
        run_program({"setpriv", "--reuid=" + std::to_string(sysop),
                     "--regid=" + std::to_string(sysop), "--clear-groups", VEK_BINARY, node.ctl()},
                    node.root(), {}, 60);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;  // the removal failed
    EXPECT_TRUE(logged(node, "Cannot delete " + node.in() + "NODELIST.Z23")) << run;
    EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), whole);
    EXPECT_EQ(read_file(node.in() + "NODELIST.Z23"), whole);
    EXPECT_EQ(dos_lines(read_file(node.dl() + "FILES.BBS")),
              std::vector<std::string>{"NODELIST.Z23 Nodelist for day 123"})
        << run;
  }
}

}  // namespace
}  // namespace vek::test
