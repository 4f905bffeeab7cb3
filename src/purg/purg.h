// Purging: keeps the newest list and diff files of each name up to a count,
// deleting the oldest by file date with their FILES.BBS entries. A FILES.BBS
// that cannot be rewritten ends the run (Fatal).
#pragma once

#include <cstddef>
#include <string>

namespace vek {

// 1 when the name's extension carries a day number (NODELIST.123,
// NODELIST.Z23, NODELIST.Z00), else 0.
int valid_listfile(const std::string& fname);
// Deletes the oldest valid list files of `fspec` in `path` until at most
// `max` remain (negative: no limit). Stops at a file that cannot be deleted.
// Returns the number of files deleted.
int purge(const std::string& fspec, const std::string& path, int max);
// Deletes the `count` oldest valid list files of `fspec` in `path`, their
// FILES.BBS entries taken out in one rewrite; stops at a file that cannot be
// deleted. Returns the number deleted (with count 1: 1 when the oldest went,
// 0 when there was none or it stayed).
int wipeoldest(const std::string& fspec, const std::string& path, std::size_t count = 1);
void purge_old();

}  // namespace vek
