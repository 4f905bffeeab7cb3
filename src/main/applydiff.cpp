// Difference application: when any diff lies in the active directory, the
// operator's APPLYCOMMAND runs once with its standard output captured beside
// the log and copied into it (DEBUG). Its exit status is not looked at.
#include <string>

#include "cfg/config.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"
#include "zip/run.h"

namespace vek {

namespace {

// The capture lies in the log file's directory: a place the operator owns,
// never a predictable name in a world-writable directory.
std::string capture_path() {
  const std::string& logfile = cinf->logfile;
  std::string::size_type cut = logfile.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : logfile.substr(0, cut + 1);
  if (dir.empty()) return dos::start_dir() + "/debugtmp.$$$";
  return dos::absolute_from_start(dir) + "debugtmp.$$$";
}

}  // namespace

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
  cmd.capture = capture_path();
  cmd.streams = dos::Streams::Stdout;
  log(cmd.line(), 1, 0);
  run_logged(cmd);
  log_file(cmd.capture);
}

}  // namespace vek
