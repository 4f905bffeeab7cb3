// The configuration record and name chains, the control file reader and the
// configuration check. Everything here reports on standard error: the log is
// not usable before the configuration is.
#include "cfg/config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "dos/ascii.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "log/log.h"

namespace vek {

ControlInfo* cinf = nullptr;
std::vector<ListName> listnames;
std::vector<DiffName> diffnames;
std::vector<Desc> listdesc;
std::vector<Desc> diffdesc;
std::string ctlname = "vek.ctl";
bool ctl_bom = false;

namespace {

std::unique_ptr<ControlInfo> record;
// The lines of the last refusal, as standard error showed them, for the log.
std::vector<std::string> refusals;
// The line that set each keyword last.
std::map<std::string, int> keyword_lines;
// The control file's text as the last reading read it.
std::string control_text;
// The last reading took every line (no value refused it half way).
bool read_whole = false;

// The C library's decimal reading (white space, one sign, digits). A number
// beyond the 16-bit range is held at its end rather than wrapped: MAXLISTS
// 65537 must not become a limit of 1 and purge the download area.
int read_number(const std::string& s) {
  std::string::size_type i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
    value = std::min(value * 10 + (s[i] - '0'), 32768L);
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(std::min(value, 32767L));
}

enum class Kind { Text, Number, SwitchOn, SwitchOff, ListName, DiffName, ListDesc, DiffDesc };

struct Keyword {
  const char* word;
  Kind kind;
  std::string ControlInfo::*text;  // Text fields
  int ControlInfo::*number;        // Number and switch fields
  std::string::size_type limit;    // longest value the field holds
};

constexpr std::string::size_type no_limit = std::string::npos;

// The keywords in the order they are tested.
const Keyword keywords[] = {
    {"CONVERT", Kind::SwitchOn, nullptr, &ControlInfo::convert, no_limit},
    {"SKIPTEST", Kind::SwitchOff, nullptr, &ControlInfo::ctest, no_limit},
    {"MAXDIFFS", Kind::Number, nullptr, &ControlInfo::maxdiffs, no_limit},
    {"MAXLISTS", Kind::Number, nullptr, &ControlInfo::maxlists, no_limit},
    {"INBOUNDDIR", Kind::Text, &ControlInfo::inpath, nullptr, 78},
    {"NODELISTDIR", Kind::Text, &ControlInfo::nlpath, nullptr, 78},
    {"DOWNLOADDIR", Kind::Text, &ControlInfo::dlpath, nullptr, 78},
    {"LISTDESC", Kind::ListDesc, nullptr, nullptr, 79},
    {"DIFFDESC", Kind::DiffDesc, nullptr, nullptr, 79},
    {"LISTNAME", Kind::ListName, nullptr, nullptr, 34},
    {"DIFFNAME", Kind::DiffName, nullptr, nullptr, 34},
    {"LOGFILE", Kind::Text, &ControlInfo::logfile, nullptr, 79},
    {"LOGMODE", Kind::Text, &ControlInfo::logmode, nullptr, 29},
    {"LOGSTYLE", Kind::Text, &ControlInfo::logstyle, nullptr, 29},
    {"TOSSFILES", Kind::SwitchOn, nullptr, &ControlInfo::toss, no_limit},
    {"UPDATE_FILELIST", Kind::SwitchOn, nullptr, &ControlInfo::updatelist, no_limit},
    {"APPLYDIFF", Kind::SwitchOn, nullptr, &ControlInfo::applydiff, no_limit},
    {"APPLYCOMMAND", Kind::Text, &ControlInfo::apply, nullptr, 119},
    {"APPLYCOMMAND2", Kind::Text, &ControlInfo::apply2, nullptr, 119},
    {"FILELIST_ORDER", Kind::Text, &ControlInfo::listorder, nullptr, 9},
    {"ZIP", Kind::Text, &ControlInfo::zip, nullptr, 39},
    {"ZIP2", Kind::Text, &ControlInfo::zip2, nullptr, 39},
    {"UNZIP", Kind::Text, &ControlInfo::unzip, nullptr, 39},
    {"UNZIP2", Kind::Text, &ControlInfo::unzip2, nullptr, 39},
    {"ZIPVIEW", Kind::Text, &ControlInfo::zipv, nullptr, 39},
    {"ZIPVIEW2", Kind::Text, &ControlInfo::zipv2, nullptr, 39},
    {"ARC", Kind::Text, &ControlInfo::arc, nullptr, 39},
    {"ARC2", Kind::Text, &ControlInfo::arc2, nullptr, 39},
    {"UNARC", Kind::Text, &ControlInfo::unarc, nullptr, 39},
    {"UNARC2", Kind::Text, &ControlInfo::unarc2, nullptr, 39},
    {"ARCVIEW", Kind::Text, &ControlInfo::arcv, nullptr, 39},
    {"ARCVIEW2", Kind::Text, &ControlInfo::arcv2, nullptr, 39},
    {"LZH", Kind::Text, &ControlInfo::lzh, nullptr, 39},
    {"LZH2", Kind::Text, &ControlInfo::lzh2, nullptr, 39},
    {"UNLZH", Kind::Text, &ControlInfo::unlzh, nullptr, 39},
    {"UNLZH2", Kind::Text, &ControlInfo::unlzh2, nullptr, 39},
    {"LZHVIEW", Kind::Text, &ControlInfo::lzhv, nullptr, 39},
    {"LZHVIEW2", Kind::Text, &ControlInfo::lzhv2, nullptr, 39},
    {"ARCPREF", Kind::Text, &ControlInfo::arcpref, nullptr, 39},
    {"CLEANUP", Kind::Text, &ControlInfo::cleanup, nullptr, 19},
    {"MAGICLIST", Kind::Text, &ControlInfo::magiclist, nullptr, 199},
    {"MAGICDIR", Kind::Text, &ControlInfo::magicdir, nullptr, 198},
};

void store_defaults(ControlInfo& c) {
  c.convert = 0;
  c.maxdiffs = -1;
  c.maxlists = -1;
  c.toss = 0;
  c.updatelist = 0;
  c.applydiff = 0;
  c.ctest = 1;
  c.listorder = "SORT";
  c.dlpath.clear();
  c.nlpath.clear();
  c.inpath.clear();
  c.logfile = "VEK.LOG";
  c.logmode = "TERSE";
  c.logstyle = "DBRIDGE";
  for (std::string* f :
       {&c.zip,   &c.zip2,   &c.unzip, &c.unzip2, &c.zipv,      &c.zipv2,   &c.arc,   &c.arc2,
        &c.unarc, &c.unarc2, &c.arcv,  &c.arcv2,  &c.lzh,       &c.lzh2,    &c.unlzh, &c.unlzh2,
        &c.lzhv,  &c.lzhv2,  &c.apply, &c.apply2, &c.magiclist, &c.magicdir})
    f->clear();
  c.arcpref = "Z";
  c.cleanup = "NONE";
}

void apply_line(const Keyword& k, const std::string& value, int line) {
  switch (k.kind) {
    case Kind::Text:
      cinf->*k.text = value;
      break;
    case Kind::Number: {
      int n = read_number(value);
      cinf->*k.number = n == 0 ? -1 : n;
      break;
    }
    case Kind::SwitchOn:
      cinf->*k.number = 1;
      break;
    case Kind::SwitchOff:
      cinf->*k.number = 0;
      break;
    case Kind::ListName:
      add_listname(value, line);
      break;
    case Kind::DiffName:
      add_diffname(value, line);
      break;
    case Kind::ListDesc:
      add_ldesc(value, line);
      break;
    case Kind::DiffDesc:
      add_ddesc(value, line);
      break;
  }
}

void count_chain(std::size_t count, const char* message, int& problem) {
  if (count == 0) {
    std::string text = message;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    refuse_line(0, text);
    problem = 1;
  }
}

// The line of the first entry that has no partner in some other chain: where
// the name groups stop pairing up.
int mismatch_line() {
  std::size_t fewest =
      std::min({listnames.size(), diffnames.size(), listdesc.size(), diffdesc.size()});
  int line = 0;
  auto first_beyond = [&](int at) {
    if (at > 0 && (line == 0 || at < line)) line = at;
  };
  if (listnames.size() > fewest) first_beyond(listnames[fewest].line);
  if (diffnames.size() > fewest) first_beyond(diffnames[fewest].line);
  if (listdesc.size() > fewest) first_beyond(listdesc[fewest].line);
  if (diffdesc.size() > fewest) first_beyond(diffdesc[fewest].line);
  return line;
}

// A list or diff name is the base of a file name: a wildcard or a blank in it
// would make its searches take other files (LISTNAME * publishes all inbound
// mail and cleans the active list away), and one name in two places (a list
// name equal to a diff name) makes two name groups treat the same files.
void check_names(int& problem) {
  struct Use {
    const std::string* name;
    const char* keyword;
    int line;
  };
  std::vector<Use> uses;
  for (const ListName& l : listnames) uses.push_back({&l.listname, "LISTNAME", l.line});
  for (const DiffName& d : diffnames) uses.push_back({&d.diffname, "DIFFNAME", d.line});
  std::stable_sort(uses.begin(), uses.end(),
                   [](const Use& a, const Use& b) { return a.line < b.line; });
  auto refuse = [&](const Use& use, const std::string& why) {
    refuse_line(use.line, std::string(use.keyword) + " " + *use.name + " " + why);
    problem = 1;
  };
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const std::string& name = *uses[i].name;
    if (name.empty()) refuse(uses[i], "holds no name");
    if (name.find_first_of("*?") != std::string::npos) refuse(uses[i], "holds a wildcard");
    if (name.find_first_of(" \t") != std::string::npos) refuse(uses[i], "holds a blank");
    for (std::size_t j = 0; j < i; ++j) {
      if (dos::name_compare(name, *uses[j].name) != 0) continue;
      refuse(uses[i], std::string("is named already on line ") + std::to_string(uses[j].line) +
                          " (" + uses[j].keyword + ")");
      break;
    }
  }
}

}  // namespace

