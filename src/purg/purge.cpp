// Placeholder until this module is written.
#include "purg/purg.h"

namespace vek {

int valid_listfile(const std::string&) { return 0; }
int purge(const std::string&, const std::string&, int) { return 0; }
int wipeoldest(const std::string&, const std::string&) { return 0; }
void purge_old() {}

}  // namespace vek
