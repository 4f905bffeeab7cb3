// vek --check: the control file read as a run would read it, with nothing
// run and nothing changed, and the mistakes a run would not tell: words it
// does not know, values it would take otherwise than meant, directories and
// programs that are not there.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/ascii.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "zip/zip.h"

namespace vek {

namespace {

struct Findings {
  int errors = 0;
  int warnings = 0;

  // An error: a run would be refused, or would fail or lose work.
  void error(int line, const std::string& text) {
    ++errors;
    say(line, text);
  }
  // A warning: likely a mistake.
  void warning(int line, const std::string& text) {
    ++warnings;
    say(line, "warning: " + text);
  }
  static void say(int line, const std::string& text) {
    dos::write_stderr(ctlname + "(" + std::to_string(line) + "): " + text + "\n");
  }
};

// How far apart two words are (insertions, deletions, changes).
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearest_keyword(const std::string& word) {
  std::string best;
  std::size_t best_distance = 4;
  for (const std::string& k : keyword_words()) {
    std::size_t d = distance(word, k);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

bool one_of(const std::string& value, std::initializer_list<const char*> words, bool any_case) {
  for (const char* w : words) {
    if (any_case ? dos::ascii_iequals(value, w) : value == w) return true;
  }
  return false;
}

bool is_number(const std::string& value) {
  std::string::size_type i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  std::string::size_type digits = i;
  while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  return i > digits && i == value.size();
}

const char* const directory_keywords[] = {"INBOUNDDIR", "DOWNLOADDIR", "NODELISTDIR", "MAGICDIR"};
const char* const file_keywords[] = {"LOGFILE", "MAGICLIST"};

bool in(const std::string& word, std::initializer_list<const char*> words) {
  return std::find_if(words.begin(), words.end(), [&](const char* w) { return word == w; }) !=
         words.end();
}

// The checks of one line's value, as written.
void check_value(Findings& f, int line, const std::string& kw, const std::string& value) {
  bool path =
      in(kw, {"INBOUNDDIR", "DOWNLOADDIR", "NODELISTDIR", "MAGICDIR", "LOGFILE", "MAGICLIST"});
  if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    if (path)
      f.error(line, kw + " \"" + value + "\" ends in a blank, which is part of the name");
    else
      f.warning(line, kw + " \"" + value + "\" ends in a blank");
  }
  if (kw == "LOGMODE" && !one_of(value, {"DEBUG", "VERBOSE", "TERSE", "NONE"}, true))
    f.warning(line, "LOGMODE " + value +
                        " is none of DEBUG, VERBOSE, TERSE, NONE: every entry is logged");
  if (kw == "LOGSTYLE" && !one_of(value, {"DBRIDGE", "BINK", "FRONTDOOR"}, true))
    f.error(line,
            "LOGSTYLE " + value + " is none of DBRIDGE, BINK, FRONTDOOR: the log gets no entries");
  if (kw == "CLEANUP" && !one_of(value, {"ALL", "DIFFS", "LISTS", "NONE"}, true))
    f.warning(line, "CLEANUP " + value +
                        " is none of ALL, DIFFS, LISTS, NONE: the active directory is not cleaned");
  if (kw == "FILELIST_ORDER" && !one_of(value, {"TOP", "SORT", "BOTTOM"}, false))
    f.error(line, "FILELIST_ORDER " + value +
                      " is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS entry is written");
  if (kw == "ARCPREF" && !one_of(value.substr(0, 1), {"Z", "A", "L"}, true))
    f.error(line, "ARCPREF " + value + " is none of Z, A, L: new lists are never packed");
  if ((kw == "MAXLISTS" || kw == "MAXDIFFS") && !is_number(value))
    f.warning(line, kw + " " + value + " is not a number: it is read as " +
                        std::to_string(std::atoi(value.c_str())) + " (0 keeps every archive)");
}

// The program a command line starts: its first word, past any VAR=value.
std::string program_of(const std::string& command) {
  std::string::size_type i = 0;
  while (true) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    std::string::size_type end = command.find_first_of(" \t", i);
    if (end == std::string::npos) end = command.size();
    std::string word = command.substr(i, end - i);
    if (word.find('=') == std::string::npos || word.front() == '=' || end == command.size()) {
      // Quotes around the program are the shell's, not part of its name.
      word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      return word;
    }
    i = end;
  }
}

}  // namespace

int check_control_file() {
  std::string text;
  if (!dos::read_text(ctlname, text)) {
    dos::write_stderr(ctlname + ": cannot open: " + dos::error_text() + "\n");
    return exit_stopped;
  }
  Findings f;
  // The reader's own refusals (overlong values, name groups) come first.
  int usable = 0;
  try {
    usable = read_control_file();
    // Directories no run can do without, once the check passed.
    if (usable != 0 && check_run_directories() == 0) usable = 0;
  } catch (const Fatal& fatal) {
    return fatal.code;
  }
  if (usable == 0) ++f.errors;
  // Not a mistake, but an editor's doing the sysop may want to know of.
  if (ctl_bom)
    dos::write_stderr(ctlname +
                      "(1): a UTF-8 byte-order mark begins the file; it is passed over\n");

  // Where each keyword was set last, for the findings about its value.
  std::map<std::string, int> set_at;
  std::map<std::string, std::string> written;  // each keyword's last value as written
  std::vector<std::string> lines = dos::split_lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    const std::string& l = lines[n];
    if (l.empty() || l[0] == ';' || l[0] == ' ') continue;
    std::string kw, value;
    split_string(l, kw, value);
    if (is_keyword(kw)) {
      set_at[kw] = line;
      written[kw] = value;
      check_value(f, line, kw, value);
      continue;
    }
    // A tab or another separator after a keyword hides it from the reader.
    std::string::size_type cut = 0;
    while (cut < kw.size() && (std::isalnum(static_cast<unsigned char>(kw[cut])) || kw[cut] == '_'))
      ++cut;
    if (cut < kw.size() && is_keyword(kw.substr(0, cut))) {
      f.warning(line, kw.substr(0, cut) + " is followed by " +
                          (kw[cut] == '\t' ? std::string("a tab") : "'" + kw.substr(cut, 1) + "'") +
                          ", not a blank: the line is not read");
      continue;
    }
    std::string near = nearest_keyword(kw.substr(0, cut == 0 ? kw.size() : cut));
    f.warning(line, "unknown keyword " + kw.substr(0, cut == 0 ? kw.size() : cut) +
                        (near.empty() ? "" : " (did you mean " + near + "?)") +
                        ": the line is ignored");
  }
  if (usable == 0) return exit_stopped;

