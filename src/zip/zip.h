// Archive handling: the day-number query through the view command, packing and
// unpacking, the newest-file searches, unpacking into the active directory,
// archiving new lists, conversion and the confidence test. Failures are
// logged where they happen; results are 1/0, day numbers, or -1 for none.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "day/day.h"
#include "dos/find.h"

namespace vek {

// "%03d" and its last two digits, as list and archive names carry them.
std::string day3(int day);
std::string day2(int day);

// The configured pack, unpack and view command of an archive type letter
// (any case); "" for other letters.
const std::string& pack_command(char type);
const std::string& unpack_command(char type);
const std::string& view_command(char type);

// The view command's answer about an archive. NAME.Z23 holds a list or diff
// of a day ending in 23: an entry of another day (a stranger's extra member)
// is passed over, for every step that asks.
struct ViewAnswer {
  int day = 0;                // the day the listing names, 0 for none
  std::string entry;          // the listing's line that named it, "" when none did
  bool listed_twice = false;  // a second entry names the same member
  bool failed = false;        // the view command was killed or ended in failure
  std::string why;            // then how it ended, for the log
};
// Asks once per run per archive (the answer is kept while the file stays the
// same); a failed view command is logged as a failure when it happens.
// `during` is the caller's work that need not wait for the answer: done
// while the view command runs, or at once where none is started.
ViewAnswer ask_archive(const std::string& fname, const std::function<void()>& during = {});
// The run's kept answers, by file identity: what an answer was for a file
// that is still the same, and an answer to keep for a file (the packer's
// check listing, for the archive it made once it is in place).
bool recall_answer(const std::string& fname, ViewAnswer& answer);
void remember_answer(const std::string& fname, const ViewAnswer& answer);
// True for an archive (not a plain list or diff) its view command cannot read.
bool unreadable_archive(const std::string& fname);
// ask_archive's day, and with `entry` the line that named it.
int get_num_from_arc(const std::string& fname, std::string* entry = nullptr);
// Why the list `bytes`, to take the name `name` (NODELIST.123) of day `day`,
// must not take a list's place; "" when it may. Refused: an empty file, one
// without a complete first line, a first line whose "Day number N" is not
// `day`, a CRC that does not match the one the first line announces. A list
// whose first line announces no CRC is taken.
std::string list_refusal(std::string_view bytes, const std::string& name, int day);
// The same for the file at `path` (named as it is).
std::string list_file_refusal(const std::string& path, int day);
// Moves the refused list at `path` into a directory bad/ beside it, out of
// the way of every search for its name; the path it has there, or "" when it
// could not be moved (it is then removed).
std::string set_aside(const std::string& path);
// Sets `path` aside and reports the refusal (a failure) with `why`, and
// `from`, the file it came from, when it is not the list itself.
void refuse_list(const std::string& path, const std::string& from, const std::string& why);
// Unpacks the archive (or pattern) `fname` in a scratch directory inside
// `extpath` and takes from it the one member NAME.ddd its listing names, a
// whole regular file, under the configured spelling of NAME. 1 when the
// member took its name (its path then in `taken`, when given); a plain list
// or diff file is moved instead (0).
int unarchive(const std::string& fname, const std::string& extpath, std::string* taken = nullptr);
// The lists and diffs unpacked or moved into a directory in this run: the
// cleanup never deletes one.
void note_installed(const std::string& path);
bool installed_in_run(const std::string& path);
// The archives whose list was refused in this run: never the newest to
// offer, and the first to go when a purge must choose.
void note_refused(const std::string& path);
bool refused_in_run(const std::string& path);
// Packs the regular file `fname` into the preferred type's archive named by
// `arcfile` in the download directory. 1 only when the packer succeeded and
// the archive lists the file; otherwise an existing archive stays as it was.
int archive(const std::string& fname, const std::string& arcfile);
// The newest day (in the run's day order) that an extension of the files
// matching `fspec` carries: -1 when none matches, 0 when none carries one.
// With `foundname`, the first file found with that day.
// With `rank`, where that file stands (see standing()).
int find_newest_byext(const std::string& fspec, std::string* foundname = nullptr,
                      long* rank = nullptr);
// The newest file of `fspec` in the one order of a name's files (with
// `rank`, the day rank it stands at); -1 when none.
int find_newest_bydate(const std::string& fspec, std::string& foundname, long* rank = nullptr);
// find_newest_bydate among the files whose extension carries a day number
// only: other files of the name (NODELIST.TXT) are never a list's copy.
int find_newest_listfile(const std::string& fspec, std::string& foundname, long* rank = nullptr);
// The day a file of a list or diff name carries: its extension's for a
// plain list or diff, its contents' (through the view command) for an
// archive; 0 when it carries none.
int file_day(const std::string& dir, const std::string& name);
// Where a file stands among the files of its name, the newer the greater:
// first the day it carries, read as the date nearest the file's own date (the
// run's reading where that date says nothing: see dos::dated_ahead), then its
// date (dos::date_key). The one order for choosing, keeping and deleting.
struct Standing {
  long day;
  std::int64_t date;
  auto operator<=>(const Standing&) const = default;
};
long day_rank(const dos::FoundFile& f, int day, const DayOrder& order);
Standing standing(const dos::FoundFile& f, int day, const DayOrder& order);
// The latest written of the files of `fspec` whose names carry a day's two
// digits (NODELIST.Z23), without asking any archive; "" for none.
std::string latest_day_named(const std::string& fspec);
// A list or diff archive (or plain file) and the day its contents carry.
struct Arrival {
  std::string name;  // bare name
  int day;
};
// The files of `fspec` whose names carry a day's two digits and whose
// contents' day ranks above `floor` (a day_rank), one per day (the latest
// written; of one time the first found), oldest day first.
std::vector<Arrival> arrivals_newer(const std::string& fspec, long floor);
void unarc_to_active();
void zip_new_lists();
void convert_archive();
void convert(char arctype);
int confidence_test();

}  // namespace vek
