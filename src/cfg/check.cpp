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
#include "dos/find.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "zip/zip.h"

namespace vek {

namespace {

struct Findings {
  std::vector<Finding> list;

  // An error: a run would fail its step `step` when that step has work.
  void error(int line, const std::string& text, Step step = Step::None) {
    list.push_back(Finding{line, false, text, step, ""});
  }
  // A warning: likely a mistake.
  void warning(int line, const std::string& text) {
    list.push_back(Finding{line, true, text, Step::None, ""});
  }
};

std::string join_words(const std::vector<std::string>& words, const char* sep) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : sep) + w;
  return out;
}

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
  // A name may end in a blank; whether it names what is there is checked
  // where the run uses it.
  if (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    f.warning(line, kw + " \"" + value + "\" ends in a blank" +
                        (path ? ", which is part of the name" : ""));
  if (kw == "LOGMODE" && !one_of(value, {"DEBUG", "VERBOSE", "TERSE", "NONE"}, true))
    f.warning(line, "LOGMODE " + value +
                        " is none of DEBUG, VERBOSE, TERSE, NONE: every entry is logged");
  if (kw == "LOGSTYLE" && !one_of(value, {"DBRIDGE", "BINK", "FRONTDOOR"}, true))
    f.error(line,
            "LOGSTYLE " + value + " is none of DBRIDGE, BINK, FRONTDOOR: the log gets no entries",
            Step::Log);
  if (kw == "CLEANUP" && !one_of(value, {"ALL", "DIFFS", "LISTS", "NONE"}, true))
    f.warning(line, "CLEANUP " + value +
                        " is none of ALL, DIFFS, LISTS, NONE: the active directory is not cleaned");
  if (kw == "FILELIST_ORDER" && !one_of(value, {"TOP", "SORT", "BOTTOM"}, false)) {
    const std::string text = "FILELIST_ORDER " + value +
                             " is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS entry is "
                             "written";
    if (cinf->updatelist != 0)
      f.error(line, text, Step::FilesOrder);
    else
      f.warning(line, text + " once UPDATE_FILELIST is on");
  }
  if (kw == "ARCPREF" && !one_of(value.substr(0, 1), {"Z", "A", "L"}, true))
    f.error(line, "ARCPREF " + value + " is none of Z, A, L: new lists are never packed",
            Step::Pack);
  if ((kw == "MAXLISTS" || kw == "MAXDIFFS") && !is_number(value))
    f.warning(line, kw + " " + value + " is not a number: it is read as " +
                        std::to_string(std::atoi(value.c_str())) + " (0 keeps every archive)");
}

// sh's keywords and the commands it runs itself: found without a search.
bool shell_own(const std::string& word) {
  for (const char* w : {"[", "{", "}", "!", "(", ")"})
    if (word == w) return true;
  return dos::shell_word(word);
}

// Words of sh's grammar after which the next word is a command again.
bool leads_command(const std::string& word) {
  for (const char* w : {"!", "{", "(", "if", "while", "until", "then", "do", "else", "elif"})
    if (word == w) return true;
  return false;
}

// The program a line that needs the shell starts first, with ~ and $VAR
// expanded as sh would expand them in its first word; "" when that cannot be
// told without running the line (a substitution, a pattern, quoting sh
// would take apart).
std::string shell_program(const std::string& command, bool& builtin) {
  builtin = false;
  std::string::size_type i = 0;
  for (;;) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    if (i < command.size() && command[i] == '(') {
      ++i;
      continue;
    }
    std::string::size_type end = command.find_first_of(" \t;&|()<>", i);
    if (end == i && end < command.size()) return "";
    if (end == std::string::npos) end = command.size();
    std::string word = command.substr(i, end - i);
    if (word.empty()) return "";
    i = end;
    if (leads_command(word)) continue;
    // An assignment in front of the command.
    std::string::size_type eq = word.find('=');
    if (eq != std::string::npos && eq > 0 &&
        std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      if (word.find_first_of("\"'`$\\") != std::string::npos) return "";
      continue;
    }
    if (shell_own(word)) {
      builtin = true;
      return word;
    }
    // A leading ~ or ~/ is the home directory; $NAME or ${NAME} the variable.
    if (word[0] == '~' && (word.size() == 1 || word[1] == '/')) {
      const char* home = std::getenv("HOME");
      if (home == nullptr) return "";
      word = home + word.substr(1);
    } else if (word[0] == '$') {
      bool braced = word.size() > 1 && word[1] == '{';
      std::string::size_type from = braced ? 2 : 1, to = from;
      while (to < word.size() &&
             (std::isalnum(static_cast<unsigned char>(word[to])) || word[to] == '_'))
        ++to;
      if (to == from || (braced && (to >= word.size() || word[to] != '}'))) return "";
      const char* value = std::getenv(word.substr(from, to - from).c_str());
      if (value == nullptr) return "";
      word = value + word.substr(braced ? to + 1 : to);
    }
    // Plain quotes around the name are sh's, not part of it.
    std::string plain;
    for (char c : word) {
      if (c == '\'' || c == '"') continue;
      plain += c;
    }
    if (plain.find_first_of("$`\\*?[~") != std::string::npos) return "";
    return plain;
  }
}

