// Placeholder until this module is written.
#include "mag/mag.h"

namespace vek {

void magic_update() {}
void update_magicdir() {}
int copyfile(const std::string&, const std::string&) { return 0; }
void update_magiclist() {}
int islistname(const std::string&, std::string& found) { found.clear(); return 0; }
void clearflags() {}

}  // namespace vek
