// Paths as the operator writes them ('\' and '/' both separate, no drives),
// VEK's own current directory, and case-insensitive resolution of names.
// Nothing here fails loudly: a name that cannot be resolved stays as given.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vek::dos {

bool is_sep(char c);
bool ends_with_sep(const std::string& path);
// The separator to append to `dir`: '\' when it holds '\' and no '/', else '/'.
char sep_for(const std::string& dir);
// `dir` with one trailing separator appended unless empty or already ending in one.
std::string with_sep(const std::string& dir);
// `path` without its one trailing separator (if any).
std::string drop_sep(const std::string& path);
// True when `path` begins with a letter and ':' (a DOS drive this system lacks).
bool has_drive(const std::string& path);
bool is_absolute(const std::string& path);

// The directory VEK was started from (the process's working directory at the
// first call of any function here), as an absolute POSIX path without a
// trailing '/'.
const std::string& start_dir();
// Why the start directory cannot be told (it was deleted, or lies deeper
// than PATH_MAX); "" when it can. A run must not take "/" for it.
std::string start_dir_problem();
// VEK's current directory (absolute POSIX path); starts as start_dir().
const std::string& current_dir();
// Makes the existing directory `dir` (resolved case-insensitively, relative to
// the current directory) the current directory. Returns true on success;
// leaves the current directory unchanged on failure (missing, not a directory,
// a drive letter).
bool change_dir(const std::string& dir);

// `path` made absolute against the start directory, in the operator's text
// form: the separators stay as written, a trailing separator stays. Used once
// for the control file's directory and file fields.
std::string absolute_from_start(const std::string& path);

// The POSIX path for `path`: separators turned to '/', relative paths joined to
// the current directory, and each component that does not exist in the exact
// spelling replaced by an existing case variant when there is one (the first
// in search order). A drive path gives the empty string (names no file).
std::string host_path(const std::string& path);
// host_path for a caller that looks at the file next: `found` tells whether
// an lstat of the resolved path succeeded, its result then in `st`.
std::string host_path(const std::string& path, struct stat& st, bool& found);
// host_path for a name VEK makes for its own work (a work file, a capture):
// its directory resolved as above, its last component exactly as given, so
// that a name in another letter case is never taken for VEK's.
std::string own_host_path(const std::string& path);

}  // namespace vek::dos
