// The log writer (modes, the three mailer styles, console echo) and the
// copying of captured command output into the log. A log that cannot be
// opened is reported on standard error; nothing else fails.
#pragma once

#include <string>

namespace vek {

// Writes `st` (one trailing newline dropped) to the log at `priority`
// (1 debug, 2 verbose, 3 terse); a non-zero `screen` echoes it as "■ st".
void log(const std::string& st, int priority, int screen);
// Copies captured output `fname` into the log in DEBUG mode; deletes it.
void log_file(const std::string& fname);
// "Jan".."Dec" for 1..12, "" otherwise.
std::string getmonth(int m);
// printf-style formatting into a string (messages are never cut).
std::string strfmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vek
