// Run control: the program's entry with its fixed sequence of steps, and the
// steps that belong to no other subsystem (tossing, diff application, active
// directory cleanup). Early stops arrive as Fatal and become exit code 1.
#pragma once

#include "dos/file.h"

namespace vek {

int vek_main(int argc, char** argv);
// Takes the lock on the control file `ctlname` for the run, waiting up to
// `wait_seconds` for another run that holds it. 1 when taken; 0 when it gave
// up (reported on standard error); a missing file is left to the reader.
int lock_run(dos::RunLock& lock, int wait_seconds);
void toss_inbound();
void applydiffs();
void cleanactive();

}  // namespace vek
