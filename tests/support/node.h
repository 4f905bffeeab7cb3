// Test support: fresh temporary directories (kept when a test fails), a
// temporary node for end-to-end runs of build/vek, file helpers, and a
// comparison of log lines without their time stamps.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/env.h"

namespace vek::test {

// A fresh directory under $TMPDIR (or /tmp); removed at the end of the test
// unless the test failed.
class TempDir {
 public:
  TempDir();
  // A fresh directory under `base` instead (another file system, say); ""
  // is the default.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const;

 private:
  std::string path_;
};

// Skips the test unless it runs as root, saying what it needs root for (a
// file given to another user, a run as another user): CI runs as root.
#define VEK_NEEDS_ROOT(what) \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << (what)

// A user and group id of nobody on the node: another local user (the board,
// a stranger planting links in a shared directory).
constexpr uid_t kStranger = 4242;

// File helpers for tests (they may use the OS directly).
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // "" when missing
bool exists(const std::string& path);
void make_dir(const std::string& path);
// Sets the modification time to the given local date (12:00), or to a local
// time to the nanosecond.
void set_date(const std::string& path, int year, int month, int day);
void set_time(const std::string& path, int year, int month, int day, int hour, int minute,
              int second, long nanoseconds = 0);
// Sorted bare names in a directory (all entries but . and ..). VEK's store
// of the view command's answers (.vek-days in the active directory) is left
// out: whether a run keeps one depends on how long ago the test made its
// archives; the store's own tests look at it by its name.
std::vector<std::string> list_dir(const std::string& path);
// Every entry below `dir` (symlinks not followed), appended to `out` as
// paths relative to it, each prefixed with `rel`.
void walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out);
// Lines of a DOS text (CR LF or LF split, CR dropped, Ctrl-Z ends).
std::vector<std::string> dos_lines(const std::string& text);
// Text with LF turned into CR LF.
std::string crlf(const std::string& text);
// Makes a plain nodelist-like file of `lines` text lines with CR LF.
std::string sample_text(const std::string& first_line, int lines);

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program with arguments in `cwd`, stdin /dev/null, the environment
// given (PATH gets the build directory in front for vek-lzh-pack and
// apply-nodediff; LC_ALL=C unless set), and a time limit.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env = {},
                      int timeout_seconds = 120);

// A node for one end-to-end case: directories in/, files/, nl/, magic/ and a
// control file vek.ctl under a fresh temporary directory.
class Node {
 public:
  Node();
  // The node's directory under `base` ("" for $TMPDIR).
  explicit Node(const std::string& base);
  const std::string& root() const { return dir_.path(); }
  std::string in() const { return root() + "/in/"; }
  std::string dl() const { return root() + "/files/"; }
  std::string nl() const { return root() + "/nl/"; }
  std::string magic() const { return root() + "/magic/"; }
  std::string ctl() const { return root() + "/vek.ctl"; }
  std::string logpath() const { return root() + "/vek.log"; }

  // The control lines for a working node with Debian's archivers: the
  // directories, LOGFILE, one name group NODELIST/NODEDIFF with descriptions
  // "Nodelist for day ~D" and "Nodediff for day ~D", the three command sets,
  // and SKIPTEST. Tests add or override lines with extra text.
  static std::string base_config(const Node& node);
  void write_ctl(const std::string& text) const;  // LF text, written with CR LF

  // Runs VEK with the control file (args default: the ctl path) in root() as
  // working directory, with its clock on 2026-12-20 (kRunDate), so that the
  // day numbers a test uses are judged the same on every day the suite runs.
  RunResult run(const std::vector<std::string>& args = {}) const;
  // The command line of such a run (vek-at, the run date, then `args`), for
  // run_program with a time limit or environment of the test's own.
  std::vector<std::string> run_date_argv(const std::vector<std::string>& args = {}) const;
  // build/vek itself on the real clock, with more environment.
  RunResult run_with_env(const std::map<std::string, std::string>& env,
                         const std::vector<std::string>& args = {}) const;
  // VEK with its clock on a date (12:00): build/vek-at, the same program
  // with the tests' clock hook set from its first argument.
  RunResult run_on(int year, int month, int day, const std::vector<std::string>& args = {}) const;
  RunResult run_on_with_env(int year, int month, int day,
                            const std::map<std::string, std::string>& env,
                            const std::vector<std::string>& args = {}) const;
  static constexpr int kRunDate[3] = {2026, 12, 20};

  // The log's lines with the DBRIDGE time stamp ("MM/DD/YY HH:MM  ") removed;
  // a line that does not carry one is kept whole.
  std::vector<std::string> log_messages() const;

 private:
  TempDir dir_;
};

// Packs `files` (paths) into `archive` with the real archiver for the type
// letter of the archive's extension (Z zip, A arc, L jlha through
// vek-lzh-pack), storing bare names. Returns true when the archive exists.
bool make_archive(const std::string& archive, const std::vector<std::string>& files);

// nodelist-gen, built beside vek.
extern const std::string kGenerator;
// nodelist-gen's `what` ("list" or "diff") of day `day` of `year`, as bytes;
// made in `scratch` and removed there.
std::string generated(const std::string& what, int year, int day, const std::string& scratch);

// A list's edition: its date and its day number.
struct Day {
  int year, month, mday;  // the edition date
  int day;                // its day number
};
// The edition `days` days after the suite's date (test_now()).
Day edition(int days);
// Its date as "YYYY-MM-DD".
std::string iso_date(const Day& d);
// A day number as an extension's three digits ("007"), and its last two.
std::string d3(int day);
std::string d2(int day);
// nodelist-gen's `what` of the edition `d`, as bytes.
std::string generated(const std::string& what, const Day& d, const std::string& scratch);
// Dates `path` seven years before the edition `d`: every date a test sets
// lies before the clock's, so the files each run makes are the newest.
void set_file_date(const std::string& path, const Day& d);
// Writes `bytes` as `name` in `scratch` (dated as the edition `d`, when
// given), packs it into `archive` with make_archive and removes it.
void pack(const std::string& archive, const std::string& name, const std::string& bytes,
          const std::string& scratch);
void pack(const std::string& archive, const std::string& name, const std::string& bytes,
          const Day& d, const std::string& scratch);
// The bytes of the one file inside a ZIP archive.
std::string unzipped(const std::string& archive);

// A run on a node that is not set up (nl/ holds no list of a list name)
// while a list archive of that name waits in the download directory fails
// on it, naming vek --init: true when the log has that line.
bool waits_for_init(const Node& node);
// The run reached its end and that was its only failure, for `names` list
// names: exit 2, the line, and "Failures in this run: <names>".
void expect_only_waits_for_init(const Node& node, const RunResult& r, int names = 1);

// Console lines of VEK's own echo ("* text" with LC_ALL=C) without the mark.
std::vector<std::string> echo_lines(const std::string& out);

// The first control byte in `bytes` that is not a tab or a line end ("" when
// there is none), shown with the text around it. Line ends are CR LF when
// `ends` is LineEnds::CrLf, LF alone otherwise. A UTF-8 C1 control (C2 80 to
// C2 9F) counts as a control byte.
enum class LineEnds { CrLf, Lf };
std::string stray_control(const std::string& bytes, LineEnds ends);

// A waiting run's message with the other run it names (" (pid 4242, user 0)"
// before a ';') taken out; "" when it names none.
std::string without_named_run(const std::string& err);

// gtest helper: compares two line lists and prints a readable diff.
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

}  // namespace vek::test
