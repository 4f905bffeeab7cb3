// Directory search with DOS wildcards: regular files only, in a fixed order
// (case-insensitive by name, ties by bytes), each with its DOS date word and
// its last-write time at the file system's precision.
// A search that cannot read its directory finds nothing. While a step holds
// a ListingStep, each directory is read once and kept true by VEK's own
// changes, so a flood of files costs one listing, not one per name; while a
// run holds a ListingRun, once per run for as long as it is unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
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

// One step's shared directory listings. While one is held (they nest), the
// first search of a directory or letter-case lookup in it reads it once, and
// later ones use that listing. The listing is kept true by VEK's own changes
// through this layer (files created, written, renamed, removed: see
// listing_changed) and is dropped as a whole after an outside program that
// may write (run(), unless the command only lists). A name that another
// process (the mailer) writes meanwhile is seen by the next step, or after
// forget_listing(); where a fresh look matters, the caller asks for one.
// Without a ListingStep every search reads its directory, as before.
class ListingStep {
 public:
  ListingStep();
  ListingStep(const ListingStep&) = delete;
  ListingStep& operator=(const ListingStep&) = delete;
  ~ListingStep();
};
// While one is held (a whole run), a listing a step read serves the later
// steps too, for as long as the directory's identity and change times show
// no change since it was read (checked at each step's first use); a
// directory changed within two seconds before it was read is read again.
class ListingRun {
 public:
  ListingRun();
  ListingRun(const ListingRun&) = delete;
  ListingRun& operator=(const ListingRun&) = delete;
  ~ListingRun();
};
// Drops every kept listing (an outside program may have written anywhere).
void forget_listings();
// Drops the kept listing of the directory `dir` (operator's form), so that
// its next lookup reads it afresh.
void forget_listing(const std::string& dir);
// VEK itself changed the entry at the host path `host` (created, wrote,
// renamed, removed it): a kept listing of its directory takes it as it now is.
void listing_changed(const std::string& host);
// The entry of the host directory `dir` spelled like `name` but for letter
// case, the first in search order, or "" when there is none; from the kept
// listing while there is one.
std::string case_variant(const std::string& dir, const std::string& name);

// The last write as the date searches order files: a file dated more than a
// day after the run's start (written while a clock ran ahead, or the clock
// was set back) counts as older than every file dated before it, so it never
// wins a search for the newest nor survives a purge of the oldest; of such
// files the earliest dated counts as the newest.
std::int64_t date_key(const FoundFile& file);
// True when the file is dated more than a day after the run's start: its
// date says nothing of when it was made.
bool dated_ahead(const FoundFile& file);

// DOS wildcard match of one name component, ignoring case.
bool wild_match(const std::string& pattern, const std::string& name);

// The DOS date word of a time (0 before 1980, the largest date after 2107).
std::uint16_t date_word(std::time_t t);

// Case-insensitive ordering of names as FILES.BBS sorts them (a-z as A-Z,
// then unsigned bytes); returns <0, 0, >0.
int name_compare(std::string_view a, std::string_view b);

}  // namespace vek::dos