std::vector<std::string> keyword_words() {
  std::vector<std::string> words;
  for (const Keyword& k : keywords) words.push_back(k.word);
  return words;
}

bool is_keyword(const std::string& word) {
  for (const Keyword& k : keywords)
    if (word == k.word) return true;
  return false;
}

void add_listname(const std::string& st, int line) {
  listnames.push_back(ListName{st, 0, line});
}
void add_diffname(const std::string& st, int line) {
  diffnames.push_back(DiffName{st, 0, line});
}
void add_ldesc(const std::string& st, int line) {
  listdesc.push_back(Desc{st, 0, line});
}
void add_ddesc(const std::string& st, int line) {
  diffdesc.push_back(Desc{st, 0, line});
}

void refuse_line(int line, const std::string& text) {
  std::string shown = line > 0 ? ctlname + "(" + std::to_string(line) + "): " + text : text;
  dos::write_stderr(shown + "\n");
  refusals.push_back(shown);
}

const std::vector<std::string>& refusal_lines() {
  return refusals;
}

const std::string& control_file_text() {
  return control_text;
}

bool control_file_read_whole() {
  return read_whole;
}

int keyword_line(const std::string& keyword) {
  auto it = keyword_lines.find(keyword);
  return it == keyword_lines.end() ? 0 : it->second;
}

