// Placeholder until this module is written.
#include "main/run.h"

namespace vek {

void toss_inbound() {}

}  // namespace vek
