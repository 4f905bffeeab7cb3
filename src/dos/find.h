// Directory search with DOS wildcards: regular files only, in a fixed order
// (case-insensitive by name, ties by bytes), each with its DOS date word and
// its last-write time at the file system's precision.
// A search that cannot read its directory finds nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vek::dos {

constexpr int ATTR_NORMAL = 0;  // regular files, no hidden ones
constexpr int ATTR_HIDDEN = 2;  // also return names beginning with '.'
constexpr int ATTR_ARCHIVE = 32;

struct FoundFile {
  std::string name;        // bare name as on disk
  std::uint16_t date;      // bits 15-9 year-1980, 8-5 month, 4-0 day (local time)
  std::int64_t mtime = 0;  // the last write at full precision: ns since the epoch
};

// Every regular file matching `pattern` (a directory part plus a last
// component with '*' and '?'), sorted. `attrib` & ATTR_HIDDEN includes hidden
// files. Symlinks, directories, FIFOs, devices and names holding a control
// character or a backslash are never returned.
std::vector<FoundFile> find_files(const std::string& pattern, int attrib);

// The last write as the date searches order files: a file dated more than a
// day after the run's start (written while a clock ran ahead, or the clock
// was set back) counts as older than every file dated before it, so it never
// wins a search for the newest nor survives a purge of the oldest.
std::int64_t date_key(const FoundFile& file);

// DOS wildcard match of one name component, ignoring case.
bool wild_match(const std::string& pattern, const std::string& name);

// The DOS date word of a time (0 before 1980, the largest date after 2107).
std::uint16_t date_word(std::time_t t);

// Case-insensitive ordering of names as FILES.BBS sorts them (a-z as A-Z,
// then unsigned bytes); returns <0, 0, >0.
int name_compare(const std::string& a, const std::string& b);

}  // namespace vek::dos
