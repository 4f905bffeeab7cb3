// FILES.BBS entries: adding one (TOP, SORT, BOTTOM), one for each file of the
// last move, and renaming them after a conversion. FILES.BBS is read and
// written in one pass a line at a time and replaced through a safe rewrite,
// so a failure leaves its previous content; failures are logged here and the
// caller goes on.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cfg/config.h"
#include "dos/ascii.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/lines.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"

namespace vek {

namespace {

constexpr std::string::size_type kNameField = 13;
constexpr const char* kWorkFile = "WORKFILE.$$$";

std::string pad_name(const std::string& name) {
  if (name.size() >= kNameField) return name;
  return name + std::string(kNameField - name.size(), ' ');
}

// The key of a line as the 13-column name field sees it; a short line's key
// holds its line end.
std::string line_key(std::string_view line) {
  if (line.size() >= kNameField) return std::string(line.substr(0, kNameField));
  return std::string(line) + "\n";
}

// name_compare of `key` with line_key(line), in place for a line that fills
// the name field.
int compare_with_key_of(const std::string& key, std::string_view line) {
  if (line.size() >= kNameField) return dos::name_compare(key, line.substr(0, kNameField));
  return dos::name_compare(key, line_key(line));
}

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The name of the file that the entry describes: the last component as given.
std::string entry_name(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  return fname.substr(dir.size());
}

// FILES.BBS of the download directory as spelled on disk, "" when missing.
// The sysop's own link to a FILES.BBS kept elsewhere counts as one.
std::string files_bbs_on_disk() {
  const std::string found = node_spelling(cinf->dlpath, "FILES.BBS", "FILES.BBS");
  if (!found.empty()) return found;
  return dos::is_trusted_link(cinf->dlpath + "FILES.BBS") ? cinf->dlpath + "FILES.BBS" : "";
}

// Reports a pass that could not be made as upkeep does.
EntryResult report(dos::LinePass& pass, const std::string& target) {
  switch (pass.finish()) {
    case dos::LinePass::Result::Unchanged:
    case dos::LinePass::Result::Written:
      return EntryResult::Written;
    case dos::LinePass::Result::CannotCreate:
      fail(Failure::FilesRewrite, strfmt("Cannot create %s%s\n", cinf->dlpath.c_str(), kWorkFile));
      return EntryResult::Failed;
    case dos::LinePass::Result::CannotWrite:
      break;
  }
  // Why, where it can be told: a group this user cannot keep is the usual.
  bool warning = false;
  std::string why = dos::rewrite_problem(target, warning);
  fail(Failure::FilesRewrite,
       strfmt("Cannot write %s", target.c_str()) + (why.empty() ? "" : ": it " + why));
  return EntryResult::Failed;
}

// Opens a pass over FILES.BBS; the work file lies beside it so that the
// final rename stays within one file system.
bool open_pass(dos::LinePass& pass, const std::string& target) {
  if (pass.open()) return true;
  fail(Failure::FilesOpen, strfmt("Cannot open %s\n", target.c_str()));
  return false;
}

struct Added {
  std::string name;      // the file's name as its entry spells it
  std::string key;       // the padded name the sorted insertion compares
  std::string line;      // the whole entry
  bool present = false;  // FILES.BBS has an entry of the file already
};

// The names of `added`, for an EntryIndex.
std::vector<std::string> names_of(const std::vector<Added>& added) {
  std::vector<std::string> names;
  names.reserve(added.size());
  for (const Added& a : added) names.push_back(a.name);
  return names;
}

// Marks the files that FILES.BBS already has an entry for.
void find_present(const std::string& target, std::vector<Added>& added) {
  dos::TextReader reader;
  if (!reader.open(target, dos::TextReader::Kind::Edited)) return;
  const EntryIndex index(names_of(added));
  std::string line;
  while (reader.getline(line)) {
    long i = index.find(line);
    if (i >= 0) added[static_cast<std::size_t>(i)].present = true;
  }
}

// One pass over FILES.BBS: `added` placed by FILELIST_ORDER, the first
// entry of each file of `replaced` given its new description in its place.
// With `met`, a line that is an entry of a file of `added` stops the pass:
// `met` is set and FILES.BBS stays as it was.
EntryResult place_entries(const std::string& target, std::vector<Added>& added,
                          std::vector<Added> replaced, bool* met) {
  dos::LinePass pass(target, cinf->dlpath + kWorkFile);
  if (!open_pass(pass, target)) return EntryResult::Failed;
  const std::string& order = cinf->listorder;
  bool sort = order == "SORT";
  // An order VEK does not know places no entry: FILES.BBS stays as it is.
  const bool places = sort || order == "TOP" || order == "BOTTOM";
  if (!places && !added.empty()) {
    // An entry owed is a failure every run until the order is one VEK knows.
    std::string mistake = step_error(Step::FilesOrder);
    if (mistake.empty()) mistake = "FILELIST_ORDER " + order + " is none of TOP, SORT, BOTTOM";
    for (const Added& a : added)
      fail(Failure::FilesEntry, "Cannot write the FILES.BBS entry of " + a.name + ": " + mistake);
    return EntryResult::Failed;
  }
  if (!places) return report(pass, target);
  if (!added.empty()) pass.changed();
  const EntryIndex added_index(names_of(added)), replaced_index(names_of(replaced));
  if (order == "TOP") {
    // Each entry goes above the one added before it.
    for (auto it = added.rbegin(); it != added.rend(); ++it) pass.put(it->line);
  }
  if (sort) {
    // Entries added one after another land in name order, a later one after
    // an equal earlier one.
    std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) {
      return dos::name_compare(a.key, line_key(b.line)) < 0;
    });
  }
  std::size_t next_added = 0;
  std::string_view line;  // as read, or `replaced_line`
  std::string replaced_line;
  bool ended = false;
  while (pass.next(line, ended)) {
    if (met != nullptr && added_index.find(line) >= 0) {
      *met = true;
      return EntryResult::NotWritten;  // the work file goes uncommitted
    }
    bool as_read = true;
    long found = replaced_index.find(line);
    if (found >= 0 && replaced[static_cast<std::size_t>(found)].present) {
      Added& r = replaced[static_cast<std::size_t>(found)];
      r.present = false;  // the first entry of the file only
      // The name keeps its spelling there; the description is the new one.
      std::string field(line.substr(0, r.key.size()));
      field.resize(r.key.size(), ' ');
      replaced_line = field + r.line.substr(r.key.size());
      if (line != replaced_line) {
        line = replaced_line;
        as_read = false;
        pass.changed();
      }
    }
    // Only a line beginning with a letter starts an entry: headers and
    // continuation lines are never split from what they belong to.
    if (sort && !line.empty() && ascii_letter(line[0])) {
      while (next_added < added.size() && compare_with_key_of(added[next_added].key, line) < 0)
        pass.put(added[next_added++].line);
    }
    if (as_read)
      pass.keep(line, true);
    else
      pass.put(line);
  }
  if (sort)
    for (; next_added < added.size(); ++next_added) pass.put(added[next_added].line);
  if (order == "BOTTOM")
    for (const Added& a : added) pass.put(a.line);