void reset_config() {
  record = std::make_unique<ControlInfo>();
  cinf = record.get();
  listnames.clear();
  diffnames.clear();
  listdesc.clear();
  diffdesc.clear();
  refusals.clear();
  keyword_lines.clear();
}

int read_control_file() {
  if (cinf == nullptr) reset_config();
  std::string text;
  dos::TextForm form;
  if (!dos::read_text(ctlname, text, &form)) {
    std::string reason = dos::error_text();
    dos::write_stderr("! ERROR! Can't open control file " + shown_path(ctlname) +
                      (reason.empty() ? "" : ": " + reason) + ".\n");
    dos::write_stderr(dos::console_text("\xFE") +
                      " The control file must be either in the current\n");
    dos::write_stderr("  directory or specified on the command line.\n");
    throw Fatal{1};
  }
  store_defaults(*cinf);
  ctl_bom = form.bom;
  control_text = text;
  refusals.clear();
  keyword_lines.clear();
  read_whole = true;

  std::vector<std::string> lines = dos::split_lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.empty() || line[0] == ';' || line[0] == ' ') continue;
    std::string kw, op;
    split_string(line, kw, op);
    for (const Keyword& k : keywords) {
      if (kw != k.word) continue;
      // A value that does not fit its field refuses the file: a cut path or
      // command would do the wrong thing quietly.
      // The reading stops there: the settings read so far, the log's among
      // them, are not the file's.
      const int at = static_cast<int>(n + 1);
      if (k.limit != no_limit && op.size() > k.limit) {
        refuse_line(at, std::string(k.word) + " value is longer than " + std::to_string(k.limit) +
                            " characters");
        read_whole = false;
        return 0;
      }
      // The system would read a name or path only up to a NUL byte.
      if (op.find('\0') != std::string::npos) {
        refuse_line(at, std::string(k.word) + " value holds a NUL byte");
        read_whole = false;
        return 0;
      }
      keyword_lines[k.word] = at;
      apply_line(k, op, at);
      break;
    }
  }
  return valid_config_check() == 0 ? -1 : 0;
}

