// vek --check: the control file read as a run would read it, with nothing
// run and nothing changed.
#include "cfg/config.h"
#include "dos/fatal.h"

namespace vek {

int check_control_file() {
  try {
    if (read_control_file() == 0) return exit_stopped;
  } catch (const Fatal& fatal) {
    return fatal.code;
  }
  return exit_done;
}

}  // namespace vek
