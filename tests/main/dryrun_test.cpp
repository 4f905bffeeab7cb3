// vek --dry-run: the whole run with the real archivers and apply-nodediff in
// an overlaid view of the node. The node keeps every byte and date; the
// report names what the real run started next then does; where the kernel
// refuses the view, exit code 3 and nothing ran.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Every entry below a directory: kind, size, modification time to the
// nanosecond, permission bits and bytes.
struct Entry {
  // Holds the whole st_mode, so the file type counts as well as the permission bits: a file
  // replaced by a link of the same name compares as different.
  mode_t mode = 0;
  long long size = 0;
  long long mtime_ns = 0;
  std::string bytes;
  // Compares all four fields, and tree_changes() leans on that: a file rewritten with the same
  // bytes but a new date still counts as changed.
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Uses lstat, so a link is recorded as a link and its target is neither followed nor read. An
// entry whose lstat fails is left out of the map, and a later comparison then reports it as gone
// or appeared.
Tree snapshot(const std::string& root) {
  std::vector<std::string> names;
  walk(root, "", names);
  Tree tree;
  for (const std::string& name : names) {
    struct stat st;
    if (lstat((root + "/" + name).c_str(), &st) != 0) continue;
    Entry e;
    e.mode = st.st_mode;
    // A directory's st_size depends on the filesystem and can grow as entries come and go, so it
    // is stored as 0 and cannot cause a difference by itself.
    e.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    e.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) e.bytes = read_file(root + "/" + name);
    tree[name] = e;
  }
  return tree;
}

// Checks field by field instead of with operator==, so that a failure names what differs. The
// first loop finds lost and altered entries, the second those that are new.
void expect_same_tree(const Tree& before, const Tree& after) {
  for (const auto& [name, e] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << name << " is gone";
      continue;
    }
    EXPECT_EQ(it->second.mode, e.mode) << name;
    EXPECT_EQ(it->second.size, e.size) << name;
    EXPECT_EQ(it->second.mtime_ns, e.mtime_ns) << name << ": its date changed";
    EXPECT_TRUE(it->second.bytes == e.bytes) << name << ": its bytes changed";
  }
  for (const auto& [name, e] : after)
    if (before.count(name) == 0) ADD_FAILURE() << name << " appeared";
}

// "added PATH SIZE", "removed PATH SIZE", "changed PATH SIZE" (the new size),
// files only, paths relative to the node.
std::set<std::string> tree_changes(const Tree& before, const Tree& after) {
  // A set, because the report and the real run need to agree on what changed and not on the order.
  // The strings must have the same form as those read_report() builds, since the two sets are
  // compared directly.
  std::set<std::string> out;
  for (const auto& [name, e] : before) {
    if (S_ISDIR(e.mode)) continue;
    auto it = after.find(name);
    if (it == after.end())
      out.insert("removed " + name + " " + std::to_string(e.size));
    else if (!(it->second == e))
      out.insert("changed " + name + " " + std::to_string(it->second.size));
  }
  for (const auto& [name, e] : after)
    if (!S_ISDIR(e.mode) && before.count(name) == 0)
      out.insert("added " + name + " " + std::to_string(e.size));
  return out;
}

// The stamp takes 16 characters, such as "12/31/26 23:59" and two spaces. The size test comes
// first so that the index tests stay inside a short line; a line without a stamp is returned
// whole.
std::string strip_stamp(const std::string& line) {
  bool stamped = line.size() >= 16 && line[2] == '/' && line[5] == '/' && line[11] == ':' &&
                 line[14] == ' ' && line[15] == ' ';
  return stamped ? line.substr(16) : line;
}

// The dry run's report, read back.
struct Report {
  bool found = false;
  std::vector<std::string> log;       // messages, time stamps removed
  std::set<std::string> changes;      // as tree_changes() names them
  std::vector<std::string> outside;   // changes reported outside the node
  std::string fbbs, magic, commands;  // the sections' text
  int exit_code = -1;
};

