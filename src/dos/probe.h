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

// The process that holds an flock on `path`, or on the `.vek.lock` in the
// directory `path`, as /proc/locks and /proc/PID tell.
struct LockHolder {
  long pid = 0;
  long uid = -1;        // its effective user, -1 when it cannot be told
  std::string program;  // its command name
  bool vek = false;     // it is a VEK run (its program is vek, or this one)
};
// False when no process holds such a lock, or the kernel does not tell.
bool lock_holder(const std::string& path, LockHolder& holder);
// "pid 4242 (flock), user 1001, not a VEK run" / "pid 17 (vek), user 0, a VEK run".
std::string holder_text(const LockHolder& holder);

}  // namespace vek::dos
