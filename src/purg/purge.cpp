// The purge: counts the valid list files of a name in a directory and deletes
// the oldest by file date beyond a limit, each with its line in the download
// directory's FILES.BBS. FILES.BBS is rewritten safely through TEMPFILE.$$$
// beside it; a rewrite that cannot be done ends the run with the old content.
#include <vector>

#include "cfg/config.h"
#include "dos/dos.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "purg/purg.h"

namespace vek {

namespace {

bool (*remove_hook)(const std::string&) = nullptr;

bool remove_chosen(const std::string& path) {
  return remove_hook != nullptr ? remove_hook(path) : dos::remove_file(path);
}

// Rewrites the download directory's FILES.BBS through the work file beside
// it (one file system for the rename); on any failure the run ends and
// FILES.BBS keeps its previous content.
void rewrite_files_bbs(const std::string& fbbs, const std::string& text) {
  dos::SafeRewrite rewrite(fbbs, strfmt("%sTEMPFILE.$$$", cinf->dlpath.c_str()));
  if (!rewrite.open() || !rewrite.write(text) || !rewrite.commit()) {
    log("Unable to create FILES.BBS!", 3, 1);
    throw Fatal{1};
  }
}

// Takes the entry of `name` out of the download directory's FILES.BBS and
// returns the previous content; `fbbs` is left empty when nothing was
// changed (no FILES.BBS, reported, or no entry). Lines are compared whole, never in pieces, and
// every other line keeps its bytes.
std::string remove_fbbs_entry(const std::string& name, std::string& fbbs) {
  if (!find_files_bbs(fbbs)) {
    fbbs.clear();
    return "";
  }
  std::string text;
  if (!dos::read_text(fbbs, text)) {
    log("Unable to open TEMPFILE.$$$ which we just created!", 3, 1);
    throw Fatal{1};
  }

  std::string kept;
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    std::string::size_type end = text.find('\n', pos);
    std::string::size_type next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, (end == std::string::npos ? text.size() : end) - pos);
    if (!is_entry_of(line, name)) kept.append(text, pos, next - pos);
    pos = next;
  }
  if (kept == text) {
    fbbs.clear();  // no entry: nothing to put back either
    return text;
  }
  rewrite_files_bbs(fbbs, kept);
  return text;
}

}  // namespace

void set_remove_for_tests(bool (*remove)(const std::string& path)) {
  remove_hook = remove;
}

int valid_listfile(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  // A DOS extension holds at most three characters.
  if (ext.size() > 3) ext.resize(3);
  if (ext.size() < 2) return 0;
  // Days 100, 200 and 300 read as zero in their last two digits.
  if (ext.size() == 3 && ext[1] == '0' && ext[2] == '0') return 1;
  return text_to_int(ext.substr(1)) != 0 ? 1 : 0;
}

int purge(const std::string& fspec, const std::string& path, int max) {
  if (max < 0) return 0;
  std::string pattern = strfmt("%s%s.*", path.c_str(), fspec.c_str());
  int count = 0;
  for (const dos::FoundFile& f : dos::find_files(pattern, dos::ATTR_NORMAL))
    if (valid_listfile(f.name) != 0) ++count;
  int deleted = 0;
  // A file that stays must not make room for the next-oldest in its place.
  while (count > max && wipeoldest(fspec, path) != 0) {
    --count;
    ++deleted;
  }
  return deleted;
}

int wipeoldest(const std::string& fspec, const std::string& path) {
  std::string pattern = strfmt("%s%s.*", path.c_str(), fspec.c_str());
  std::vector<dos::FoundFile> found = dos::find_files(pattern, dos::ATTR_NORMAL);
  const dos::FoundFile* oldest = nullptr;
  for (const dos::FoundFile& f : found) {
    if (valid_listfile(f.name) == 0) continue;
    // Only the date counts; among equal dates the first found stays chosen.
    if (oldest == nullptr || f.date < oldest->date) oldest = &f;
  }
  if (oldest == nullptr) return 0;

  log(strfmt("Purging File : %s", oldest->name.c_str()), 3, 1);
  std::string victim = path + oldest->name;
  // The entry goes first: a run that ends before the file is deleted leaves
  // the file without its entry, and the next run purges it again.
  std::string fbbs;
  std::string previous = remove_fbbs_entry(oldest->name, fbbs);
  if (!remove_chosen(victim)) {
    log(strfmt("Cannot delete %s", victim.c_str()), 3, 1);
    // The file stays on offer, so its entry comes back.
    if (!fbbs.empty()) rewrite_files_bbs(fbbs, previous);
    return 0;
  }
  return 1;
}

void purge_old() {
  int total = 0;
  for (const ListName& l : listnames) total += purge(l.listname, cinf->dlpath, cinf->maxlists);
  for (const DiffName& d : diffnames) total += purge(d.diffname, cinf->dlpath, cinf->maxdiffs);
  if (total > 0)
    log(strfmt("   Purged %d Files", total), 2, 1);
  else
    log("No files purged", 2, 0);
}

}  // namespace vek
