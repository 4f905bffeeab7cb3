// The purge: counts the valid list files of a name in a directory and deletes
// the oldest beyond a limit (by the day each carries, then by its date), each
// with its line in the download directory's FILES.BBS. The entries of a purge
// go in one pass of FILES.BBS, rewritten safely through TEMPFILE.$$$ beside
// it; a rewrite that cannot be done ends the run with the old content.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/dos.h"
#include "dos/lines.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "purg/purg.h"
#include "zip/zip.h"

namespace vek {

namespace {

[[noreturn]] void cannot_rewrite() {
  fail(Failure::FilesRewrite, "Unable to create FILES.BBS!");
  throw Fatal{1};
}

// One removal pass over the download directory's FILES.BBS: every line that
// is an entry of one of the chosen files is taken out (lines are compared
// whole, never in pieces, and every other line keeps its bytes) and kept with
// its place, so that the entries of files that stay can be put back.
class EntryRemoval {
 public:
  // Takes the entries of `names` out in one rewrite through TEMPFILE.$$$
  // beside FILES.BBS. A missing FILES.BBS is reported and changes nothing; a
  // rewrite that cannot be made ends the run with FILES.BBS as it was.
  // False when there is no FILES.BBS.
  bool remove(const std::vector<std::string>& names) {
    if (!find_files_bbs(fbbs_)) {
      fbbs_.clear();
      return false;
    }
    const EntryIndex wanted(names);
    dos::LinePass pass(fbbs_, work());
    if (!pass.open()) {
      fail(Failure::FilesRewrite, "Unable to open TEMPFILE.$$$ which we just created!");
      throw Fatal{1};
    }
    std::string_view line;
    bool ended = false;
    std::size_t kept = 0;
    while (pass.next(line, ended)) {
      const long owner = wanted.find(line);
      if (owner < 0) {
        pass.keep(line, ended);
        ++kept;
        continue;
      }
      removed_.push_back(
          {upper(names[static_cast<std::size_t>(owner)]), kept, std::string(line), ended});
      pass.changed();
    }
    if (!pass.has_changed()) {
      fbbs_.clear();  // no entry: nothing to rewrite, nothing to put back
      return true;
    }
    if (pass.finish() != dos::LinePass::Result::Written) cannot_rewrite();
    return true;
  }

  // Puts back the removed entries of the files in `staying`, each where it was.
  void put_back(const std::vector<std::string>& staying) {
    std::unordered_set<std::string> stays;
    for (const std::string& name : staying) stays.insert(upper(name));
    std::vector<const Removed*> back;
    for (const Removed& r : removed_)
      if (stays.count(r.name) != 0) back.push_back(&r);
    if (fbbs_.empty() || back.empty()) return;

    dos::LinePass pass(fbbs_, work());
    if (!pass.open()) cannot_rewrite();
    pass.changed();
    std::size_t at = 0, index = 0;
    std::string_view line;
    bool ended = false;
    while (pass.next(line, ended)) {
      for (; at < back.size() && back[at]->before == index; ++at) pass.put(back[at]->line);
      pass.keep(line, ended);
      ++index;
    }
    for (; at < back.size(); ++at)
      pass.put(back[at]->line, back[at]->ended || at + 1 < back.size());
    if (pass.finish() != dos::LinePass::Result::Written) cannot_rewrite();
  }

 private:
  struct Removed {
    std::string name;    // the file whose entry it is, upper case
    std::size_t before;  // the kept lines above it
    std::string line;
    bool ended;
  };

  static std::string work() { return strfmt("%sTEMPFILE.$$$", cinf->dlpath.c_str()); }

  std::string fbbs_;
  std::vector<Removed> removed_;
};

}  // namespace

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

namespace {

// The valid list files of `fspec` in `path`, in search order.
std::vector<dos::FoundFile> valid_files(const std::string& fspec, const std::string& path) {
  std::string pattern = strfmt("%s%s.*", path.c_str(), fspec.c_str());
  std::vector<dos::FoundFile> found;
  for (dos::FoundFile& f : dos::find_files(pattern, dos::ATTR_NORMAL))
    if (valid_listfile(f.name) != 0) found.push_back(std::move(f));
  return found;
}

// The valid list files of `fspec` in `path`, oldest first in the one order
// of a name's files (the day each carries, then its date; of one standing
// the search order holds), the lists installed in this run last of all: the
// list VEK has just taken is never the one to go.
std::vector<dos::FoundFile> by_age(const std::string& fspec, const std::string& path) {
  std::vector<dos::FoundFile> found = valid_files(fspec, path);
  DayOrder order;
  struct Ranked {
    bool installed;
    Standing standing;
    dos::FoundFile file;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(found.size());
  for (dos::FoundFile& f : found) {
    // An archive whose list was refused counts as carrying no day.
    int day = refused_in_run(path + f.name) ? 0 : file_day(path, f.name);
    ranked.push_back({installed_in_run(path + f.name), standing(f, day, order), std::move(f)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.installed != b.installed) return b.installed;
    return a.standing < b.standing;
  });
  found.clear();
  for (Ranked& r : ranked) found.push_back(std::move(r.file));
  return found;
}

// Deletes the chosen files in order, their entries taken out of FILES.BBS in
// one rewrite first: a run that ends before a file is deleted leaves the file
// without its entry, and the next run purges it again. At a file that cannot
// be deleted the purge stops, and that file and the ones after it, which stay
// on offer, get their entries back. Returns the number deleted.
int wipe(const std::vector<dos::FoundFile>& victims, const std::string& path) {
  if (victims.empty()) return 0;
  std::vector<std::string> names;
  names.reserve(victims.size());
  for (const dos::FoundFile& f : victims) names.push_back(f.name);

  log(strfmt("Purging File : %s", names.front().c_str()), 3, 1);
  EntryRemoval removal;
  bool have_fbbs = removal.remove(names);
  int deleted = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      log(strfmt("Purging File : %s", names[i].c_str()), 3, 1);
      if (!have_fbbs) say_no_files_bbs();
    }
    std::string victim = path + names[i];
    if (!dos::remove_file(victim)) {
      fail(Failure::Delete, strfmt("Cannot delete %s", victim.c_str()));
      removal.put_back(
          std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(i), names.end()));
      break;
    }
    ++deleted;
  }
  return deleted;
}

}  // namespace

int purge(const std::string& fspec, const std::string& path, int max) {
  if (max < 0) return 0;
  std::size_t have = valid_files(fspec, path).size();
  if (have <= static_cast<std::size_t>(max)) return 0;
  // A file that stays must not make room for the next-oldest in its place:
  // the files to go are chosen once.
  return wipeoldest(fspec, path, have - static_cast<std::size_t>(max));
}

int wipeoldest(const std::string& fspec, const std::string& path, std::size_t count) {
  std::vector<dos::FoundFile> files = by_age(fspec, path);
  if (files.size() > count) files.resize(count);
  return wipe(files, path);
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
