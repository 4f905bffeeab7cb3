// Purging: keeps the newest list and diff files of each name up to a count,
// deleting the oldest by file date with their FILES.BBS entries. A FILES.BBS
// that cannot be rewritten ends the run (Fatal).
#pragma once

#include <string>

namespace vek {

int valid_listfile(const std::string& fname);
int purge(const std::string& fspec, const std::string& path, int max);
int wipeoldest(const std::string& fspec, const std::string& path);
void purge_old();

}  // namespace vek
