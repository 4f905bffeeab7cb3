// File operations shared by the steps: existence by pattern, the checked move
// (copy, flush, then remove the source), moving by pattern with the file-list
// chain (from a directory another program writes), path cutting and directory
// changes. Failures are logged here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos/file.h"

namespace vek {

struct FileListEntry {
  std::string fname;  // bare name as the directory search gave it
  int flag = 0;
  // The file reached the destination (it gets its entry); false when its
  // move failed or waits, or source and destination are one file.
  bool moved = false;
  std::string source;  // its path as found
  // While a held move waits: where the source is kept ("" when it is gone
  // or was never taken).
  std::string held;
  dos::FileId held_id;  // the file claimed under `held`
};
// The names found by the last movefiles call, in search order.
extern std::vector<FileListEntry> filelist;

// How long a file on a file system whose leases do not see other openers
// (FUSE, network file systems) must stay as it was before it is taken.
constexpr int kSettleSeconds = 3;

// 1 when a regular, non-hidden file matches the pattern, else 0.
int exist(const std::string& fname);
// The copy half of a move, with its reports: 1 copied (flushed, closed and
// in place), 0 failed (logged, destination as it was), -1 when source and
// destination are one file (nothing to do). Within one file system the file
// is linked in under the destination's name rather than copied.
int copy_for_move(const std::string& srcname, const std::string& destname, int tell);
// Moves srcname to destname; with `tell` logs "Moving %s to %s". Returns 1
// when moved (or source and destination are one file), 0 on failure (logged).
int movefile(const std::string& srcname, const std::string& destname, int tell);
// What becomes of the sources of movefiles: removed once every file is in
// place and on disk, or held for finish_moves (a caller that writes the
// files' entries first, so that no file leaves before its entry is written).
enum class Sources { Remove, Hold };
// Moves every file (hidden ones too) matching `fspec` into directory `path`.
// Another program may still be writing the source: a file is taken only
// when no other process has it open (a write lease), under a private name
// (so a resend under its name meanwhile stays), and only when it did not
// change while it was copied; otherwise it is left for the next run. Within
// one file system the file is linked in, and its new directory is synced
// once for all of them (for held sources by finish_moves, after what the
// caller wrote there). A file that is its destination already moves nothing;
// one that is its destination's other name (a move cut short) is moved.
// With `stays`, a file whose bare name it accepts is not moved.
void movefiles(const std::string& fspec, const std::string& path, Sources sources = Sources::Remove,
               const std::function<bool(const std::string& name)>& stays = {});
// Ends held moves: each moved file's source is removed (logged when it
// cannot be), or with `remove` false put back under its own name for the
// next run, where no other file of that name has come meanwhile.
void finish_moves(bool remove);
// A private name that a killed run left in `dir` for a file matching the
// name pattern `last` goes back under the file's own name, to be moved like
// any other; where a newer file has that name the old one waits.
void take_back_held(const std::string& dir, const std::string& last);
// Cuts `fname` to its directory part (with its trailing separator).
void extract_path(std::string& fname);
// Makes `dr` the current directory: 0 on success, non-zero otherwise.
int cdd(const std::string& dr);

// The sysop's file `name` in `dir` as spelled on disk, "" when there is none.
// Where the name exists in several letter cases (a directory others may
// write), the node's own file wins: root's, the run's user's or the
// directory owner's; each other one is told of once, as not the node's
// `what`.
std::string node_spelling(const std::string& dir, const std::string& name, const char* what);

}  // namespace vek
