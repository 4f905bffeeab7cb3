// Difference application: when any diff lies in the active directory, the
// operator's APPLYCOMMAND runs once with its standard output captured in the
// run's private directory and copied into the log (DEBUG). Its exit status
// is not looked at.
#include <string>

#include "cfg/config.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"
#include "zip/run.h"

namespace vek {

void applydiffs() {
  int apply_necessary = 0;
  for (const DiffName& d : diffnames) {
    if (exist(strfmt("%s%s.*", cinf->nlpath.c_str(), d.diffname.c_str())) != 0) ++apply_necessary;
  }
  if (apply_necessary == 0) {
    log("No DIFFS found to apply", 2, 0);
    return;
  }
  log(strfmt("%d diffs found. Executing %s\n", apply_necessary, cinf->apply.c_str()), 3, 1);

  dos::ShellCommand cmd;
  cmd.program = cinf->apply;
  cmd.capture = dos::capture_path("debugtmp.$$$");
  cmd.streams = dos::Streams::Stdout;
  log(cmd.line(), 1, 0);
  run_logged(cmd);
  log_file(cmd.capture);
}

}  // namespace vek
