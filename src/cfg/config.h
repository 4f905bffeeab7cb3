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
void add_ldesc(const std::string& st);
void add_ddesc(const std::string& st);

// Creates a fresh zero-filled record and empties the chains (run start, tests).
void reset_config();

// Reads `ctlname` into the record and chains and runs the check. Returns -1
// when the configuration is usable, 0 when refused (reasons on stderr).
// Throws Fatal when the control file cannot be opened.
int read_control_file();
// The control file's keywords, and whether `word` (upper case) is one.
std::vector<std::string> keyword_words();
bool is_keyword(const std::string& word);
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
// 1 when all are set, 0 when not (each named on standard error).
int check_run_directories();

}  // namespace vek
