// VEK's own cache files under a fixed name: read only when the name is a
// regular file of the run's user with mode 0600 and of a bounded size, and
// written whole beside the name, synced and renamed into place, so that a
// stranger's file or link there is never read or written through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vek::dos {

// The bytes of `path` (taken as spelled, no letter-case lookup) when it is a
// regular file (not a link) owned by the run's user, with permission bits
// 0600 exactly and at most `max` bytes; false otherwise, `bytes` empty.
bool read_own_file(const std::string& path, std::size_t max, std::string& bytes);

// A new content for `path` (as spelled): written into the work file `path`
// + ".$$$" (a stale one removed, then created exclusively, mode 0600),
// synced, renamed over `path` and the directory synced. `content` is asked
// for the bytes once the work file is made, with the file system's clock at
// that moment (the work file's modification time, ns since the epoch), so
// that what is written can be judged by that clock; when it gives false
// nothing is written. False, with `path` as it was, when nothing was written
// or any step failed.
bool write_own_file(const std::string& path,
                    const std::function<bool(std::int64_t now_ns, std::string& bytes)>& content);

}  // namespace vek::dos