// Walks the lines after the banner with `section` as its state: headings switch it, and other
// lines are collected under the current one. Without the banner it returns at once with found
// false and exit_code -1, so callers assert found before they use the rest.
Report read_report(const std::string& out, const std::string& node_root) {
  Report r;
  std::vector<std::string> lines = dos_lines(out);
  auto start =
      std::find(lines.begin(), lines.end(), "== Dry run: nothing on the node was changed ==");
  if (start == lines.end()) return r;
  r.found = true;
  std::string section, dir;
  for (auto it = start + 1; it != lines.end(); ++it) {
    const std::string& line = *it;
    if (line == "Log lines:" || line == "Commands:") {
      section = line;
      continue;
    }
    if (line.rfind("Files in ", 0) == 0) {
      section = "files";
      // "Files in /a/b/:" has 15 characters; 9 are the prefix and 1 is the colon, which leaves the
      // 5 of "/a/b/". The final slash has to stay, because names are appended to dir directly
      // below.
      dir = line.substr(9, line.size() - 10);  // without the ":"
      continue;
    }
    if (line.rfind("FILES.BBS (", 0) == 0 || line.rfind("Magic list (", 0) == 0) {
      // Five characters reduce the two headings to "FILES" and "Magic", the keys tested further
      // down, whatever path stands in the brackets.
      section = line.substr(0, 5);
      continue;
    }
    if (line.rfind("Exit code: ", 0) == 0) {
      r.exit_code = std::stoi(line.substr(11));
      section.clear();
      continue;
    }
    // The line with the totals ends a list of files. It has to be caught before the parsing below,
    // which would take it for an entry.
    if (line.find(" added, ") != std::string::npos && line.find(" changed") != std::string::npos) {
      section.clear();
      continue;
    }
    if (section == "Log lines:") r.log.push_back(strip_stamp(line));
    if (section == "FILES") r.fbbs += line + "\n";
    if (section == "Magic") r.magic += line + "\n";
    if (section == "Commands:") r.commands += line + "\n";
    if (section == "files") {
      // "  added    NAME  N bytes  DATE", "  changed  NAME  A bytes -> B bytes  ..."
      std::string kind = line.substr(2, line.find(' ', 2) - 2);
      // The name starts at column 11 for either kind: two spaces, "added" and four spaces, or two
      // spaces, "changed" and two spaces.
      std::string rest = line.substr(11);
      // Two spaces end the name, so a name with single spaces in it is kept whole.
      std::string name = rest.substr(0, rest.find("  "));
      // Directories are listed with a slash at the end. They are dropped here because
      // tree_changes() leaves directories out too.
      if (!name.empty() && name.back() == '/') continue;
      std::string sizes = rest.substr(name.size() + 2);
      std::string::size_type arrow = sizes.find(" -> ");
      // For a changed file only the new size is kept: "20 bytes -> 55 bytes" is cut to "55 bytes"
      // and then to "55", the size tree_changes() gives.
      if (arrow != std::string::npos) sizes = sizes.substr(arrow + 4);
      std::string size = sizes.substr(0, sizes.find(' '));
      std::string path = dir + name;
      // The slash added to the root keeps a sibling out: with the root /tmp/node, the path
      // /tmp/node2/x counts as outside.
      if (path.rfind(node_root + "/", 0) == 0)
        r.changes.insert(kind + " " + path.substr(node_root.size() + 1) + " " + size);
      else
        r.outside.push_back(path);
    }
  }
  return r;
}

std::vector<std::string> messages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(strip_stamp(line));
  return out;
}

// Who runs vek: root itself, or an unprivileged user through setpriv.
struct Runner {
  const char* title;
  int uid;  // -1: as the test runs
};

