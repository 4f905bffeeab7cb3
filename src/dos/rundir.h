// The run's private directory: made with mkdtemp (mode 0700) under $TMPDIR or
// /tmp the first time it is asked for, removed at the end of the run. It
// holds the captures of outside programs and other scratch of the run; its
// date, taken from the file system when it is made, is the run's start. Its
// name holds the process id, so that a later run removes what a killed one
// left.
#pragma once

#include <ctime>
#include <string>

namespace vek::dos {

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
// Removes the directory with everything in it; the next call of run_dir()
// makes a new one (a new run).
void remove_run_dir();
// The run's start: the modification time of the run's directory when it was
// made, so a clock that differs from the file system's changes nothing. The
// current time when the directory cannot be made.
std::time_t run_start();

}  // namespace vek::dos