  return report(pass, target);
}

}  // namespace

EntryResult update_list(const std::string& fname) {
  return add_entries({fname});
}

EntryResult add_entries(const std::vector<std::string>& fnames) {
  if (cinf->updatelist == 0 || fnames.empty()) return EntryResult::NotWritten;

  std::string target;
  if (!find_files_bbs(target)) return EntryResult::NotWritten;

  std::vector<Added> added;
  added.reserve(fnames.size());
  std::set<std::string> named;  // the names so far, case aside
  for (const std::string& fname : fnames) {
    std::string entry = entry_name(fname);
    // One file under two spellings (NODELIST.A23 then nodelist.a23): its
    // first entry stays, described as the file now is.
    if (!named.insert(upper(entry)).second) continue;
    std::string desc;
    getdesc(entry, desc);
    std::string key = pad_name(entry);
    added.push_back({entry, key, key + desc});
  }
  // A file with an entry keeps it in its place, with the new description (a
  // resent archive may hold another day): one entry per file. The first pass
  // takes no file to have one, as holds for new files; at the first entry of
  // one of them it stops, and FILES.BBS is looked through for all of them
  // before the pass is made again knowing them.
  bool met = false;
  EntryResult result = place_entries(target, added, {}, &met);
  if (!met) return result;
  find_present(target, added);
  std::vector<Added> replaced;
  for (auto it = added.begin(); it != added.end();) {
    if (it->present) {
      replaced.push_back(*it);
      it = added.erase(it);
    } else {
      ++it;
    }
  }
  return place_entries(target, added, replaced, nullptr);
}