// Where a command runs, for a program named by a relative path.
struct Place {
  std::string dir;
  const char* what;
};

// True when every directory of the search path `path` is absolute: a bare
// program name is then found alike from any directory.
bool absolute_search(const std::string& path) {
  std::string::size_type from = 0;
  for (;;) {
    std::string::size_type colon = path.find(':', from);
    if (path.size() == from || path[from] != '/') return false;
    if (colon == std::string::npos) return true;
    from = colon + 1;
  }
}

// The search path of one reading, and what its checks found for bare names
// that any directory finds alike (ARC, UNARC and ARCVIEW name one program).
struct Lookups {
  const std::string path = dos::outside_path();
  const bool absolute = absolute_search(path);
  std::map<std::string, dos::Lookup> known;
};

// The checks of one command: its program found as the run will start it,
// from each directory the command may run in.
void check_command(Findings& f, int line, const char* kw, const std::string& command,
                   const std::vector<Place>& places, Lookups& lookups) {
  if (command.find_first_not_of(" \t") == std::string::npos) return;
  dos::ShellCommand cmd;
  cmd.program = command;
  std::vector<std::string> words = cmd.words();
  std::string program;
  if (!words.empty()) {
    program = words.front();
  } else {
    bool builtin = false;
    program = shell_program(command, builtin);
    if (builtin) return;
    if (program.empty()) {
      f.warning(line, std::string(kw) + " " + command +
                          ": its program cannot be checked without running it");
      return;
    }
  }
  const bool anywhere = program.find('/') == std::string::npos && lookups.absolute;
  std::map<std::string, dos::Lookup>& known = lookups.known;
  std::vector<std::string> found_in, missing_in;
  dos::Lookup worst = dos::Lookup::Found;
  for (const Place& p : places) {
    auto kept = anywhere ? known.find(program) : known.end();
    dos::Lookup l = kept != known.end() ? kept->second : dos::look_up(program, lookups.path, p.dir);
    if (anywhere) known.emplace(program, l);
    (l == dos::Lookup::Found ? found_in : missing_in).push_back(std::string(p.what));
    if (l != dos::Lookup::Found && worst != dos::Lookup::NotRunnable) worst = l;
  }
  const bool relative = program.find('/') != std::string::npos && program[0] != '/';
  if (found_in.empty()) {
    std::string why = worst == dos::Lookup::NotRunnable ? " cannot be run" : " is not found";
    std::string where = relative ? " from " + join_words(missing_in, " or ")
                        : program.find('/') == std::string::npos ? " on the PATH"
                                                                 : "";
    f.error(line, std::string(kw) + ": " + program + why + where);
  } else if (!missing_in.empty()) {
    f.warning(line, std::string(kw) + ": " + program + " is a relative name, found from " +
                        join_words(found_in, " and ") + " but not from " +
                        join_words(missing_in, " or ") +
                        ", where the run may start it: give its full path");
  }
}

}  // namespace

