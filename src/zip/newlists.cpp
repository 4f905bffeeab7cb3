// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

void zip_new_lists() {}

}  // namespace vek