EntryResult multi_update_list() {
  std::vector<std::string> names;
  for (const FileListEntry& f : filelist) {
    // A file whose move failed is not in the download directory: no entry.
    if (f.moved && dos::is_file(cinf->dlpath + f.fname)) names.push_back(f.fname);
  }
  return add_entries(names);
}

bool find_files_bbs(std::string& target) {
  target = files_bbs_on_disk();
  if (!target.empty()) return true;
  say_no_files_bbs();
  return false;
}

void say_no_files_bbs() {
  // Without UPDATE_FILELIST a node may keep no FILES.BBS at all.
  std::string message =
      strfmt("Can't Open %sFILES.BBS, FILES.BBS not updated!\n", cinf->dlpath.c_str());
  if (cinf->updatelist != 0)
    fail(Failure::FilesOpen, message);
  else
    log(message, 3, 1);
}

bool is_entry_of(std::string_view line, std::string_view name) {
  // The line's name field and the name, both padded with blanks to the
  // field's width (or the name's, when longer), alike but for letter case.
  std::string_view::size_type width = name.size() > kNameField ? name.size() : kNameField;
  for (std::string_view::size_type i = 0; i < width; ++i) {
    char a = i < line.size() ? line[i] : ' ', b = i < name.size() ? name[i] : ' ';
    if (dos::ascii_upper(a) != dos::ascii_upper(b)) return false;
  }
  return true;
}

EntryIndex::EntryIndex(std::vector<std::string> names) : names_(std::move(names)) {
  for (const std::string& name : names_)
    first_[static_cast<unsigned char>(dos::ascii_upper(name.empty() ? ' ' : name[0]))] = true;
  if (names_.size() <= kFew) return;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].size() <= kNameField)
      short_.emplace(upper(names_[i]), i);
    else
      long_.push_back(i);
  }
}

long EntryIndex::find(std::string_view line) const {
  // A field's blanks pad a name: an empty line begins with a blank.
  if (!first_[static_cast<unsigned char>(dos::ascii_upper(line.empty() ? ' ' : line[0]))])
    return -1;
  // A few names are compared with the line in place, cheaper than a lookup.
  if (names_.size() <= kFew) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (is_entry_of(line, names_[i])) return static_cast<long>(i);
    return -1;
  }
  std::string field(line.substr(0, kNameField));
  field.erase(field.find_last_not_of(' ') + 1);
  auto it = short_.find(upper(field));
  if (it != short_.end()) return static_cast<long>(it->second);
  for (std::size_t i : long_)
    if (is_entry_of(line, names_[i])) return static_cast<long>(i);
  return -1;
}

int has_entry(const std::string& fname) {
  std::string target = files_bbs_on_disk();
  dos::TextReader reader;
  if (target.empty() || !reader.open(target, dos::TextReader::Kind::Edited)) return -1;
  std::string name = entry_name(fname), line;
  while (reader.getline(line))
    if (is_entry_of(line, name)) return 1;
  return 0;
}

EntryResult modify_fbbs_entry(const std::string& orig_entry, const std::string& new_entry) {
  std::string oldname = orig_entry;
  std::string newname = new_entry;
  std::string::size_type flen = oldname.size() > newname.size() ? oldname.size() : newname.size();
  oldname.resize(flen, ' ');
  newname.resize(flen, ' ');
  newname = upper(newname);

  std::string target;
  if (!find_files_bbs(target)) return EntryResult::NotWritten;

  dos::LinePass pass(target, cinf->dlpath + kWorkFile);
  if (!open_pass(pass, target)) return EntryResult::Failed;
  std::string_view line;
  bool ended = false;
  while (pass.next(line, ended)) {
    if (line.size() >= flen && iequals(line.substr(0, flen), oldname)) {
      pass.put(newname + std::string(line.substr(flen)));
      pass.changed();
    } else {
      pass.keep(line, true);
    }
  }
  if (pass.has_changed()) return report(pass, target);
  // The old name had no entry: the new one gets its own, under update_list's rules.
  return update_list(upper(new_entry));
}

}  // namespace vek
