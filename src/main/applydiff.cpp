// Placeholder until this module is written.
#include "main/run.h"

namespace vek {

void applydiffs() {}

}  // namespace vek