// Puts setpriv in front of the command, so vek starts with the given uid and gid. Clearing the
// supplementary groups matters: otherwise the process would keep the groups of root and could
// reach files that the user alone could not.
std::vector<std::string> as_user(const Runner& who, std::vector<std::string> argv) {
  if (who.uid < 0) return argv;
  std::vector<std::string> out = {"setpriv", "--reuid=" + std::to_string(who.uid),
                                  "--regid=" + std::to_string(who.uid), "--clear-groups"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// lchown changes a link itself and not its target. Modification times are not touched, so dates
// set earlier survive.
void chown_tree(const std::string& root, int uid) {
  std::vector<std::string> names;
  walk(root, "", names);
  EXPECT_EQ(lchown(root.c_str(), uid, uid), 0);
  for (const std::string& name : names) EXPECT_EQ(lchown((root + "/" + name).c_str(), uid, uid), 0);
}

bool has_setpriv() {
  return access("/usr/bin/setpriv", X_OK) == 0;
}

// A machine without the namespaces or overlays a dry run needs: the test
// skips, saying why, instead of passing.
#define SKIP_WHEN_REFUSED(result)                                                              \
  if ((result).exit_code == 3 && (result).err.find("the kernel refused") != std::string::npos) \
  GTEST_SKIP() << "this machine refuses the dry run's view: " << (result).err

// A Day is given as year, month, day and day of the year: 26 April 2026 is 31 + 28 + 31 + 26 =
// 116. The node starts with old_list; list arrives in the first week and diff in the second.
struct DryRunCase {
  const char* title;
  Day old_list, list, diff;
  Runner who;
};
// Makes gtest print the title of a failing case instead of the raw bytes of the struct.
void PrintTo(const DryRunCase& c, std::ostream* os) {
  *os << c.title;
}

class DryRunWeeks : public ::testing::TestWithParam<DryRunCase> {
 protected:
  // Dry run, then the real run: the dry run leaves the node as it was, and
  // its report is what the real run then does.
  void dry_then_real(const std::string& week) {
    // The steps depend on their order. The one snapshot taken first proves that the dry run
    // changed nothing, and is then the base from which the changes of the real run are counted.
    const Runner& who = GetParam().who;
    Tree before = snapshot(node.root());
    RunResult dry = run_program(as_user(who, {VEK_BINARY, "--dry-run", node.ctl()}), node.root(),
                                {{"TMPDIR", tmp.path()}});
    // The skip returns from this helper only, so the test that calls it has to look at IsSkipped()
    // before it goes on. Once this line is passed, exit code 3 is a failure.
    SKIP_WHEN_REFUSED(dry);
    ASSERT_NE(dry.exit_code, 3) << week << ": " << dry.err;
    expect_same_tree(before, snapshot(node.root()));
    expect_lines(list_dir(tmp.path()), {});  // upper layers and scratch gone
    Report report = read_report(dry.out, node.root());
    ASSERT_TRUE(report.found) << dry.out << dry.err;
    EXPECT_EQ(report.exit_code, dry.exit_code);
    EXPECT_EQ(report.outside, std::vector<std::string>{}) << week;

    RunResult real =
        run_program(as_user(who, {VEK_BINARY, node.ctl()}), node.root(), {{"TMPDIR", tmp.path()}});
    Tree after = snapshot(node.root());
    EXPECT_EQ(real.exit_code, dry.exit_code) << week << real.err;
    EXPECT_EQ(real.err, dry.err) << week;
    std::set<std::string> done = tree_changes(before, after);
    EXPECT_FALSE(done.empty()) << week;
    EXPECT_EQ(report.changes, done) << week;
    // The real run appends to its log, so the lines from before are counted and skipped below. The
    // count() test covers the first week, when there is no log yet.
    std::vector<std::string> old_log =
        dos_lines(before.count("vek.log") ? before["vek.log"].bytes : "");
    std::vector<std::string> new_log = dos_lines(read_file(node.logpath()));
    // Has to stop the helper: with fewer lines than before, the iterator range below would start
    // past its end.
    ASSERT_GE(new_log.size(), old_log.size());
    std::vector<std::string> real_lines(
        new_log.begin() + static_cast<std::ptrdiff_t>(old_log.size()), new_log.end());
    expect_lines(report.log, messages(real_lines));
    // Set only when no assertion above ended the helper, so the caller checks HasFatalFailure()
    // before it reads the report.
    last = report;
  }

  // One node serves both weeks of a case: the second call starts from what the real run of the
  // first one left.
  Node node;
  TempDir tmp;
  Report last;
};

TEST_P(DryRunWeeks, ShowsEachWeekAndChangesNothing) {
  const DryRunCase& c = GetParam();
  ASSERT_TRUE(exists(kGenerator)) << "build the nodelist-gen target first";
  if (c.who.uid >= 0 && (geteuid() != 0 || !has_setpriv()))
    GTEST_SKIP() << "needs root and setpriv to run vek as uid " << c.who.uid;
  TempDir scratch_dir;
  const std::string sc = scratch_dir.path();
  const std::string dl = node.dl(), in = node.in(), nl = node.nl(), magic = node.magic();
  const std::string magiclist = node.root() + "/magicnames";
  // The diff command names the active directory by its absolute path: it
  // must reach the view, not the real directory.
  std::string config = Node::base_config(node);
  // erase() with a single position removes everything from SKIPTEST to the end of the base
  // configuration, not just that line, and throws if the line is missing. Settings that the test
  // needs therefore have to be appended after this.
  config.erase(config.find("SKIPTEST\n"));
  config += "TOSSFILES\nUPDATE_FILELIST\nCONVERT\nAPPLYDIFF\nAPPLYCOMMAND " +
            std::string(VEK_BUILD_DIR) + "/apply-nodediff " + nl +
            " NODELIST NODEDIFF\nMAXLISTS 2\nMAXDIFFS 1\nCLEANUP ALL\nMAGICDIR " + magic +
            "\nMAGICLIST " + magiclist + "\nLOGMODE VERBOSE\n";
  node.write_ctl(config);

  const std::string old_arc = "NODELIST.Z" + d2(c.old_list.day);
  const std::string list_arc = "NODELIST.Z" + d2(c.list.day);
  const std::string old_list = generated("list", c.old_list, sc);
  pack(dl + old_arc, "NODELIST." + d3(c.old_list.day), old_list, c.old_list, sc);
  // Writing a file dates it now, so the date is set after the archive is packed. The list in the
  // active directory gets the same treatment.
  set_file_date(dl + old_arc, c.old_list);
  write_file(nl + "NODELIST." + d3(c.old_list.day), old_list);
  set_file_date(nl + "NODELIST." + d3(c.old_list.day), c.old_list);
  write_file(magic + old_arc, read_file(dl + old_arc));
  write_file(dl + "FILES.BBS", crlf(old_arc + " Nodelist for day " +
                                    std::to_string(c.old_list.day) + "\nREADME.TXT   About\n"));
  write_file(dl + "README.TXT", "About\r\n");
  write_file(magiclist, crlf("NODELIST " + dl + old_arc + "\n"));
  pack(in + list_arc, "NODELIST." + d3(c.list.day), generated("list", c.list, sc), c.list, sc);
  // Comes after the seeding, which the test did as root. A dry run without root refuses files of
  // another owner, and vek also has to be able to write in its temporary directory.
  if (c.who.uid >= 0) {
    chown_tree(node.root(), c.who.uid);
    chown_tree(tmp.path(), c.who.uid);
  }

  dry_then_real("list week");
  // An assertion or a skip inside the helper does not end this function, and `last` would then be
  // empty.
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_NE(last.fbbs.find("+" + list_arc + " Nodelist for day " + std::to_string(c.list.day)),
            std::string::npos)
      << last.fbbs;
  EXPECT_NE(last.magic.find("+NODELIST " + dl + list_arc), std::string::npos) << last.magic;

  // A week later the diff arrives packed with ARC; apply-nodediff makes
  // the new list in the active directory through its absolute path.
  for (const std::string& f : {dl + list_arc, magic + list_arc, nl + "NODELIST." + d3(c.list.day)})
    set_file_date(f, c.list);
  pack(in + "NODEDIFF.A" + d2(c.diff.day), "NODEDIFF." + d3(c.diff.day),
       generated("diff", c.diff, sc), c.diff, sc);
  // The diff's archive was just made by root, after the first change of owner, so ownership is
  // handed over again.
  if (c.who.uid >= 0) chown_tree(node.root(), c.who.uid);
  dry_then_real("diff week");
  if (HasFatalFailure()) return;
  EXPECT_NE(last.commands.find("apply-nodediff " + nl + " NODELIST NODEDIFF"), std::string::npos)
      << last.commands;
  // The generator's own list for the diff's day is the yardstick: equal bytes show that the diff
  // was really applied to the list of the week before.
  EXPECT_EQ(read_file(nl + "NODELIST." + d3(c.diff.day)), generated("list", c.diff, sc));
}

// The second case crosses the year: day 361 plus 7 is 368, less the 365 days of 2026 gives day 3
// of 2027. The titles become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Weeks, DryRunWeeks,
                         ::testing::Values(DryRunCase{"MidYear",
                                                      {2026, 4, 26, 116},
                                                      {2026, 5, 3, 123},
                                                      {2026, 5, 10, 130},
                                                      {"root", -1}},
                                           DryRunCase{"TurnOfTheYear",
                                                      {2026, 12, 20, 354},
                                                      {2026, 12, 27, 361},
                                                      {2027, 1, 3, 3},
                                                      {"root", -1}},
                                           DryRunCase{"MidYearUnprivileged",
                                                      {2026, 4, 26, 116},
                                                      {2026, 5, 3, 123},
                                                      {2026, 5, 10, 130},
                                                      {"nobody", 65534}}),
                         [](const auto& info) { return std::string(info.param.title); });

// Runs vek with a seccomp filter that fails `syscall_nr` with EPERM, as a
// locked-down container or service manager would.
RunResult run_refusing(long syscall_nr, const std::vector<std::string>& argv,
                       const std::string& cwd, const std::string& scratch) {
  // Output goes to files and not pipes, so the child cannot block on a full pipe while the parent
  // waits. The scratch directory has to lie outside the node, or these files would show up in its
  // snapshots.
  RunResult result;
  const std::string out = scratch + "/stdout", err = scratch + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    // Exit codes 125, 126 and 127 mark a child that failed before vek started: at the filter, at
    // the setup, or at execve. _exit keeps the forked copy from running the test program's exit
    // handlers.
    if (o < 0 || e < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(o, 1);
    dup2(e, 2);
    // Loads the number of the system call and compares it. On a match the jump is 0 and the next
    // statement returns EPERM; otherwise it skips 1 and reaches the one that allows the call.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscall_nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
    // The kernel lets a process without privileges install a filter only after no_new_privs is
    // set. The filter outlasts execve and is inherited by children, so it also covers the programs
    // vek starts.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0)
      _exit(125);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child gets just PATH and LC_ALL. execve does not search PATH, so argv[0] has to be a
    // path already; PATH serves the commands vek runs.
    std::string path = "PATH=" + std::string(VEK_BUILD_DIR) + ":/usr/bin:/bin";
    char* env[] = {const_cast<char*>(path.c_str()), const_cast<char*>("LC_ALL=C"), nullptr};
    execve(args[0], args.data(), env);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal is reported as shells do it: signal 9 gives 128 + 9 = 137, apart
  // from the exit codes expected here.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

TEST(DryRun, RefusedNamespaceOrMountExitsThreeAndNothingRan) {
  struct Refusal {
    long nr;
    const char* says;
  };
  for (const Refusal& refusal : {Refusal{SYS_unshare, "namespace"}, Refusal{SYS_mount, "mount"}}) {
    SCOPED_TRACE(refusal.says);
    Node node;
    TempDir scratch;
    // A diff command that would leave its mark, and archivers to test.
    std::string config = Node::base_config(node);
    config.erase(config.find("SKIPTEST\n"));
    node.write_ctl(config + "TOSSFILES\nAPPLYDIFF\nAPPLYCOMMAND touch " + node.nl() +
                   "RAN.TXT\nUPDATE_FILELIST\n");
    write_file(node.in() + "NODELIST.123", "list\r\n");
    write_file(node.nl() + "NODEDIFF.124", "diff\r\n");
    write_file(node.dl() + "FILES.BBS", "");  // so that the real run has nothing to fail
    Tree before = snapshot(node.root());
    RunResult r = run_refusing(refusal.nr, {VEK_BINARY, "--dry-run", node.ctl()}, node.root(),
                               scratch.path());
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("Dry run impossible: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Operation not permitted. Nothing was run.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("VEK Firing up"), std::string::npos);
    EXPECT_EQ(r.out.find("== Dry run"), std::string::npos) << r.out;
    expect_same_tree(before, snapshot(node.root()));
    // Left to run, the same vek does its work: the refusal was the filter's.
    RunResult real =
        run_refusing(refusal.nr, {VEK_BINARY, node.ctl()}, node.root(), scratch.path());
    // Its one failure: the tossed list waits for a first list (vek --init).
    EXPECT_EQ(real.exit_code, 2) << real.err;
    EXPECT_TRUE(waits_for_init(node)) << real.out;
    EXPECT_TRUE(exists(node.nl() + "RAN.TXT"));
  }
}

TEST(DryRun, UnprivilegedRefusesAnotherGroupsFileBeforeRunning) {
  if (geteuid() != 0 || !has_setpriv()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  Node node;
  TempDir tmp;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\n");
  write_file(node.in() + "NODELIST.123", "list\r\n");
  chown_tree(node.root(), 65534);
  chown_tree(tmp.path(), 65534);
  // The mailer's group owns the received file: without root the overlay
  // could not copy it, so the dry run would not be the run.
  ASSERT_EQ(lchown((node.in() + "NODELIST.123").c_str(), 65534, 0), 0);
  Tree before = snapshot(node.root());
  RunResult r = run_program(as_user({"nobody", 65534}, {VEK_BINARY, "-n", node.ctl()}), node.root(),
                            {{"TMPDIR", tmp.path()}});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(r.err, "Dry run impossible: " + node.in() + "NODELIST.123" +
                       " belongs to another user or group (uid 65534, gid 0). Nothing was run.\n");
  EXPECT_EQ(r.out.find("VEK Firing up"), std::string::npos);
  expect_same_tree(before, snapshot(node.root()));
  expect_lines(list_dir(tmp.path()), {});
}

// Both spellings, alone or together, with the control file named or not:
// the run's log appears only in the report.
TEST(DryRun, SwitchesNameTheControlFileAsARunDoes) {
  struct Case {
    std::vector<std::string> args;
    const char* log;
  };
  const Case cases[] = {
      {{"--dry-run"}, "vek.log"},
      {{"-n", "first.ctl"}, "first.log"},
      {{"--dry-run", "-n", "-q"}, "vek.log"},
  };
  for (const Case& c : cases) {
    Node node;
    node.write_ctl(Node::base_config(node));
    // The two control files name different logs, so the log that the report lists as added tells
    // which of them was read.
    write_file(node.root() + "/first.ctl", crlf(Node::base_config(node) + "LOGFILE first.log\n"));
    Tree before = snapshot(node.root());
    RunResult r = node.run(c.args);
    SKIP_WHEN_REFUSED(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_same_tree(before, snapshot(node.root()));
    Report report = read_report(r.out, node.root());
    ASSERT_TRUE(report.found) << r.out << r.err;
    EXPECT_EQ(report.changes.size(), 1u);
    EXPECT_EQ(report.changes.begin()->rfind(std::string("added ") + c.log + " ", 0), 0u)
        << *report.changes.begin();
    expect_lines(report.log, {"VEK Firing up", "VEK Finished!"});
  }
}

// FILES.BBS, the magic list and the log may be links to files elsewhere,
// which a run rewrites in their own directory: those directories are
// overlaid too, and the targets keep their bytes.
TEST(DryRun, LinkedFilesElsewhereKeepTheirBytes) {
  Node node;
  TempDir elsewhere;
  const std::string magiclist = node.root() + "/magicnames";
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nMAGICLIST " + magiclist +
                 "\nMAGICDIR " + node.magic() + "\n");
  write_file(elsewhere / "FILES.BBS", "README.TXT   About\r\n");
  write_file(elsewhere / "magic.lst", "; magic names\r\n");
  write_file(elsewhere / "vek.log", "an old line\r\n");
  ASSERT_EQ(symlink((elsewhere / "FILES.BBS").c_str(), (node.dl() + "FILES.BBS").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "magic.lst").c_str(), magiclist.c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "vek.log").c_str(), node.logpath().c_str()), 0);
  write_file(node.in() + "NODELIST.123", "list\r\n");
  Tree before = snapshot(node.root()), before_elsewhere = snapshot(elsewhere.path());

  RunResult dry = node.run({"--dry-run", node.ctl()});
  SKIP_WHEN_REFUSED(dry);
  // The tossed list waits for a first list (vek --init): the run's one failure.
  EXPECT_EQ(dry.exit_code, 2) << dry.err;
  expect_same_tree(before, snapshot(node.root()));
  expect_same_tree(before_elsewhere, snapshot(elsewhere.path()));
  Report report = read_report(dry.out, elsewhere.path());
  ASSERT_TRUE(report.found) << dry.out;
  EXPECT_EQ(report.changes.count("changed FILES.BBS 55"), 1u) << dry.out;
  EXPECT_NE(report.fbbs.find("+NODELIST.123 Nodelist for day 123"), std::string::npos) << dry.out;
  EXPECT_NE(report.magic.find("+NODELIST " + node.dl() + "NODELIST.123"), std::string::npos)
      << dry.out;

  // The real run writes through the links: the dry run had to keep them.
  RunResult real = node.run();
  EXPECT_EQ(real.exit_code, 2) << real.err;
  EXPECT_TRUE(waits_for_init(node)) << real.out;
  EXPECT_EQ(tree_changes(before_elsewhere, snapshot(elsewhere.path())),
            (std::set<std::string>{
                "changed FILES.BBS 55",
                "changed magic.lst " + std::to_string(read_file(elsewhere / "magic.lst").size()),
                "changed vek.log " + std::to_string(read_file(elsewhere / "vek.log").size())}));
}

TEST(DryRun, WaitsForARunningRun) {
  Node node;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nAPPLYDIFF\nAPPLYCOMMAND sleep 1\n");
  write_file(node.in() + "NODELIST.123", "list\r\n");
  write_file(node.nl() + "NODEDIFF.124", "diff\r\n");
  auto real = std::async(std::launch::async, [&] { return node.run(); });
  for (int i = 0; i < 300 && !exists(node.logpath()); ++i) usleep(10000);
  RunResult dry = node.run({"--dry-run", node.ctl()});
  RunResult first = real.get();
  SKIP_WHEN_REFUSED(dry);
  // Its one failure: the tossed list waits for a first list (vek --init).
  EXPECT_EQ(first.exit_code, 2) << first.err;
  // Told about the node's directory that the real run holds first.
  std::vector<std::string> told;
  for (const std::string& dir : {node.in(), node.dl(), node.nl()})
    told.push_back("Another VEK run is using " + dir.substr(0, dir.size() - 1) +
                   "; waiting for it to end\n");
  // With the real run named ("(pid 4242, user 0)") unless it ended between
  // the dry run's try and its look at the kernel's locks.
  std::string err = without_named_run(dry.err);
  if (err.empty()) err = dry.err;
  EXPECT_NE(std::find(told.begin(), told.end(), err), told.end()) << dry.err;
  // The dry run saw the node as the real run left it: nothing left to toss.
  Report report = read_report(dry.out, node.root());
  ASSERT_TRUE(report.found) << dry.out;
  EXPECT_EQ(std::count(report.log.begin(), report.log.end(),
                       "Moving " + node.in() + "NODELIST.123 to " + node.dl() + "NODELIST.123"),
            0);
  EXPECT_TRUE(exists(node.dl() + "NODELIST.123"));
}

}  // namespace
}  // namespace vek::test
