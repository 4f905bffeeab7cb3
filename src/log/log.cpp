// Placeholder until this module is written.
#include "log/log.h"

namespace vek {

void log(const std::string&, int, int) {}
void log_file(const std::string&) {}
std::string getmonth(int) { return ""; }
std::string strfmt(const char*, ...) { return ""; }

}  // namespace vek
