// vek --check: the control file read as a run would read it, with nothing
// run and nothing changed.
#include "cfg/config.h"
#include "dos/console.h"
#include "dos/fatal.h"

namespace vek {

int check_control_file() {
  try {
    int usable = read_control_file();
    // Not a mistake, but an editor's doing the sysop may want to know of.
    if (ctl_bom)
      dos::write_stderr(ctlname +
                        "(1): a UTF-8 byte-order mark begins the file; it is passed over\n");
    if (usable == 0) return exit_stopped;
  } catch (const Fatal& fatal) {
    return fatal.code;
  }
  return exit_done;
}

}  // namespace vek
