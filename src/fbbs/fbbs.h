// FILES.BBS upkeep: descriptions from the name groups' templates, adding
// entries (TOP, SORT, BOTTOM), renaming entries after a conversion. FILES.BBS
// is rewritten safely; a missing one is reported and never created.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vek {

void getdesc(const std::string& fname, std::string& desc);

enum class EntryResult {
  Written,     // FILES.BBS holds the entry (unchanged when FILELIST_ORDER is unknown)
  NotWritten,  // upkeep off, or FILES.BBS missing (reported)
  Failed,      // FILES.BBS could not be rewritten (reported); it keeps its content
};
// Adds the entry of the file `fname` (its bare name and its group's
// description) under FILELIST_ORDER; the outcome tells a caller that must not
// lose an entry whether FILES.BBS holds it.
EntryResult update_list(const std::string& fname);
// The entries of several files, each as update_list would make it in turn, in
// one rewrite of FILES.BBS (a name given twice, case aside, is one file with
// one entry). NotWritten also when `fnames` is empty.
EntryResult add_entries(const std::vector<std::string>& fnames);
// The entries of the files the last movefiles call moved, in one rewrite; a
// file whose move failed or that was its own destination gets none.
EntryResult multi_update_list();
// The download directory's FILES.BBS in its spelling on disk (files.bbs
// counts); false, reported as "Can't Open ...", when there is none.
bool find_files_bbs(std::string& target);
// The report find_files_bbs makes, for a step that tells it once per file.
void say_no_files_bbs();
// True when `line` is an entry of the file `name`: its name field (13
// columns, or the name's own width when longer) is the name, case aside.
bool is_entry_of(std::string_view line, std::string_view name);
// Which of several files a FILES.BBS line is an entry of (is_entry_of),
// found without comparing the line with each: a name that fits the 13-column
// field by the line's field, a longer one by comparison. Of a name given
// twice, case aside, the first counts.
class EntryIndex {
 public:
  explicit EntryIndex(std::vector<std::string> names);
  // The index in the names of the file `line` is an entry of; -1 for none.
  long find(std::string_view line) const;

 private:
  static constexpr std::size_t kFew = 8;  // compared in place, no lookup
  std::vector<std::string> names_;
  // The names' first characters (upper case): a line that begins with none
  // of them is no entry of theirs, told without comparing.
  std::array<bool, 256> first_{};
  std::unordered_map<std::string, std::size_t> short_;
  std::vector<std::size_t> long_;
};
// 1 when FILES.BBS holds an entry for the file `fname` (its name field, any
// case), 0 when not, -1 when there is no readable FILES.BBS. Reports nothing.
int has_entry(const std::string& fname);
// Gives the entry of the bare name `orig_entry` the name `new_entry`, keeping
// its description (a new entry when there was none); a caller keeps the old
// archive until the outcome says FILES.BBS no longer names it.
EntryResult modify_fbbs_entry(const std::string& orig_entry, const std::string& new_entry);

}  // namespace vek
