// Placeholder until the platform layer is written.
#include "dos/dos.h"

namespace vek::dos {
// Both slash kinds count, so a path in DOS spelling ends in a separator just as a Unix one does.
bool is_sep(char c) { return c == '/' || c == '\\'; }
// The empty test has to come first, since back() on an empty string is undefined; "" gives false.
bool ends_with_sep(const std::string& p) { return !p.empty() && is_sep(p.back()); }
char sep_for(const std::string&) { return '/'; }
std::string with_sep(const std::string& d) { return d; }
std::string drop_sep(const std::string& p) { return p; }
bool has_drive(const std::string&) { return false; }
bool is_absolute(const std::string&) { return false; }
// One string stands behind both start_dir and current_dir, which return references to it: a
// reference a caller holds shows the new value after set_current_dir_for_tests, while change_dir
// leaves it alone.
static std::string cur = "/";
const std::string& start_dir() { return cur; }
const std::string& current_dir() { return cur; }
bool change_dir(const std::string&) { return false; }
void set_current_dir_for_tests(const std::string& d) { cur = d; }
std::string absolute_from_start(const std::string& p) { return p; }
std::string host_path(const std::string& p) { return p; }
std::vector<FoundFile> find_files(const std::string&, int) { return {}; }
bool wild_match(const std::string&, const std::string&) { return false; }
std::uint16_t date_word(std::time_t) { return 0; }
// Zero means equal for any pair, so the stable sort in place_entries keeps the order given, and
// its "< 0" test puts no added entry before an existing line; under SORT they all follow the last
// line.
int name_compare(const std::string&, const std::string&) { return 0; }
bool is_file(const std::string&) { return false; }
bool is_dir(const std::string&) { return false; }
bool remove_file(const std::string&) { return false; }
// On false the output string is left as the caller passed it, not cleared.
bool read_file(const std::string&, std::string&) { return false; }
bool read_text(const std::string&, std::string&) { return false; }
std::vector<std::string> split_lines(const std::string&) { return {}; }
bool write_text(const std::string&, const std::string&) { return false; }
// False makes write_entry in the log call cannot_write_log, which counts the failure and reports
// it once.
bool append_text(const std::string&, const std::string&) { return false; }
std::string to_dos_text(const std::string& t) { return t; }
Transfer::~Transfer() {}
bool Transfer::open_source(const std::string&) { return false; }
bool Transfer::same_file(const std::string&) const { return false; }
bool Transfer::create_dest(const std::string&) { return false; }
bool Transfer::finish() { return false; }
SafeRewrite::SafeRewrite(std::string t, std::string w, Mode m) : target_(t), work_(w), mode_(m) {}
SafeRewrite::~SafeRewrite() {}
bool SafeRewrite::open() { return false; }
bool SafeRewrite::write(const std::string&) { return false; }
bool SafeRewrite::commit() { return false; }
// With false, echo in the log picks C1::Keep over C1::Escape.
bool utf8_console() { return false; }
std::string console_text(const std::string& s) { return s; }
void write_banner(const std::string&) {}
void write_stdout(const std::string&) {}
void write_stderr(const std::string&) {}
LocalTime local_now() { return {}; }
void set_clock_for_tests(LocalTime (*)()) {}
std::string ShellCommand::line() const { return program; }
std::string ShellCommand::full_line() const { return program; }
bool ShellCommand::empty_program() const { return true; }
// The status is the same for every command, and no capture file is created.
RunStatus run(const ShellCommand&) { return RunStatus::NotStarted; }
void set_interpreter(Interpreter*) {}
// In seconds, so ten minutes; set_time_limit_for_tests does not alter it.
int time_limit() { return 600; }
void set_time_limit_for_tests(int) {}
std::string sh_quote(const std::string& s) { return s; }
}  // namespace vek::dos
