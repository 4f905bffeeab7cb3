// The log writer: console echo, the mode filter and one stamped line per
// entry in the style of a mailer log; the file is opened and closed for each
// entry so that nothing is held open while an outside program runs.
#include "log/log.h"

#include <cstdarg>
#include <cstdio>

#include "cfg/config.h"
#include "dos/ascii.h"
#include "dos/console.h"
#include "dos/file.h"

namespace vek {

namespace {

// Configuration words compare without regard to letter case.
bool same_word(const std::string& a, const char* b) {
  return dos::ascii_iequals(a, b);
}

enum class Style { Dbridge, Bink, Frontdoor, Unknown };

Style current_style() {
  if (same_word(cinf->logstyle, "DBRIDGE")) return Style::Dbridge;
  if (same_word(cinf->logstyle, "BINK")) return Style::Bink;
  if (same_word(cinf->logstyle, "FRONTDOOR")) return Style::Frontdoor;
  return Style::Unknown;
}

// The part of a log line in front of the message, two trailing blanks
// included; empty for an unknown style. `header` gets the line that opens a
// copy of captured output.
std::string stamp(Style style, const dos::LocalTime& t, std::string* header) {
  int year = t.year % 100;
  std::string prefix;
  std::string title = "Shell Command Result:\n";
  switch (style) {
    case Style::Dbridge:
      prefix = strfmt("%02d/%02d/%02d %02d:%02d  ", t.month, t.day, year, t.hour, t.minute);
      title = "Shell Command result:\n";
      break;
    case Style::Bink:
      prefix = strfmt("\xFE %02d %s %02d:%02d:%02d VEK  ", t.day, getmonth(t.month).c_str(), t.hour,
                      t.minute, t.second);
      break;
    case Style::Frontdoor:
      prefix = strfmt("\xFE %2d:%02d:%02d  ", t.hour, t.minute, t.second);
      break;
    case Style::Unknown:
      title.clear();
      break;
  }
  if (header != nullptr) *header = title.empty() ? std::string() : prefix + title;
  return prefix;
}

// A message as the log and the console show it: control bytes from outside
// escaped; only the line ends that close the message (two newlines at its end
// leave an empty line after the entry) stay line ends, so no text a message
// carries can start a line of its own in VEK's stamp.
std::string shown(const std::string& msg, dos::C1 c1) {
  std::string::size_type body = msg.find_last_not_of('\n');
  body = body == std::string::npos ? 0 : body + 1;
  return dos::escape_controls(msg.substr(0, body), c1) + msg.substr(body);
}

struct FailureState {
  int counts[16] = {};
  bool log_reported = false;
  bool quiet = false;
  bool silent = false;
};
FailureState state;

void count(Failure kind) {
  ++state.counts[static_cast<int>(kind)];
}

// Said once per run, with the reason, however many entries are lost.
void cannot_write_log() {
  std::string reason = dos::error_text();
  if (state.log_reported) return;
  state.log_reported = true;
  count(Failure::LogWrite);
  dos::write_stderr(dos::console_text("\xFB") + " Cannot open logfile " +
                    shown_path(cinf->logfile) + (reason.empty() ? "" : ": " + reason) + "\n");
}

void echo(const std::string& msg) {
  if (state.silent) return;
  dos::write_stdout(dos::console_text("\xFE") + " " +
                    shown(msg, dos::utf8_console() ? dos::C1::Escape : dos::C1::Keep) + "\n");
}

bool mode_logs(int priority) {
  if (same_word(cinf->logmode, "VERBOSE") && priority < 2) return false;
  if (same_word(cinf->logmode, "TERSE") && priority < 3) return false;
  if (same_word(cinf->logmode, "NONE")) return false;
  return true;
}

// What stands between the stamp and a line copied from an outside program's
// output: the blank of copied output and a bar no line of VEK's own begins
// with, so that no member name or output line can pass for VEK's own.
constexpr const char* copy_mark = " | ";

void write_entry(const std::string& msg, int priority, bool copied = false) {
  if (state.silent || cinf == nullptr || !mode_logs(priority)) return;
  Style style = current_style();
  std::string line;
  if (style != Style::Unknown)
    line = stamp(style, dos::local_now(), nullptr) + (copied ? copy_mark : "") +
           shown(msg, dos::C1::Escape) + "\n";
  // An unknown style still opens (and so creates) the file, with no entry.
  if (!dos::append_text(cinf->logfile, line)) cannot_write_log();
}

std::string without_newline(const std::string& st) {
  std::string msg = st;
  if (!msg.empty() && msg.back() == '\n') msg.pop_back();
  return msg;
}

}  // namespace

const FailureInfo failure_table[] = {
    {Failure::Move, "a file could not be moved (tossing, unpacking a plain list or diff)"},
    {Failure::Unpack, "an archive could not be unpacked (also while converting it)"},
    {Failure::Pack, "a list could not be packed, or an archive repacked"},
    {Failure::FilesEntry, "a FILES.BBS entry could not be written while UPDATE_FILELIST is on"},
    {Failure::FilesOpen, "FILES.BBS could not be opened while UPDATE_FILELIST is on"},
    {Failure::FilesRewrite, "FILES.BBS could not be rewritten"},
    {Failure::MagicRewrite, "the magic list could not be rewritten"},
    {Failure::Delete, "a file could not be deleted"},
    {Failure::MagicCopy, "an archive could not be copied into the magic directory"},
    {Failure::LogWrite, "the log file could not be written"},
    {Failure::DiffCommand, "the diff command failed (a non-zero exit status)"},
    {Failure::Write, "a file could not be written in full"},
    {Failure::Refused, "a list or archive was refused (a failed check of its contents)"},
    {Failure::NoFirstList, "a list archive waits but NODELISTDIR holds no first list of its name"},
};
const int failure_kinds = static_cast<int>(sizeof failure_table / sizeof failure_table[0]);
static_assert(sizeof failure_table / sizeof failure_table[0] <=
              sizeof FailureState::counts / sizeof(int));

void fail(Failure kind, const std::string& st, int priority) {
  count(kind);
  log_loud(st, priority);
}

void fail_stderr(Failure kind, const std::string& text) {
  count(kind);
  dos::write_stderr(text);
  write_entry(without_newline(text), 3);
}

void log_loud(const std::string& st, int priority) {
  std::string msg = without_newline(st);
  echo(msg);
  write_entry(msg, priority);
}

int failure_count() {
  int n = 0;
  for (int c : state.counts) n += c;
  return n;
}

int failure_count(Failure kind) {
  return state.counts[static_cast<int>(kind)];
}

void reset_failures() {
  bool was_quiet = state.quiet;
  bool was_silent = state.silent;
  state = FailureState();
  state.quiet = was_quiet;
  state.silent = was_silent;
}

void set_quiet(bool on) {
  state.quiet = on;
}

bool quiet() {
  return state.quiet;
}

void set_silent(bool on) {
  state.silent = on;
}

void log(const std::string& st, int priority, int screen) {
  std::string msg = without_newline(st);
  if (screen != 0 && !state.quiet) echo(msg);
  write_entry(msg, priority);
}

void log_copied(const std::string& st, int priority) {
  write_entry(without_newline(st), priority, true);
}

namespace {

// Copies the capture into the log when `to_log` (as the entries of one
// stamp) and onto the console when `shown`; false when the log could not be
// written.
bool copy_capture(dos::TextReader& captured, bool to_log, bool shown) {
  Style style = to_log ? current_style() : Style::Unknown;
  std::string out;
  std::string prefix;
  if (style != Style::Unknown) prefix = stamp(style, dos::local_now(), &out);
  bool logged = true;
  // Pieces of at most 298 characters, each ending at a line end; written
  // out as they come, however much the command printed.
  constexpr std::string::size_type piece_max = 298;
  std::string piece;
  bool ended = false;
  bool open_line = false;
  // Every captured line is one line of the log, its bytes escaped: an
  // outsider's line end or cursor control never makes or hides a line.
  while ((shown || style != Style::Unknown) && logged &&
         captured.getline(piece, &ended, piece_max)) {
    if (shown) echo(piece);
    if (style == Style::Unknown) continue;
    out += prefix + copy_mark + dos::escape_controls(piece, dos::C1::Escape);
    open_line = !ended;
    // A line end that no longer fits its piece comes as a piece of its own.
    if (ended) out += piece.size() < piece_max ? "\n" : prefix + copy_mark + "\n";
    if (out.size() >= 65536) {
      logged = dos::append_text(cinf->logfile, out);
      out.clear();
    }
  }
  // A last line without a line end is closed all the same.
  if (open_line) out += "\n";
  // An unknown style still opens (and so creates) the file, with no entry.
  return !to_log || (logged && dos::append_text(cinf->logfile, out));
}

}  // namespace

void log_file(const std::string& fname, bool keep) {
  if (state.silent || cinf == nullptr || !same_word(cinf->logmode, "DEBUG")) {
    if (!keep) dos::remove_file(fname);
    return;
  }

  dos::TextReader captured;
  if (!captured.open(fname)) {
    // The log is opened before the capture, so a missing capture still
    // reports an unusable log.
    if (!dos::append_text(cinf->logfile, "")) cannot_write_log();
    return;
  }
  if (!copy_capture(captured, true, false)) {
    cannot_write_log();
    return;
  }
  if (!keep) dos::remove_file(fname);
}

void log_file_loud(const std::string& fname) {
  bool logged = true;
  if (!state.silent) {
    dos::TextReader captured;
    if (captured.open(fname))
      logged = copy_capture(captured, cinf != nullptr && mode_logs(3), true);
  }
  if (!logged) cannot_write_log();
  dos::remove_file(fname);
}

std::string shown_path(const std::string& path) {
  if (path.empty() || (path.back() != ' ' && path.back() != '\t')) return path;
  return "\"" + path + "\"";
}

std::string counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string getmonth(int m) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (m < 1 || m > 12) return "";
  return names[m - 1];
}

std::string strfmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::string::size_type>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::string::size_type>(n));
  }
  va_end(again);
  return out;
}

}  // namespace vek
