// Placeholder until this module is written.
#include "misc/text.h"

namespace vek {

void fsplit(const std::string&, std::string&, std::string&, std::string&) {}
std::string::size_type striinc(const std::string&, const std::string&) { return std::string::npos; }
bool stridelete(const std::string&, std::string&) { return false; }
void strinsert(const std::string&, std::string&, std::string::size_type) {}
bool strisrep(std::string&, const std::string&, const std::string&) { return false; }
bool iequals(const std::string&, const std::string&) { return false; }
std::string upper(const std::string& s) { return s; }
int text_to_int(const std::string&) { return 0; }

}  // namespace vek
