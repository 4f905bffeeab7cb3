// Looking at files without touching them, for a report on the node: a file's
// modification time and whether another process holds a lock on a file or
// directory. Nothing here writes, locks or waits.
#pragma once

#include <ctime>
#include <string>

#include "dos/console.h"

namespace vek::dos {

// The modification time of `path` (a link followed). False when it has none.
bool file_time(const std::string& path, std::time_t& when);
// The local date and time of `when`.
LocalTime local_time(std::time_t when);
// True when some process holds an flock on the file or directory `path`, as
// the kernel lists it in /proc/locks; false when none does, or when the
// kernel does not tell.
bool lock_held(const std::string& path);

}  // namespace vek::dos