std::vector<Finding> config_findings(const std::string& text) {
  Findings f;
  // Where each keyword was set last, for the findings about its value.
  std::map<std::string, std::string> written;  // each keyword's last value as written
  std::vector<std::string> lines = dos::split_lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = static_cast<int>(n + 1);
    const std::string& l = lines[n];
    if (l.empty() || l[0] == ';' || l[0] == ' ') continue;
    std::string kw, value;
    split_string(l, kw, value);
    if (is_keyword(kw)) {
      written[kw] = value;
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
  for (const auto& [kw, value] : written) check_value(f, keyword_line(kw), kw, value);

  // The directories: there, directories, writable and searchable by this
  // user. DOWNLOADDIR and NODELISTDIR were checked with the refusals.
  if (cinf->toss != 0 && !cinf->inpath.empty()) {
    std::string why = dir_problem(cinf->inpath);
    const std::string shown = shown_path(written["INBOUNDDIR"]);
    if (why == "does not exist" || why == "is not a directory")
      f.error(keyword_line("INBOUNDDIR"), "INBOUNDDIR " + shown + " " + why, Step::Toss);
    else if (!why.empty())
      f.warning(keyword_line("INBOUNDDIR"),
                "INBOUNDDIR " + shown + " " + why + ": tossed files are copied, not moved");
  }
  if (!cinf->magicdir.empty() && keyword_line("MAGICDIR") != 0) {
    std::string why = dir_problem(cinf->magicdir);
    if (!why.empty())
      f.error(keyword_line("MAGICDIR"), "MAGICDIR " + shown_path(written["MAGICDIR"]) + " " + why,
              Step::Magic);
  }

  // The programs, as the run will start them and from where.
  const std::vector<Place> scratch = {{"", "a scratch directory"}};
  const std::vector<Place> current = {{cinf->nlpath, "NODELISTDIR (after an unpack)"},
                                      {dos::start_dir(), "the start directory"}};
  struct Cmd {
    const char* kw;
    const std::string* command;
    const std::vector<Place>* places;
    Step step;
  };
  const Cmd cmds[] = {{"ZIP", &cinf->zip, &scratch, Step::Command},
                      {"UNZIP", &cinf->unzip, &scratch, Step::Command},
                      {"ZIPVIEW", &cinf->zipv, &current, Step::Command},
                      {"ARC", &cinf->arc, &scratch, Step::Command},
                      {"UNARC", &cinf->unarc, &scratch, Step::Command},
                      {"ARCVIEW", &cinf->arcv, &current, Step::Command},
                      {"LZH", &cinf->lzh, &scratch, Step::Command},
                      {"UNLZH", &cinf->unlzh, &scratch, Step::Command},
                      {"LZHVIEW", &cinf->lzhv, &current, Step::Command},
                      {"APPLYCOMMAND", &cinf->apply, &current, Step::Apply}};
  Lookups lookups;
  for (const Cmd& c : cmds) {
    // A program named relative to a scratch directory is never there.
    std::vector<Place> places = *c.places;
    for (Place& p : places)
      if (p.dir.empty()) p.dir = "/nonexistent/scratch";
    std::size_t before = f.list.size();
    check_command(f, keyword_line(c.kw), c.kw, *c.command, places, lookups);
    for (std::size_t i = before; i < f.list.size(); ++i) {
      Finding& found = f.list[i];
      found.command = *c.command;
      // A diff command that no run starts is no error.
      if (c.step == Step::Apply && cinf->applydiff == 0 && !found.warning) {
        found.warning = true;
        found.text += " (APPLYDIFF is off: no run starts it)";
      }
      if (!found.warning) found.step = c.step;
    }
  }
  const char pref = dos::ascii_upper(cinf->arcpref.empty() ? 'Z' : cinf->arcpref[0]);
  struct Set {
    char type;
    const char* pack;
    const std::string* command;
  };
  for (const Set& s :
       {Set{'Z', "ZIP", &cinf->zip}, Set{'A', "ARC", &cinf->arc}, Set{'L', "LZH", &cinf->lzh}}) {
    if (s.type == pref && s.command->empty())
      f.error(keyword_line("ARCPREF") != 0 ? keyword_line("ARCPREF") : 1,
              std::string("ARCPREF ") + pref + " has no " + s.pack +
                  " command: new lists are never packed",
              Step::Pack);
  }
  if (cinf->applydiff != 0 && cinf->apply.find_first_not_of(" \t") == std::string::npos)
    f.error(keyword_line("APPLYDIFF"),
            "APPLYDIFF is on but there is no APPLYCOMMAND: diffs are unpacked and never applied",
            Step::Apply);

  // The log: a file this user can write, or a directory to make it in.
  if (!one_of(cinf->logmode, {"NONE"}, true)) {
    const std::string& log = cinf->logfile;
    std::string dir = log.substr(0, log.find_last_of('/') + 1);
    bool ok = dos::exists(log) ? dos::is_file(log) && dos::can_write(log)
                               : dos::is_dir(dir) && dos::can_write(dir) && dos::can_search(dir);
    if (!ok)
      f.error(keyword_line("LOGFILE") != 0 ? keyword_line("LOGFILE") : 1,
              "LOGFILE " + shown_path(written.count("LOGFILE") ? written["LOGFILE"] : log) +
                  " cannot be written by this user");
  }

  // Files the run rewrites: this user must be able to keep their owner and
  // group. FILES.BBS is kept, never made.
  if (cinf->updatelist != 0 && !cinf->dlpath.empty() && dos::is_dir(cinf->dlpath)) {
    // As upkeep finds it, in any letter case, or the sysop's link to it.
    std::vector<dos::FoundFile> found =
        dos::find_files(cinf->dlpath + "FILES.BBS", dos::ATTR_NORMAL);
    std::string bbs = found.empty() ? "" : cinf->dlpath + found.front().name;
    if (bbs.empty() && dos::is_trusted_link(cinf->dlpath + "FILES.BBS"))
      bbs = cinf->dlpath + "FILES.BBS";
    if (bbs.empty()) {
      f.error(keyword_line("UPDATE_FILELIST"),
              "UPDATE_FILELIST is on but " + cinf->dlpath + "FILES.BBS does not exist");
    } else {
      bool warning = false;
      std::string why = dos::rewrite_problem(bbs, warning);
      if (!why.empty() && warning)
        f.warning(keyword_line("UPDATE_FILELIST"), "FILES.BBS " + why);
      else if (!why.empty())
        f.error(keyword_line("UPDATE_FILELIST"), "FILES.BBS " + why);
    }
  }
  if (!cinf->magiclist.empty() && dos::is_file(cinf->magiclist)) {
    bool warning = false;
    std::string why = dos::rewrite_problem(cinf->magiclist, warning);
    if (!why.empty() && warning)
      f.warning(keyword_line("MAGICLIST"), "MAGICLIST " + why);
    else if (!why.empty())
      f.error(keyword_line("MAGICLIST"), "MAGICLIST " + why);
  }

  // A list name is unpacked only over a list of its name.
  if (dos::is_dir(cinf->nlpath)) {
    for (const ListName& l : listnames) {
      if (find_newest_byext(cinf->nlpath + l.listname + ".*") >= 0) continue;
      f.error(
          l.line,
          l.listname + " is not unpacked until a first " + l.listname + ".ddd is in NODELISTDIR",
          Step::FirstList);
    }
  }
  std::stable_sort(f.list.begin(), f.list.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return f.list;
}

std::string finding_line(const Finding& finding) {
  return ctlname + "(" + std::to_string(finding.line) +
         "): " + (finding.warning ? "warning: " : "") + finding.text;
}

int check_control_file() {
  std::string probe;
  if (!dos::read_text(ctlname, probe)) {
    dos::write_stderr(ctlname + ": cannot open: " + dos::error_text() + "\n");
    return exit_stopped;
  }
  // The reader's own refusals (overlong values, name groups, unusable
  // directories) are what a run refuses too.
  int usable = 0;
  try {
    usable = read_control_file();
    if (usable != 0 && check_run_directories() == 0) usable = 0;
  } catch (const Fatal& fatal) {
    return fatal.code;
  }
  // Not a mistake, but an editor's doing the sysop may want to know of.
  if (ctl_bom)
    dos::write_stderr(ctlname +
                      "(1): a UTF-8 byte-order mark begins the file; it is passed over\n");
  if (usable == 0) return exit_stopped;
  int errors = 0;
  for (const Finding& finding : config_findings(control_file_text())) {
    errors += finding.warning ? 0 : 1;
    dos::write_stderr(finding_line(finding) + "\n");
  }
  return errors > 0 ? exit_stopped : exit_done;
}

namespace {

std::vector<Finding> run_findings;

}  // namespace

void set_run_findings(std::vector<Finding> findings) {
  run_findings = std::move(findings);
}

const std::vector<Finding>& current_findings() {
  return run_findings;
}

std::string step_error(Step step) {
  for (const Finding& finding : run_findings)
    if (!finding.warning && finding.step == step) return finding_line(finding);
  return "";
}

std::string command_error(const std::string& command) {
  for (const Finding& finding : run_findings)
    if (!finding.warning && !finding.command.empty() && finding.command == command)
      return finding_line(finding);
  return "";
}

}  // namespace vek
