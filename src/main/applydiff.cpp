// Difference application: when any diff lies in the active directory, the
// operator's APPLYCOMMAND runs once with both its output streams captured in
// the run's private directory and copied into the log (DEBUG). A non-zero
// exit status is a failure of the run, and its output is then logged and
// shown whatever the mode. Every list the command wrote passes the list
// check, or is set aside.
#include <map>
#include <string>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/find.h"
#include "dos/identity.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "purg/purg.h"
#include "zip/run.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The list files of every list name in the active directory, by path.
std::map<std::string, dos::FileIdentity> active_lists() {
  std::map<std::string, dos::FileIdentity> lists;
  for (const ListName& l : listnames) {
    for (const dos::FoundFile& f :
         dos::find_files(cinf->nlpath + l.listname + ".*", dos::ATTR_NORMAL)) {
      if (valid_listfile(f.name) == 0) continue;
      dos::FileIdentity id;
      if (dos::file_identity(cinf->nlpath + f.name, id)) lists[cinf->nlpath + f.name] = id;
    }
  }
  return lists;
}

// Checks each list the diff command made or changed; a refused one is set aside.
void check_new_lists(const std::map<std::string, dos::FileIdentity>& before) {
  dos::forget_listing(cinf->nlpath);
  for (const auto& [path, id] : active_lists()) {
    auto was = before.find(path);
    if (was != before.end() && was->second == id) continue;
    std::string dir, name, ext;
    fsplit(path, dir, name, ext);
    int day = read_day(text_to_int(ext));
    if (day <= 0) continue;
    std::string why = list_file_refusal(path, day);
    if (!why.empty())
      refuse_list(path, "the diff command", why);
    else
      note_installed(path);
  }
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
  // No command, or one whose program is not there: the diffs would wait for
  // ever with the run calling it a success.
  const std::string mistake = step_error(Step::Apply);
  if (!mistake.empty()) {
    fail(Failure::DiffCommand, "Diff command not run: " + mistake);
    return;
  }
  const std::map<std::string, dos::FileIdentity> before = active_lists();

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
  // Every list the command wrote passes the list check before it is taken,
  // whatever the command's status said.
  check_new_lists(before);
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
