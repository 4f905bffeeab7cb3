// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

int confidence_test() { return 1; }

}  // namespace vek
