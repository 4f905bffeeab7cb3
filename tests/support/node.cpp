/*
 * Gives end-to-end tests their input files, child processes and checks. A Node lays out
 * directories inside a TempDir, and its run methods build a command line for run_program, which
 * forks the child, gathers both output streams on two threads and returns them with an exit code.
 * Tests then look at that result or at the node's log with its time stamps cut off. The generating
 * and packing helpers also work through run_program, and they need a scratch directory from the
 * caller.
 */
#include "support/node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dos/console.h"
#include "dos/file.h"

namespace vek::test {

namespace fs = std::filesystem;

namespace {

// Outside a running test gtest has no current test, and the answer is false, so a TempDir
// destroyed there is removed.
bool current_test_failed() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return info != nullptr && info->result() != nullptr && info->result()->Failed();
}

// Reads until end of file, which a pipe reports once every copy of its write end is closed, those
// inherited by the child's own children included. A read interrupted by a signal is tried again;
// another error ends the loop with what was gathered.
void drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      (base.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : base) + "/vek-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy with its own terminating zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The path is empty when mkdtemp failed; there is nothing to remove then.
  if (path_.empty()) return;
  if (current_test_failed()) {
    std::fprintf(stderr, "kept test directory %s\n", path_.c_str());
    return;
  }
  dos::remove_host_tree(path_);
}

std::string TempDir::operator/(const std::string& rel) const {
  return path_ + "/" + rel;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
  // An existing entry of that name is accepted, so a repeated call does no harm.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) ADD_FAILURE() << "mkdir " << path;
}

void set_date(const std::string& path, int year, int month, int day) {
  set_time(path, year, month, day, 12, 0, 0);
}

void set_time(const std::string& path, int year, int month, int day, int hour, int minute,
              int second, long nanoseconds) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  timespec times[2] = {{t, nanoseconds}, {t, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "utimensat " << path;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads do not throw: a missing directory gives an empty list, and an error
  // on the way ends the listing with the names read so far.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != ".vek-days") names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `rel` is put in front without a separator, so it must bring its own slash: "in/" and the entry
// a/b give "in/a/b". The order is the one the directory iterator yields; callers that compare need
// to sort.
void walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec))
    out.push_back(rel + it->path().lexically_relative(dir).string());
}

// `any` marks a last line that has no LF: "a\r\nb\x1Ac" gives "a" and "b", while "a\r\n" gives "a"
// alone and no empty line after it. One CR is dropped before the line end; a CR elsewhere in the
// line stays.
std::vector<std::string> dos_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  bool any = false;
  for (char c : text) {
    if (c == '\x1a') break;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
      any = false;
      continue;
    }
    cur += c;
    any = true;
  }
  if (any) {
    if (!cur.empty() && cur.back() == '\r') cur.pop_back();
    lines.push_back(cur);
  }
  return lines;
}