  auto line_of = [&](const char* kw) {
    auto it = set_at.find(kw);
    return it == set_at.end() ? 0 : it->second;
  };

  // The directories: there, directories, writable by this user, and apart.
  struct Dir {
    const char* kw;
    const std::string* path;
    bool used;
  };
  const Dir dirs[] = {{"INBOUNDDIR", &cinf->inpath, cinf->toss != 0},
                      {"DOWNLOADDIR", &cinf->dlpath, true},
                      {"NODELISTDIR", &cinf->nlpath, true},
                      {"MAGICDIR", &cinf->magicdir, !cinf->magicdir.empty()}};
  for (const Dir& d : dirs) {
    if (!d.used || line_of(d.kw) == 0 || d.path->empty()) continue;
    const std::string shown = shown_path(written[d.kw]);
    if (!dos::exists(*d.path))
      f.error(line_of(d.kw), std::string(d.kw) + " " + shown + " does not exist");
    else if (!dos::is_dir(*d.path))
      f.error(line_of(d.kw), std::string(d.kw) + " " + shown + " is not a directory");
    else if (!dos::can_write(*d.path))
      f.error(line_of(d.kw), std::string(d.kw) + " " + shown + " cannot be written by this user");
  }
  for (std::size_t i = 0; i < std::size(dirs); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (dirs[i].path->empty() || line_of(dirs[i].kw) == 0 || line_of(dirs[j].kw) == 0) continue;
      if (dos::same_dir(*dirs[i].path, *dirs[j].path))
        f.error(line_of(dirs[i].kw), std::string(dirs[i].kw) + " names the directory of " +
                                         dirs[j].kw + " (line " +
                                         std::to_string(line_of(dirs[j].kw)) + ")");
    }
  }

  // The programs: found on the PATH a run gives them.
  const std::string path = dos::outside_path();
  auto check_program = [&](const char* kw, const std::string& command) {
    if (command.empty()) return;
    std::string program = program_of(command);
    if (!program.empty() && !dos::find_program(program, path))
      f.error(line_of(kw), std::string(kw) + ": " + program + " is not found on the PATH");
  };
  check_program("ZIP", cinf->zip);
  check_program("UNZIP", cinf->unzip);
  check_program("ZIPVIEW", cinf->zipv);
  check_program("ARC", cinf->arc);
  check_program("UNARC", cinf->unarc);
  check_program("ARCVIEW", cinf->arcv);
  check_program("LZH", cinf->lzh);
  check_program("UNLZH", cinf->unlzh);
  check_program("LZHVIEW", cinf->lzhv);
  check_program("APPLYCOMMAND", cinf->apply);
  const char pref = dos::ascii_upper(cinf->arcpref.empty() ? 'Z' : cinf->arcpref[0]);
  struct Set {
    char type;
    const char* pack;
    const std::string* command;
  };
  for (const Set& s :
       {Set{'Z', "ZIP", &cinf->zip}, Set{'A', "ARC", &cinf->arc}, Set{'L', "LZH", &cinf->lzh}}) {
    if (s.type == pref && s.command->empty())
      f.error(line_of("ARCPREF") != 0 ? line_of("ARCPREF") : 1,
              std::string("ARCPREF ") + pref + " has no " + s.pack +
                  " command: new lists are never packed");
  }
  if (cinf->applydiff != 0 && cinf->apply.empty())
    f.error(line_of("APPLYDIFF"),
            "APPLYDIFF is on but there is no APPLYCOMMAND: diffs are unpacked and never applied");

  // The log: a file this user can write, or a directory to make it in.
  if (!one_of(cinf->logmode, {"NONE"}, true)) {
    const std::string& log = cinf->logfile;
    std::string dir = log.substr(0, log.find_last_of('/') + 1);
    bool ok = dos::exists(log) ? dos::is_file(log) && dos::can_write(log)
                               : dos::is_dir(dir) && dos::can_write(dir);
    if (!ok)
      f.error(line_of("LOGFILE") != 0 ? line_of("LOGFILE") : 1,
              "LOGFILE " + shown_path(written.count("LOGFILE") ? written["LOGFILE"] : log) +
                  " cannot be written by this user");
  }

  // FILES.BBS is kept, never made.
  if (cinf->updatelist != 0 && !cinf->dlpath.empty() && dos::is_dir(cinf->dlpath) &&
      !dos::exists(cinf->dlpath + "FILES.BBS"))
    f.error(line_of("UPDATE_FILELIST"),
            "UPDATE_FILELIST is on but " + cinf->dlpath + "FILES.BBS does not exist");

  // A list name is unpacked only over a list of its name.
  if (dos::is_dir(cinf->nlpath)) {
    for (const ListName& l : listnames) {
      if (find_newest_byext(cinf->nlpath + l.listname + ".*") >= 0) continue;
      f.error(l.line, l.listname + " is not unpacked until a first " + l.listname +
                          ".ddd is in NODELISTDIR");
    }
  }
  return f.errors > 0 ? exit_stopped : exit_done;
}

}  // namespace vek
