// The run's private directory: made with mkdtemp (mode 0700) under $TMPDIR or
// /tmp the first time it is asked for (a run that starts no outside program
// makes none), removed at the end of the run. It holds the captures of
// outside programs and other scratch of the run. Its name holds the process
// id, so that a later run that makes one removes what a killed one left. The
// run's start is a date the kernel gave a file.
#pragma once

#include <ctime>
#include <string>

namespace vek::dos {

// $TMPDIR when set, else /tmp, without trailing slashes: where outside
// programs put their scratch.
std::string temp_base();
// The same where it is an absolute path, else /tmp: where VEK puts its own
// (VEK changes directory during a run).
std::string scratch_base();
// Makes the directory unless it exists. False when it cannot be made.
bool make_run_dir();
// Its absolute path (made first when missing); "" when it cannot be made.
const std::string& run_dir();
// `name` inside the run's directory; "" when there is none.
std::string run_file(const std::string& name);
// A directory of the run's own (made first when missing) that outside
// programs are given as $TMPDIR: what an unpacker that is killed, or one that
// does not clean up, leaves there goes with the run. "" when it cannot be
// made.
std::string outside_temp_dir();
// The directory when it has been made, else "" (nothing is made).
const std::string& made_run_dir();
// Removes the directory with everything in it, and forgets the run's start;
// the next call of run_dir() or run_start() begins a new run.
void remove_run_dir();
// The run's start, fixed by its first call (or by the directory's making,
// whichever comes first): the date the file system gave the run's directory
// or an anonymous file then, so that a clock that differs from the file
// system's changes nothing. The current time when neither can be made.
std::time_t run_start();

}  // namespace vek::dos
