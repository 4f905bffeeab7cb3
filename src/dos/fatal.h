// The exit codes, and the one exception of VEK: an early stop of the run
// with an exit code. Thrown only where the run must end at once; caught by
// vek_main.
#pragma once

namespace vek {

// The exit codes of VEK.
constexpr int exit_done = 0;     // the run reached its end and nothing failed
constexpr int exit_stopped = 1;  // an early stop; a refused command line
constexpr int exit_failed = 2;   // the run reached its end but a step failed
constexpr int exit_no_view = 3;  // a dry run could not be made; nothing ran

struct Fatal {
  int code = exit_stopped;
};

}  // namespace vek