// Each LF gets a CR, even one that already has it ("\r\n" becomes "\r\r\n"), so the input should
// have bare LF ends.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// `lines` counts the first line too: 3 gives first_line and the entries ",11,..." and ",12,...".
// The first line is written even for 0.
std::string sample_text(const std::string& first_line, int lines) {
  std::string out = first_line + "\r\n";
  for (int i = 1; i < lines; ++i)
    out += ",1" + std::to_string(i) + ",Sample_BBS,Town,Sysop_Name,1-555-0100,9600,CM\r\n";
  return out;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env, int timeout_seconds) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  // The child's environment is built from nothing, so a variable of the suite's own reaches it
  // only if it is copied here or passed in `env`.
  std::map<std::string, std::string> vars;
  vars["PATH"] = std::string(VEK_BUILD_DIR) + ":" +
                 (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  vars["LC_ALL"] = "C";
  vars["HOME"] = cwd;
  if (const char* v = std::getenv("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = v;
  if (const char* v = std::getenv("UBSAN_OPTIONS")) vars["UBSAN_OPTIONS"] = v;
  // A suite run under libfaketime (scripts/suite-on-date.sh) moves its
  // programs' clocks and file dates with its own.
  for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKE_UTIME", "FAKETIME_DONT_FAKE_MONOTONIC"})
    if (const char* v = std::getenv(name)) vars[name] = v;
  // The caller's entries go in last and win. A PATH given there replaces the whole value, build
  // directory included.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);

  pid_t pid = fork();
  if (pid == 0) {
    // The new session also makes the child the leader of a process group numbered `pid`, which the
    // kill of -pid after a timeout relies on.
    setsid();  // no controlling terminal: the banner is skipped
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // 126 here and 127 after a failed execve follow the shell's convention; the caller sees them
    // as ordinary exit codes.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args, envp;
    // The pointers refer to strings in the child's own copy of memory, which stay valid until
    // execve replaces it. Both arrays must end in a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string prog = argv[0];
    // execve does not search PATH, so a name without a slash is looked up here. If nothing
    // matches, the bare name is tried relative to `cwd`. The program still gets argv[0] as the
    // caller wrote it, since only `prog` changes.
    if (prog.find('/') == std::string::npos) {
      // search PATH from the child's environment
      std::string path = vars["PATH"];
      std::stringstream ss(path);
      std::string dir;
      while (std::getline(ss, dir, ':')) {
        std::string cand = dir + "/" + prog;
        if (access(cand.c_str(), X_OK) == 0) {
          prog = cand;
          break;
        }
      }
    }
    execve(prog.c_str(), args.data(), envp.data());
    _exit(127);
  }
  // The parent has to give up its write ends, or the reading threads would never see end of file
  // and the joins below would hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Both pipes are emptied while the child runs; otherwise a child that fills one would block on
  // its write and never exit. Each thread has its own string, and neither is read before the join.
  std::thread t_out([&] { drain(out_pipe[0], result.out); });
  std::thread t_err([&] { drain(err_pipe[0], result.err); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    // Polls without blocking, every 5 ms, so that the deadline can be checked between tries.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The group kill reaches the child's own children too, which may hold the pipes open. The
      // second kill covers a child that has not yet reached setsid and so has no group of its own.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, which also fills in the status decoded below.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << argv[0] << " did not finish within " << timeout_seconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t_out.join();
  t_err.join();
  close(out_pipe[0]);
  close(err_pipe[0]);
  // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else
    result.exit_code = 128 + WTERMSIG(status);
  return result;
}

Node::Node() : Node(std::string()) {}

Node::Node(const std::string& base) : dir_(base) {
  make_dir(root() + "/in");
  make_dir(root() + "/files");
  make_dir(root() + "/nl");
  make_dir(root() + "/magic");
}

// Uses the node for its paths and writes nothing. The text has LF ends, ready for extra lines and
// then write_ctl, which adds the CRs.
std::string Node::base_config(const Node& node) {
  std::string c;
  c += "INBOUNDDIR " + node.in() + "\n";
  c += "DOWNLOADDIR " + node.dl() + "\n";
  c += "NODELISTDIR " + node.nl() + "\n";
  c += "LOGFILE " + node.logpath() + "\n";
  c += "LISTNAME NODELIST\n";
  c += "DIFFNAME NODEDIFF\n";
  c += "LISTDESC Nodelist for day ~D\n";
  c += "DIFFDESC Nodediff for day ~D\n";
  c += "ZIP zip -j\nUNZIP unzip -o -j\nZIPVIEW unzip -Z1\n";
  c += "ARC arc aw\nUNARC arc xwo\nARCVIEW arc ln\n";
  c += "LZH vek-lzh-pack\nUNLZH lhasa xfi\nLZHVIEW lhasa l\n";
  c += "SKIPTEST\n";
  return c;
}

void Node::write_ctl(const std::string& text) const {
  write_file(ctl(), crlf(text));
}

RunResult Node::run(const std::vector<std::string>& args) const {
  return run_on(kRunDate[0], kRunDate[1], kRunDate[2], args);
}

// Arguments given here replace the default control file path and are not added to it, so a test
// that passes options must include ctl() itself where the run needs it. The dated runs follow the
// same rule.
RunResult Node::run_with_env(const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args) const {
  std::vector<std::string> argv{VEK_BINARY};
  if (args.empty())
    argv.push_back(ctl());
  else
    argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, root(), env);
}

RunResult Node::run_on(int year, int month, int day, const std::vector<std::string>& args) const {
  return run_on_with_env(year, month, day, {}, args);
}

namespace {

// The date goes in front of the program's own arguments, as zero-padded YYYY-MM-DD.
std::vector<std::string> vek_at_argv(const Node& node, int year, int month, int day,
                                     const std::vector<std::string>& args) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  std::vector<std::string> argv{VEK_AT_BINARY, date};
  if (args.empty())
    argv.push_back(node.ctl());
  else
    argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

RunResult Node::run_on_with_env(int year, int month, int day,
                                const std::map<std::string, std::string>& env,
                                const std::vector<std::string>& args) const {
  return run_program(vek_at_argv(*this, year, month, day, args), root(), env);
}

std::vector<std::string> Node::run_date_argv(const std::vector<std::string>& args) const {
  return vek_at_argv(*this, kRunDate[0], kRunDate[1], kRunDate[2], args);
}

std::vector<std::string> Node::log_messages() const {
  std::vector<std::string> out;
  for (const std::string& line : dos_lines(read_file(logpath()))) {
    // MM/DD/YY HH:MM  message
    bool stamped = line.size() >= 16 && line[2] == '/' && line[5] == '/' && line[8] == ' ' &&
                   line[11] == ':' && line[14] == ' ' && line[15] == ' ';
    out.push_back(stamped ? line.substr(16) : line);
  }
  return out;
}

// The first letter after the last dot picks the archiver, in either case: both "NODELIST.Z54" and
// "x.zip" mean zip. The archivers run in another directory than the suite's, so `archive` and
// `files` should be absolute paths.
bool make_archive(const std::string& archive, const std::vector<std::string>& files) {
  std::string::size_type dot = archive.rfind('.');
  char type = dot == std::string::npos ? '?' : static_cast<char>(std::toupper(archive[dot + 1]));
  // Keeps the trailing slash. Without a slash npos + 1 wraps to 0, and the directory is empty.
  std::string dir = archive.substr(0, archive.rfind('/') + 1);
  std::vector<std::string> argv;
  switch (type) {
    case 'Z':
      argv = {"zip", "-j", "-q", archive};
      break;
    case 'A':
      argv = {"arc", "aw", archive};
      break;
    case 'L':
      argv = {"vek-lzh-pack", archive};
      break;
    default:
      ADD_FAILURE() << "no archiver for " << archive;
      return false;
  }
  if (type == 'L' || type == 'A') {
    // arc stores the path as given and vek-lzh-pack takes one file: run each
    // from the file's own directory with its bare name.
    for (const std::string& f : files) {
      std::string fdir = f.substr(0, f.rfind('/') + 1);
      std::string bare = f.substr(f.rfind('/') + 1);
      std::vector<std::string> a = argv;
      a.push_back(bare);
      RunResult r = run_program(a, fdir.empty() ? dir : fdir);
      // A nonzero exit of arc is not reported here; for it the archive's existence decides the
      // result.
      if (r.exit_code != 0 && type == 'L') ADD_FAILURE() << "vek-lzh-pack: " << r.out << r.err;
    }
  } else {
    argv.insert(argv.end(), files.begin(), files.end());
    RunResult r = run_program(argv, dir.empty() ? "." : dir);
    if (r.exit_code != 0) ADD_FAILURE() << "zip: " << r.out << r.err;
  }
  return exists(archive);
}

// Matches a log line by its start, middle and end, leaving the archive's and the list's names
// between them open. The size comparison keeps the subtraction for the tail from wrapping below
// zero on a short line.
bool waits_for_init(const Node& node) {
  const std::string middle = " waits, but " + node.nl() + " holds no ";
  const std::string tail = " yet: vek --init " + node.ctl() + " puts a first list there";
  for (const std::string& l : node.log_messages()) {
    if (l.rfind(node.dl(), 0) == 0 && l.find(middle) != std::string::npos &&
        l.size() > tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

void expect_only_waits_for_init(const Node& node, const RunResult& r, int names) {
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_TRUE(waits_for_init(node)) << r.out;
  const std::vector<std::string> log = node.log_messages();
  const std::string count = "Failures in this run: " + std::to_string(names);
  // The whole message must be equal, so a count of 1 does not match a line that says 10.
  EXPECT_NE(std::find(log.begin(), log.end(), count), log.end()) << r.out;
}

// Either mark, the byte FE or an asterisk, is one byte and a space, so two bytes are cut. Lines
// without a mark are kept as they are.
std::vector<std::string> echo_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& l : dos_lines(out)) {
    if (l.rfind("\xFE ", 0) == 0 || l.rfind("* ", 0) == 0)
      lines.push_back(l.substr(2));
    else
      lines.push_back(l);
  }
  return lines;
}

std::string stray_control(const std::string& bytes, LineEnds ends) {
  for (std::string::size_type i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as less than 0x20.
    unsigned char u = static_cast<unsigned char>(bytes[i]);
    bool stray = false;
    // With CrLf an LF needs a CR before it and a CR needs an LF after it; with Lf every CR is
    // stray. So "a\nb" is reported at offset 1 for CrLf and passes for Lf.
    if (u == '\n')
      stray = ends == LineEnds::CrLf && (i == 0 || bytes[i - 1] != '\r');
    else if (u == '\r')
      stray = ends == LineEnds::Lf || i + 1 >= bytes.size() || bytes[i + 1] != '\n';
    else if (u != '\t' && (u < 0x20 || u == 0x7F))
      stray = true;
    else if (u == 0xC2 && i + 1 < bytes.size())
      stray = static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
    if (!stray) continue;
    // Shows up to 80 bytes, starting 40 before the stray one: offset 100 gives bytes 60 to 139.
    // Control bytes in the excerpt are written as hex in angle brackets, so that the message
    // itself is printable there.
    std::string::size_type from = i < 40 ? 0 : i - 40;
    std::ostringstream msg;
    msg << "control byte 0x" << std::hex << static_cast<int>(u) << " at offset " << std::dec << i
        << " in: ";
    for (char c : bytes.substr(from, 80)) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F)
        msg << "<" << std::hex << static_cast<int>(b) << std::dec << ">";
      else
        msg << c;
    }
    return msg.str();
  }
  return "";
}

// Lines are paired by index and not aligned, so one extra line near the top makes the following
// ones show up as differing too. Past the end of the shorter list only the other side is printed.
void expect_lines(const std::vector<std::string>& actual,
                  const std::vector<std::string>& expected) {
  if (actual == expected) return;
  std::ostringstream msg;
  msg << "lines differ (- expected, + actual):\n";
  size_t n = std::max(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string* e = i < expected.size() ? &expected[i] : nullptr;
    const std::string* a = i < actual.size() ? &actual[i] : nullptr;
    if (e && a && *e == *a) {
      msg << "  " << *e << "\n";
      continue;
    }
    if (e) msg << "- " << *e << "\n";
    if (a) msg << "+ " << *a << "\n";
  }
  ADD_FAILURE() << msg.str();
}

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise local to its file. It is built at run time during start-up, so static
// initialisers in other files should not use it.
const std::string kGenerator = std::string(VEK_BUILD_DIR) + "/nodelist-gen";

// The file name is fixed, so calls running at the same time need separate scratch directories. A
// failed run is recorded as a test failure and the bytes found are still returned, "" when no file
// was made.
std::string generated(const std::string& what, int year, int day, const std::string& scratch) {
  std::string path = scratch + "/gen.tmp";
  RunResult r =
      run_program({kGenerator, what, std::to_string(year), std::to_string(day), path}, scratch);
  EXPECT_EQ(r.exit_code, 0) << kGenerator << ": " << r.err;
  std::string bytes = read_file(path);
  std::remove(path.c_str());
  return bytes;
}

// Year and day number both come from the shifted date: 3 days after 30 December 2026 is 2 January
// 2027, day 2.
Day edition(int days) {
  const dos::LocalTime t = days_after(test_now(), days);
  return {t.year, t.month, t.day, day_of_year(t)};
}

std::string iso_date(const Day& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.mday);
  return buf;
}

std::string d3(int day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", day);
  return buf;
}

// Cuts the first of the three digits: 354 gives "54" and 7 gives "07".
std::string d2(int day) {
  return d3(day).substr(1);
}

std::string generated(const std::string& what, const Day& d, const std::string& scratch) {
  return generated(what, d.year, d.day, scratch);
}

// Seven years before a leap year is never one, so 29 February 2024 becomes 29 February 2017, which
// mktime carries to 1 March.
void set_file_date(const std::string& path, const Day& d) {
  set_date(path, d.year - 7, d.month, d.mday);
}

namespace {

void pack_dated(const std::string& archive, const std::string& name, const std::string& bytes,
                const Day* d, const std::string& scratch) {
  std::string file = scratch + "/" + name;
  write_file(file, bytes);
  // The date must be set before packing, since the archiver takes the file's time as the member's.
  if (d != nullptr) set_file_date(file, *d);
  // A failed ASSERT returns from this function at once, leaving the unpacked file in `scratch`;
  // the caller itself carries on.
  ASSERT_TRUE(make_archive(archive, {file})) << archive;
  std::remove(file.c_str());
}

}  // namespace

void pack(const std::string& archive, const std::string& name, const std::string& bytes,
          const std::string& scratch) {
  pack_dated(archive, name, bytes, nullptr, scratch);
}

void pack(const std::string& archive, const std::string& name, const std::string& bytes,
          const Day& d, const std::string& scratch) {
  pack_dated(archive, name, bytes, &d, scratch);
}

// The option -p writes member contents alone to standard output, so several members would run
// together. The program runs in "/", so `archive` must be an absolute path.
std::string unzipped(const std::string& archive) {
  RunResult r = run_program({"unzip", "-p", archive}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The pattern must match in full at the first " (pid ", with at least one digit in each number. In
// "x (pid 4242, user 0); y" the scan stops at the closing bracket, and the text is joined again
// from the semicolon: "x; y".
std::string without_named_run(const std::string& err) {
  const std::string open = " (pid ", user = ", user ";
  std::string::size_type at = err.find(open);
  if (at == std::string::npos) return "";
  std::string::size_type i = at + open.size();
  auto digits = [&](std::string::size_type& pos) {
    std::string::size_type from = pos;
    while (pos < err.size() && err[pos] >= '0' && err[pos] <= '9') ++pos;
    return pos > from;
  };
  if (!digits(i) || err.compare(i, user.size(), user) != 0) return "";
  i += user.size();
  if (!digits(i) || err.compare(i, 2, ");") != 0) return "";
  return err.substr(0, at) + err.substr(i + 1);
}

}  // namespace vek::test
