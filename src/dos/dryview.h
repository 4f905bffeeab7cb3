// The dry run's view of the file system: a private mount namespace (with a
// user namespace mapping the user to itself when not root) in which each
// directory a run may write is an overlay whose upper layer takes every
// write. Refusals are reasons in words; nothing here logs.
#pragma once

#include <string>
#include <vector>

#include "dos/rundir.h"  // temp_base

namespace vek::dos {

struct DryDir {
  std::string path;  // an existing directory (symlinks resolved here)
  // Without root, every entry below it must belong to the user and the
  // user's group: the overlay cannot copy up another owner's file.
  bool own_entries = false;
};

// Puts the overlays in place. "" when every directory is overlaid; else why
// not, and then nothing was mounted and the process is where it was (apart
// from its own namespaces, which change nothing on disk). `own_files`
// (paths, missing ones skipped) must belong to the user as for own_entries.
std::string enter_dry_view(const std::vector<DryDir>& dirs,
                           const std::vector<std::string>& own_files);
bool in_dry_view();

// One difference between a real directory and its view.
struct ViewChange {
  enum class Kind { Added, Removed, Changed };
  Kind kind = Kind::Added;
  std::string dir;   // the overlaid directory, absolute, without a trailing '/'
  std::string name;  // below it, '/'-separated; a directory ends in '/'
  long long old_size = -1, new_size = -1;
  long long old_mtime = 0, new_mtime = 0;  // seconds since the epoch
};
// What the upper layers hold, directory by directory, names in byte order.
std::vector<ViewChange> dry_view_changes();

// A file date as local time, "YYYY-MM-DD HH:MM:SS".
std::string file_time_text(long long mtime);

// Removes the overlays and their upper layers; the real directories show
// again. Safe to call when no view is in place.
void leave_dry_view();

// The directory `path` (a file) writes land in: its own directory, or its
// target's when it is a symbolic link. Absolute and resolved; "" when the
// directory does not exist.
std::string write_dir_of(const std::string& path);
// `dir` resolved to its real absolute path; "" when it is not a directory.
std::string real_dir(const std::string& dir);

}  // namespace vek::dos
