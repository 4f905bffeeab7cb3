// The one place that reports an outside command stopped at the time limit.
#include "zip/run.h"

#include "cfg/config.h"
#include "log/log.h"

namespace vek {

dos::RunStatus run_logged(const dos::ShellCommand& cmd, dos::Ending* ending,
                          const std::function<void()>& during) {
  // Names are resolved to their spelling on disk, which the command itself
  // may change: report the line as it was started.
  const std::string line = cmd.line();
  dos::Ending ended;
  dos::RunStatus status = dos::run(cmd, &ended, during);
  if (status == dos::RunStatus::Stopped)
    log_loud(
        "Command stopped after " + counted(dos::time_limit(), "second", "seconds") + ": " + line,
        3);
  if (status == dos::RunStatus::Overrun)
    log_loud(strfmt("Command stopped, %s written: %s", ended.bound.c_str(), line.c_str()), 3);
  // A program the control file's check did not find: the finding goes with
  // the failure that follows.
  if (status == dos::RunStatus::NotStarted ||
      (status == dos::RunStatus::Ran && (ended.code == 127 || ended.code == 126))) {
    std::string mistake = command_error(cmd.program);
    if (!mistake.empty()) log_loud(mistake, 3);
  }
  if (ending != nullptr) *ending = ended;
  return status;
}

}  // namespace vek
