// Running one outside command for the archive steps: the command runs through
// the platform's interpreter, and a command killed at the time limit is
// reported here once, for every caller.
#pragma once

#include "dos/shell.h"

namespace vek {

// Runs `cmd` and waits. A command stopped at the time limit or at its
// watch's bounds is logged (priority 3, echo) and, like one that could not be
// started, is not Ran. With `ending`, tells how a program that ran ended;
// `during` is done while it runs (see dos::run).
dos::RunStatus run_logged(const dos::ShellCommand& cmd, dos::Ending* ending = nullptr,
                          const std::function<void()>& during = {});

}  // namespace vek
