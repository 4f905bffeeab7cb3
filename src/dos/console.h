// The console and the clock: CP437 marks shown as Unicode on a UTF-8 locale
// (in ASCII otherwise), the banner to the controlling terminal only, standard
// output and error, and the local time (the Env's clock).
#pragma once

#include <string>

namespace vek::dos {

// True when the character set of the locale that LC_ALL, LC_CTYPE or LANG
// names is UTF-8, as setlocale and nl_langinfo tell (VEK's own locale is left
// as it was); for a locale not generated on this machine, when its name says
// UTF-8.
bool utf8_console();
// VEK's own CP437 text as the console shows it: the box-drawing characters
// and the marks 0xFE and 0xFB become UTF-8 on a UTF-8 console and ASCII
// (+ - | * v) on any other; other bytes pass.
std::string console_text(const std::string& cp437);
// Text from outside (file names, listings, captured output) as a terminal or
// a log may show it: C0 control bytes but tab, and DEL, become "\xNN"; with
// C1::Escape so do UTF-8's C1 controls (U+0080..U+009F). Other bytes pass, so
// CP437 letters stay as they are.
enum class C1 { Keep, Escape };
std::string escape_controls(const std::string& text, C1 c1);
// Writes `cp437` (converted) to /dev/tty; silently nothing without a terminal.
void write_banner(const std::string& cp437);
// Writes to a closed pipe fail instead of ending the process.
void ignore_broken_pipes();
// A write past the caller's file-size limit fails instead of ending the process.
void ignore_file_size_limit_signal();
// Standard output and error: line ends and tabs pass, every other control
// byte is shown as escape_controls shows it (C1 escaped on a UTF-8 console
// only), so nothing written can move the cursor, retitle the window or hide
// a line.
void write_stdout(const std::string& text);
void write_stderr(const std::string& text);

struct LocalTime {
  int year, month, day, hour, minute, second;
};
// The local date and time (the Env's clock).
LocalTime local_now();

}  // namespace vek::dos
