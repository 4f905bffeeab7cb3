// Archive handling: the day-number query through the view command, packing and
// unpacking, the newest-file searches, unpacking into the active directory,
// archiving new lists, conversion and the confidence test. Failures are
// logged where they happen; results are 1/0, day numbers, or -1 for none.
#pragma once

#include <string>
#include <vector>

namespace vek {

// "%03d" and its last two digits, as list and archive names carry them.
std::string day3(int day);
std::string day2(int day);

// The configured pack, unpack and view command of an archive type letter
// (any case); "" for other letters.
const std::string& pack_command(char type);
const std::string& unpack_command(char type);
const std::string& view_command(char type);

// With `entry`, also gives the listing's line that named the contents ("" when
// none did). With `own_days_only`, an entry whose day does not end in the two
// digits of an archive name such as NAME.Z23 is passed over: a member is
// about to be taken, and a stranger's extra member must not choose it.
int get_num_from_arc(const std::string& fname, std::string* entry = nullptr,
                     bool own_days_only = false);
// Unpacks the archive (or pattern) `fname` in a scratch directory inside
// `extpath` and takes from it the one member NAME.ddd its listing names, a
// whole regular file, under the configured spelling of NAME. 1 when the
// member took its name (its path then in `taken`, when given); a plain list
// or diff file is moved instead (0).
int unarchive(const std::string& fname, const std::string& extpath, std::string* taken = nullptr);
// Packs the regular file `fname` into the preferred type's archive named by
// `arcfile` in the download directory. 1 only when the packer succeeded and
// the archive lists the file; otherwise an existing archive stays as it was.
int archive(const std::string& fname, const std::string& arcfile);
// The newest day (in the run's day order) that an extension of the files
// matching `fspec` carries: -1 when none matches, 0 when none carries one.
// With `foundname`, the first file found with that day.
int find_newest_byext(const std::string& fspec, std::string* foundname = nullptr);
int find_newest_bydate(const std::string& fspec, std::string& foundname);
// find_newest_bydate among the files whose extension carries a day number
// only: other files of the name (NODELIST.TXT) are never a list's copy.
int find_newest_listfile(const std::string& fspec, std::string& foundname);
// A list or diff archive (or plain file) and the day its contents carry.
struct Arrival {
  std::string name;  // bare name
  int day;
};
// The files of `fspec` whose names carry a day's two digits and whose
// contents are newer than day `than`, one per day (the latest written; of
// one time the first found), oldest day first.
std::vector<Arrival> arrivals_newer(const std::string& fspec, int than);
void unarc_to_active();
void zip_new_lists();
void convert_archive();
void convert(char arctype);
int confidence_test();

}  // namespace vek
