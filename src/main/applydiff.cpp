// Difference application: when any diff lies in the active directory, the
// operator's APPLYCOMMAND runs once with both its output streams captured in
// the run's private directory and copied into the log (DEBUG). A non-zero
// exit status is a failure of the run, and its output is then logged and
// shown whatever the mode.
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
  // Both streams: a diff applier tells why it failed on standard error.
  cmd.streams = dos::Streams::Both;
  log(cmd.line(), 1, 0);
  dos::Ending ending;
  dos::RunStatus status = run_logged(cmd, &ending);
  // A command that could not be started is the shell's 127; one stopped at
  // the time limit was killed (SIGKILL).
  int code = status == dos::RunStatus::NotStarted ? 127
             : status != dos::RunStatus::Ran      ? 128 + 9
             : ending.signal != 0                 ? 128 + ending.signal
                                                  : ending.code;
  if (code == 0) {
    log_file(cmd.capture);
    return;
  }
  // The node is not current: the reason goes where the sysop looks.
  fail(Failure::DiffCommand,
       strfmt("Diff command failed with exit code %d: %s", code, cinf->apply.c_str()));
  log_file_loud(cmd.capture);
}

}  // namespace vek