void split_string(const std::string& src, std::string& kw, std::string& op) {
  kw.clear();
  op.clear();
  constexpr std::string::size_type kw_max = 15;
  std::string::size_type i = 0;
  while (i < src.size() && src[i] != ' ' && src[i] != '\n') {
    kw += dos::ascii_upper(src[i]);
    if (kw.size() == kw_max) break;  // the value shares the 15th character
    ++i;
  }
  while (i < src.size() && src[i] == ' ') ++i;
  if (i < src.size()) op = src.substr(i);
  if (!op.empty() && op.back() == '\n') op.pop_back();
}

namespace {

// Two roles in one directory destroy each other's files (a cleanup of the
// active directory would delete the download area). Checked only once the
// rest passed, so a file refused for other reasons gives exactly those
// messages.
void check_distinct_directories(int& problem) {
  struct Role {
    const char* keyword;
    const std::string* dir;
  };
  const Role roles[] = {{"INBOUNDDIR", cinf->toss != 0 ? &cinf->inpath : nullptr},
                        {"DOWNLOADDIR", &cinf->dlpath},
                        {"NODELISTDIR", &cinf->nlpath},
                        {"MAGICDIR", &cinf->magicdir}};
  for (std::size_t i = 0; i < 4; ++i) {
    dos::FileId a;
    if (roles[i].dir == nullptr || roles[i].dir->empty() || !dos::file_id(*roles[i].dir, a))
      continue;
    for (std::size_t j = i + 1; j < 4; ++j) {
      dos::FileId b;
      if (roles[j].dir->empty() || !dos::file_id(*roles[j].dir, b) || !(a == b)) continue;
      // The later of the two lines is the one that doubled the directory.
      refuse_line(std::max(keyword_line(roles[i].keyword), keyword_line(roles[j].keyword)),
                  std::string(roles[i].keyword) + " and " + roles[j].keyword +
                      " name one directory: " + shown_path(dos::drop_sep(*roles[j].dir)));
      problem = 1;
    }
  }
}

}  // namespace

int valid_config_check() {
  int problem = 0;
  count_chain(listnames.size(), "No List Names Provided!\n", problem);
  count_chain(diffnames.size(), "No List Diffnames Provided!\n", problem);
  count_chain(listdesc.size(), "No List Descriptions Provided!\n", problem);
  count_chain(diffdesc.size(), "No Diff Descriptions Provided!\n", problem);
  if (listnames.size() != diffnames.size() || listnames.size() != listdesc.size() ||
      diffnames.size() != diffdesc.size()) {
    // The message on a line of its own: the next one is not glued to it.
    refuse_line(mismatch_line(), "Mismatch in quantity of descriptions and names!");
    problem = 1;
  }
  check_names(problem);

  for (std::string* dir : {&cinf->inpath, &cinf->dlpath, &cinf->nlpath, &cinf->magicdir})
    *dir = dos::with_sep(*dir);
  // Relative names follow the start directory for the whole run, not the
  // directory the last archiver step entered.
  for (std::string* path : {&cinf->inpath, &cinf->dlpath, &cinf->nlpath, &cinf->magicdir,
                            &cinf->logfile, &cinf->magiclist}) {
    if (!path->empty()) *path = dos::absolute_from_start(*path);
  }
  if (problem == 0) check_distinct_directories(problem);
  return problem;
}

int check_run_directories(bool usable) {
  struct Need {
    const char* keyword;
    const std::string* dir;
    const char* why;
    bool used;  // the run works in it: it must be there and writable
  };
  const Need needs[] = {
      {"DOWNLOADDIR", &cinf->dlpath, "a run needs the download directory", true},
      {"NODELISTDIR", &cinf->nlpath, "a run needs the active nodelist directory", true},
      {"INBOUNDDIR", cinf->toss != 0 ? &cinf->inpath : nullptr, "TOSSFILES needs it", false},
  };
  int ok = 1;
  for (const Need& n : needs) {
    if (n.dir == nullptr) continue;
    const int line = keyword_line(n.keyword);
    if (n.dir->empty()) {
      refuse_line(line, std::string(n.keyword) + " is not set: " + n.why);
      ok = 0;
      continue;
    }
    if (!usable || !n.used) continue;
    std::string why = dir_problem(*n.dir);
    if (why.empty()) continue;
    refuse_line(line, std::string(n.keyword) + " " + shown_path(dos::drop_sep(*n.dir)) + " " + why);
    ok = 0;
  }
  return ok;
}

std::string dir_problem(const std::string& dir) {
  if (!dos::exists(dir)) return "does not exist";
  if (!dos::is_dir(dir)) return "is not a directory";
  // Its files are made and removed by name: both rights are needed.
  if (!dos::can_write(dir) || !dos::can_search(dir))
    return "cannot be written and searched by this user (" + dos::user_name() +
           "): it needs write and search (x) permission";
  return "";
}

}  // namespace vek
