// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

int find_newest_byext(const std::string&) { return -1; }
int find_newest_bydate(const std::string&, std::string&) { return -1; }

}  // namespace vek
