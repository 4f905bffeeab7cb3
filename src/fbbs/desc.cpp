// Placeholder until this module is written.
#include "fbbs/fbbs.h"

namespace vek {

void getdesc(const std::string&, std::string& desc) { desc.clear(); }

}  // namespace vek
