// Placeholder until this module is written.
#include "misc/fileops.h"

namespace vek {

std::vector<FileListEntry> filelist;
int exist(const std::string&) { return 0; }
int movefile(const std::string&, const std::string&, int) { return 0; }
void movefiles(const std::string&, const std::string&) {}
void extract_path(std::string&) {}
int cdd(const std::string&) { return 1; }
int driveltr_to_num(const std::string& drv) { return drv.empty() ? 0 : (drv[0] & ~0x20) - 'A'; }

}  // namespace vek
