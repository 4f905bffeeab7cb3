// The configuration: the one record `cinf`, the four name chains, the control
// file reader and the configuration check. Problems go to standard error;
// an unreadable control file ends the run (Fatal).
#pragma once

#include <string>
#include <vector>

namespace vek {

struct ControlInfo {
  int ctest = 0;
  int convert = 0;
  int maxdiffs = 0;
  int maxlists = 0;
  int toss = 0;
  int updatelist = 0;
  int applydiff = 0;
  std::string listorder;
  std::string dlpath;
  std::string nlpath;
  std::string inpath;
  std::string logfile;
  std::string logmode;
  std::string logstyle;
  std::string zip, zip2, unzip, unzip2, zipv, zipv2;
  std::string arc, arc2, unarc, unarc2, arcv, arcv2;
  std::string lzh, lzh2, unlzh, unlzh2, lzhv, lzhv2;
  std::string apply;
  std::string apply2;
  std::string arcpref;
  std::string cleanup;
  std::string magiclist;
  std::string magicdir;
};

// The chains keep the control file's order; entries at one index form a name
// group. Each walk keeps its own index.
// `line` is the control file's line that named it (0 when not read from one).
struct ListName {
  std::string listname;
  int flag = 0;
  int line = 0;
};
struct DiffName {
  std::string diffname;
  int flag = 0;
  int line = 0;
};
struct Desc {
  std::string desc;
  int flag = 0;
  int line = 0;
};

extern ControlInfo* cinf;
extern std::vector<ListName> listnames;
extern std::vector<DiffName> diffnames;
extern std::vector<Desc> listdesc;
extern std::vector<Desc> diffdesc;
extern std::string ctlname;
// The control file began with a UTF-8 byte-order mark, which was passed over.
extern bool ctl_bom;

void add_listname(const std::string& st, int line = 0);
void add_diffname(const std::string& st, int line = 0);
void add_ldesc(const std::string& st, int line = 0);
void add_ddesc(const std::string& st, int line = 0);

// A refusal of the control file: "ctlname(line): text" (text alone without a
// line) on standard error, kept for the log.
void refuse_line(int line, const std::string& text);
// The lines of the refusals since the control file was last read.
const std::vector<std::string>& refusal_lines();
// The control file's text as read_control_file read it.
const std::string& control_file_text();
// The last reading applied every line: its log setting is the file's.
bool control_file_read_whole();
// The control file's line that set `keyword` (upper case) last; 0 for none.
int keyword_line(const std::string& keyword);
// Why the run cannot work in the directory `dir`: "does not exist", "is not
// a directory", or that this user cannot write and search it; "" when it can.
std::string dir_problem(const std::string& dir);

// Creates a fresh zero-filled record and empties the chains (run start, tests).
void reset_config();

// Reads `ctlname` into the record and chains and runs the check. Returns -1
// when the configuration is usable, 0 when refused (reasons on stderr).
// Throws Fatal when the control file cannot be opened.
int read_control_file();
// The control file's keywords, and whether `word` (upper case) is one.
std::vector<std::string> keyword_words();
bool is_keyword(const std::string& word);
// The step a mistake of the control file fails whenever that step has work;
// None for one the run only tells at its start.
enum class Step { None, Log, Toss, Apply, FilesOrder, Pack, Command, FirstList, Magic };
// One mistake: an error fails `step` (or is told), a warning is told.
struct Finding {
  int line = 0;
  bool warning = false;
  std::string text;
  Step step = Step::None;
  std::string command;  // for a command's program: the command as configured
};
// The mistakes of a control file that was read and not refused, whose text
// is `text`: values, directories, programs, the files the run rewrites,
// ordered by line. Starts no program and changes nothing.
std::vector<Finding> config_findings(const std::string& text);
// "ctlname(N): [warning: ]text".
std::string finding_line(const Finding& finding);
// The findings a run goes by, and the first error of a step ("" for none)
// or of a command, as finding_line shows it.
void set_run_findings(std::vector<Finding> findings);
const std::vector<Finding>& current_findings();
std::string step_error(Step step);
std::string command_error(const std::string& command);
// vek --check: reads `ctlname` as a run would, runs and changes nothing,
// and reports what it finds on standard error. The exit code: 1 when a run
// would be refused or fail, 0 otherwise.
int check_control_file();
// Splits a control line into upper-cased keyword and value.
void split_string(const std::string& src, std::string& kw, std::string& op);
// Validates the chains, completes directory fields (trailing separator) and
// makes relative paths absolute against the start directory. 0 ok, 1 problem.
int valid_config_check();
// The directories no run can do without, for a configuration the check
// passed: DOWNLOADDIR, NODELISTDIR, and INBOUNDDIR when TOSSFILES is on. An
// empty setting names no directory (a tab after the keyword leaves it empty).
// With `usable`, DOWNLOADDIR and NODELISTDIR must also be directories this
// user can write and search (a run works in them; a look does not).
// 1 when all are, 0 when not (each refused with refuse_line).
int check_run_directories(bool usable = true);

}  // namespace vek
