// Placeholder until this module is written.
#include "main/run.h"

namespace vek {

int vek_main(int, char**) { return 0; }

}  // namespace vek
