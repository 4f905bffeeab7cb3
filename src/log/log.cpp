// The log writer: console echo, the mode filter and one stamped line per
// entry in the style of a mailer log; the file is opened and closed for each
// entry so that nothing is held open while an outside program runs.
#include "log/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "cfg/config.h"
#include "dos/console.h"
#include "dos/file.h"

namespace vek {

namespace {

// Configuration words compare without regard to letter case.
bool same_word(const std::string& a, const char* b) {
  std::string::size_type i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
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

void cannot_open_log() {
  dos::write_stderr(dos::console_text("\xFB") + " Cannot open logfile " + cinf->logfile + "\n");
}

}  // namespace

void log(const std::string& st, int priority, int screen) {
  std::string msg = st;
  if (!msg.empty() && msg.back() == '\n') msg.pop_back();

  if (screen != 0) dos::write_stdout(dos::console_text("\xFE") + " " + msg + "\n");
  if (cinf == nullptr) return;

  if (same_word(cinf->logmode, "VERBOSE") && priority < 2) return;
  if (same_word(cinf->logmode, "TERSE") && priority < 3) return;
  if (same_word(cinf->logmode, "NONE")) return;

  Style style = current_style();
  std::string line;
  if (style != Style::Unknown) line = stamp(style, dos::local_now(), nullptr) + msg + "\n";
  // An unknown style still opens (and so creates) the file, with no entry.
  if (!dos::append_text(cinf->logfile, line)) cannot_open_log();
}

void log_file(const std::string& fname) {
  if (cinf == nullptr || !same_word(cinf->logmode, "DEBUG")) {
    dos::remove_file(fname);
    return;
  }

  dos::TextReader captured;
  if (!captured.open(fname)) {
    // The log is opened before the capture, so a missing capture still
    // reports an unusable log.
    if (!dos::append_text(cinf->logfile, "")) cannot_open_log();
    return;
  }

  Style style = current_style();
  std::string out;
  bool logged = true;
  if (style != Style::Unknown) {
    std::string prefix = stamp(style, dos::local_now(), &out);
    // Pieces of at most 298 characters, each ending at a line end; written
    // out as they come, however much the command printed.
    constexpr std::string::size_type piece_max = 298;
    std::string piece;
    bool ended = false;
    while (logged && captured.getline(piece, &ended, piece_max)) {
      out += prefix + " " + piece;
      // A line end that no longer fits its piece comes as a piece of its own.
      if (ended) out += piece.size() < piece_max ? "\n" : prefix + " \n";
      if (out.size() >= 65536) {
        logged = dos::append_text(cinf->logfile, out);
        out.clear();
      }
    }
  }
  if (!logged || !dos::append_text(cinf->logfile, out)) {
    cannot_open_log();
    return;
  }
  dos::remove_file(fname);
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
