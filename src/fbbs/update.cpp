// Placeholder until this module is written.
#include "fbbs/fbbs.h"

namespace vek {

void update_list(const std::string&) {}
void multi_update_list() {}
void modify_fbbs_entry(const std::string&, const std::string&) {}

}  // namespace vek
