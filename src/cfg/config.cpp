// Placeholder until this module is written.
#include "cfg/config.h"

namespace vek {

ControlInfo* cinf = nullptr;
std::vector<ListName> listnames;
std::vector<DiffName> diffnames;
std::vector<Desc> listdesc;
std::vector<Desc> diffdesc;
std::string ctlname = "vek.ctl";
void add_listname(const std::string&) {}
void add_diffname(const std::string&) {}
void add_ldesc(const std::string&) {}
void add_ddesc(const std::string&) {}
void reset_config() {}
int read_control_file() { return 0; }
void split_string(const std::string&, std::string&, std::string&) {}
int valid_config_check() { return 1; }

}  // namespace vek
