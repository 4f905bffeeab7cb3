// File operations shared by the steps: existence by pattern, the checked move
// (copy, flush, then remove the source), moving by pattern with the file-list
// chain, path cutting and directory changes. Failures are logged here.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct FileListEntry {
  std::string fname;  // bare name as the directory search gave it
  int flag = 0;
};
// The names found by the last movefiles call, in search order.
extern std::vector<FileListEntry> filelist;

// 1 when a regular, non-hidden file matches the pattern, else 0.
int exist(const std::string& fname);
// The copy half of a move, with its reports: 1 copied (flushed, closed and
// in place), 0 failed (logged, destination as it was), -1 when source and
// destination are one file (nothing to do). Within one file system the file
// is linked in under the destination's name rather than copied. Without
// `durable` such a link is not fsynced: the caller syncs the file system
// before it removes the source.
int copy_for_move(const std::string& srcname, const std::string& destname, int tell,
                  bool durable = true);
// Moves srcname to destname; with `tell` logs "Moving %s to %s". Returns 1
// when moved (or source and destination are one file), 0 on failure (logged).
int movefile(const std::string& srcname, const std::string& destname, int tell);
// Moves every file (hidden ones too) matching `fspec` into directory `path`.
void movefiles(const std::string& fspec, const std::string& path);
// Cuts `fname` to its directory part (with its trailing separator).
void extract_path(std::string& fname);
// Makes `dr` the current directory: 0 on success, non-zero otherwise.
int cdd(const std::string& dr);
int driveltr_to_num(const std::string& drv);

}  // namespace vek
