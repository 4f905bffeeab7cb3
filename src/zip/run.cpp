// The one place that reports an outside command stopped at the time limit.
#include "zip/run.h"

#include "log/log.h"

namespace vek {

dos::RunStatus run_logged(const dos::ShellCommand& cmd) {
  // Names are resolved to their spelling on disk, which the command itself
  // may change: report the line as it was started.
  const std::string line = cmd.line();
  dos::RunStatus status = dos::run(cmd);
  if (status == dos::RunStatus::Stopped)
    log(strfmt("Command stopped after %d seconds: %s", dos::time_limit(), line.c_str()), 3, 1);
  return status;
}

}  // namespace vek
