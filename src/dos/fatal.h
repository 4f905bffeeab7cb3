// The one exception of VEK: an early stop of the run with an exit code.
// Thrown only where the run must end at once; caught by vek_main.
#pragma once

namespace vek {

struct Fatal {
  int code = 1;
};

}  // namespace vek
