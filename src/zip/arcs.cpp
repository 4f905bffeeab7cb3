// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

int unarchive(const std::string&, const std::string&) { return 0; }
int archive(const std::string&, const std::string&) { return 0; }

}  // namespace vek
