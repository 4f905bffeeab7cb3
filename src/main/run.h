// Run control: the program's entry with its fixed sequence of steps, and the
// steps that belong to no other subsystem (tossing, diff application, active
// directory cleanup). Early stops arrive as Fatal and become exit code 1;
// a run that reached its end with failures exits 2.
#pragma once

#include <list>
#include <string>

#include "dos/file.h"

namespace vek {

// What one invocation does: a run, or one of the modes that exclude each
// other.
enum class Mode { Run, Check, DryRun, Status, Init };

struct CommandLine {
  Mode mode = Mode::Run;
  bool quiet = false;
  bool json = false;     // --json: the status as one JSON document
  bool help = false;     // --help (wins over everything but an earlier --version)
  bool version = false;  // --version
  std::string ctlname = "vek.ctl";
  std::string refused;  // why the command line is refused ("" when it is not)
};
// Reads the switches and the control file name: the last argument that does
// not begin with '-' names the file; -h and -? ask for the usage; other
// single-dash switches than -q and -n are ignored; an unknown '--' switch, or
// two modes, is refused.
CommandLine parse_command_line(int argc, char** argv);

int vek_main(int argc, char** argv);
// Takes the locks on the node's directories for the run (inbound when
// tossing, download, active, magic), waiting up to `wait_seconds` for another
// run that holds one. 1 when taken; 0 when it gave up (reported on standard
// error, naming the directory).
int lock_node(std::list<dos::RunLock>& locks, int wait_seconds);
// The dry run of `steps` (the run from its first log line on): the steps
// run in an overlaid view of the node's directories, then the report of
// what they did goes to standard output. The steps' exit code, or 3 when
// the view cannot be made (nothing ran then).
int dry_run(int (*steps)());
// First-time setup (vek --init): the missing FILES.BBS (with UPDATE_FILELIST)
// and magic list made, a first list of each list name unpacked into the
// active directory from the newest list archive in inbound or the download
// directory, each given the owner and group of its directory; nothing that is
// there changes. Prints what it did and what is still missing: 0 when nothing
// is, 2 when something is, 1 for an early stop (as a run's).
int init_node();
void toss_inbound();
void applydiffs();
void cleanactive();

}  // namespace vek
