// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

void unarc_to_active() {}

}  // namespace vek
