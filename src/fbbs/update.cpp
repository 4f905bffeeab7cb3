// FILES.BBS entries: adding one (TOP, SORT, BOTTOM), one for each file of the
// last move, and renaming them after a conversion. FILES.BBS is read whole and
// replaced through a safe rewrite, so a failure leaves its previous content;
// failures are logged here and the caller goes on.
#include <cctype>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/find.h"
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
std::string line_key(const std::string& line) {
  return (line + "\n").substr(0, kNameField);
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
std::string files_bbs_on_disk() {
  std::vector<dos::FoundFile> found = dos::find_files(cinf->dlpath + "FILES.BBS", dos::ATTR_NORMAL);
  if (found.empty()) return "";
  std::string name = found.front().name;
  for (const dos::FoundFile& f : found) {
    if (f.name == "FILES.BBS") name = f.name;
  }
  return cinf->dlpath + name;
}

bool read_lines(const std::string& target, std::vector<std::string>& lines) {
  std::string text;
  if (!dos::read_text(target, text)) {
    log(strfmt("Cannot open %s\n", target.c_str()), 3, 1);
    return false;
  }
  lines = text.empty() ? std::vector<std::string>() : dos::split_lines(text);
  return true;
}

// The work file lies beside FILES.BBS so that the final rename stays within
// one file system.
bool write_lines(const std::string& target, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  dos::SafeRewrite out(target, cinf->dlpath + kWorkFile);
  if (!out.open()) {
    log(strfmt("Cannot create %s\n", out.work_path().c_str()), 3, 1);
    return false;
  }
  if (!out.write(text) || !out.commit()) {
    log(strfmt("Cannot write %s\n", target.c_str()), 3, 1);
    return false;
  }
  return true;
}

}  // namespace

void update_list(const std::string& fname) {
  add_entry(fname);
}

EntryResult add_entry(const std::string& fname) {
  if (cinf->updatelist == 0) return EntryResult::NotWritten;

  std::string entry = entry_name(fname);
  std::string cmp1 = pad_name(entry);

  std::string target;
  if (!find_files_bbs(target)) return EntryResult::NotWritten;

  std::string desc;
  getdesc(entry, desc);
  std::string added_line = cmp1 + desc;

  std::vector<std::string> lines;
  if (!read_lines(target, lines)) return EntryResult::Failed;

  const std::string& order = cinf->listorder;
  bool sort = order == "SORT";
  bool written = false;
  std::vector<std::string> out;
  out.reserve(lines.size() + 1);
  if (order == "TOP") {
    out.push_back(added_line);
    written = true;
  }
  for (const std::string& line : lines) {
    // Only a line beginning with a letter starts an entry: headers and
    // continuation lines are never split from what they belong to.
    if (sort && !written && !line.empty() && ascii_letter(line[0]) &&
        dos::name_compare(cmp1, line_key(line)) < 0) {
      out.push_back(added_line);
      written = true;
    }
    out.push_back(line);
  }
  if (order == "BOTTOM" || (sort && !written)) out.push_back(added_line);

  return write_lines(target, out) ? EntryResult::Written : EntryResult::Failed;
}

void multi_update_list() {
  for (const FileListEntry& f : filelist) {
    // A file whose move failed is not in the download directory: no entry.
    if (!dos::is_file(cinf->dlpath + f.fname)) continue;
    update_list(f.fname);
  }
}

bool find_files_bbs(std::string& target) {
  target = files_bbs_on_disk();
  if (!target.empty()) return true;
  log(strfmt("Can't Open %sFILES.BBS, FILES.BBS not updated!\n", cinf->dlpath.c_str()), 3, 1);
  return false;
}

bool is_entry_of(const std::string& line, const std::string& name) {
  std::string::size_type width = name.size() > kNameField ? name.size() : kNameField;
  std::string field = line.substr(0, width), wanted = name;
  field.resize(width, ' ');
  wanted.resize(width, ' ');
  return iequals(field, wanted);
}

int has_entry(const std::string& fname) {
  std::string target = files_bbs_on_disk(), text;
  if (target.empty() || !dos::read_text(target, text)) return -1;
  std::string name = entry_name(fname);
  for (const std::string& line : dos::split_lines(text))
    if (is_entry_of(line, name)) return 1;
  return 0;
}

void modify_fbbs_entry(const std::string& orig_entry, const std::string& new_entry) {
  rename_entry(orig_entry, new_entry);
}

EntryResult rename_entry(const std::string& orig_entry, const std::string& new_entry) {
  std::string oldname = orig_entry;
  std::string newname = new_entry;
  std::string::size_type flen = oldname.size() > newname.size() ? oldname.size() : newname.size();
  oldname.resize(flen, ' ');
  newname.resize(flen, ' ');
  newname = upper(newname);

  std::string target;
  if (!find_files_bbs(target)) return EntryResult::NotWritten;

  std::vector<std::string> lines;
  if (!read_lines(target, lines)) return EntryResult::Failed;

  bool renamed = false;
  for (std::string& line : lines) {
    if (line.size() >= flen && iequals(line.substr(0, flen), oldname)) {
      line = newname + line.substr(flen);
      renamed = true;
    }
  }
  if (renamed) return write_lines(target, lines) ? EntryResult::Written : EntryResult::Failed;
  // The old name had no entry: the new one gets its own, under update_list's rules.
  return add_entry(upper(new_entry));
}

}  // namespace vek
