// The log writer (modes, the three mailer styles, console echo), the
// copying of captured command output into the log, and the run's failures:
// one table of what counts as a step that did not do its work, reported
// where it happens and counted for the exit code. A log that cannot be
// written is reported on standard error once per run, and is a failure too.
#pragma once

#include <string>

namespace vek {

// A step that did not do its work. What the run handles as its normal course
// (nothing to do, a missing magic list created, no FILES.BBS while
// UPDATE_FILELIST is off, a member left out of an archive) is no failure.
enum class Failure {
  Move,
  Unpack,
  Pack,
  FilesEntry,
  FilesOpen,
  FilesRewrite,
  MagicRewrite,
  Delete,
  MagicCopy,
  LogWrite,
  DiffCommand,
  Write,
  Refused,
  NoFirstList,
};

struct FailureInfo {
  Failure kind;
  const char* what;  // one line for the sysop's documentation
};
// Every kind of failure, in the order of the enum.
extern const FailureInfo failure_table[];
extern const int failure_kinds;

// Logs `st` at `priority` (3 unless told) and always echoes it to the
// console, also under --quiet; counts one failure of `kind`.
void fail(Failure kind, const std::string& st, int priority = 3);
// The same for the few failures told on standard error: `text` goes there
// as it is and into the log at priority 3 (without its newline).
void fail_stderr(Failure kind, const std::string& text);
// Logs `st` at `priority` and echoes it also under --quiet, counting
// nothing: what a quiet run must still show (the count of its failures).
void log_loud(const std::string& st, int priority);
// Failures reported since the run started (or the last reset).
int failure_count();
// How many of the given kind (tests, the end of the run).
int failure_count(Failure kind);
void reset_failures();
// Under --quiet the console shows only failures; the log is unchanged.
void set_quiet(bool quiet);
bool quiet();
// A look at the node that must change nothing (vek --status): no entry is
// written to the log and nothing is echoed, failures included.
void set_silent(bool silent);

// Writes `st` (one trailing newline dropped) to the log at `priority`
// (1 debug, 2 verbose, 3 terse); a non-zero `screen` echoes it as "■ st".
void log(const std::string& st, int priority, int screen);
// Writes `st`, a line copied from an outside program's output, to the log
// at `priority` with the mark of copied lines after the stamp (" | "), which
// no line of VEK's own has: a listing cannot forge one.
void log_copied(const std::string& st, int priority);
// Copies captured output `fname` into the log in DEBUG mode, each line with
// the mark of copied lines; deletes it unless `keep` (a capture without a
// name, read through its descriptor's path).
void log_file(const std::string& fname, bool keep = false);
// Copies captured output `fname` into the log whatever the mode (each line
// at priority 3, unless LOGMODE NONE) and shows it on the console also under
// --quiet: the output of a command that failed. Deletes it.
void log_file_loud(const std::string& fname);
// `path` as messages show it: in quotes when it ends in a blank, so that the
// blank is seen; unchanged otherwise.
std::string shown_path(const std::string& path);
// A count and its noun, the singular for one: "1 day", "2 days".
std::string counted(long long n, const char* one, const char* many);
// "Jan".."Dec" for 1..12, "" otherwise.
std::string getmonth(int m);
// printf-style formatting into a string (messages are never cut).
std::string strfmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vek
