// Magic file-request names: the magic directory keeps a copy of the newest
// archive of every list and diff name, and the magic list points each name at
// its newest archive in the download directory.
#include <functional>
#include <string>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/console.h"
#include "dos/file.h"
#include "dos/lines.h"
#include "log/log.h"
#include "mag/mag.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

// Brings the magic directory's copy of one name up to date. `oldname` and
// its standing `rankm` describe the copy, `newd`/`newname`/`rankd` the
// download directory's newest archive, both in the one order of a name's
// files.
void refresh_copy(long rankm, const std::string& oldname, int newd, const std::string& newname,
                  long rankd) {
  if (rankd <= rankm || newd <= 0) return;
  const std::string source = cinf->dlpath + newname;
  log(strfmt("Updating Magic Directory with %s", source.c_str()), 3, 1);
  // The new copy is complete on disk before the old one goes, so a failed
  // copy leaves the magic name served by the old one; the old one goes just
  // before the new one takes its name, so an interrupted run never leaves a
  // stale copy beside the current one.
  copyfile(source, cinf->magicdir + newname, [&] {
    if (!oldname.empty() && !iequals(oldname, newname)) dos::remove_file(cinf->magicdir + oldname);
  });
}

// The newest archive of `name` in the download directory ("" when none).
std::string newest_download(const std::string& name) {
  std::string found;
  find_newest_bydate(cinf->dlpath + name + ".*", found);
  return found;
}

// True when `dataline` begins with `name`, letter case aside.
bool begins_with_name(const std::string& dataline, const std::string& name) {
  return dataline.size() >= name.size() && iequals(dataline.substr(0, name.size()), name);
}

// The directory part of `path`, with its separator ("" for a bare name).
std::string directory_of(const std::string& path) {
  std::string dir, name, ext;
  fsplit(path, dir, name, ext);
  return dir;
}

}  // namespace

void magic_update() {
  update_magicdir();
  update_magiclist();
}

void update_magicdir() {
  if (cinf->magicdir.empty()) return;
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    std::string oldname, newname;
    const std::string& list = listnames[i].listname;
    // Only list files count as the copy: the sysop's other files of the
    // name in the magic directory (NODELIST.IDX) stay.
    long rankm = 0, rankd = 0;
    find_newest_listfile(cinf->magicdir + list + ".*", oldname, &rankm);
    int newd = find_newest_bydate(cinf->dlpath + list + ".*", newname, &rankd);
    refresh_copy(rankm, oldname, newd, newname, rankd);

    if (i >= diffnames.size()) continue;
    const std::string& diff = diffnames[i].diffname;
    oldname.clear();
    newname.clear();
    newd = find_newest_bydate(cinf->dlpath + diff + ".*", newname, &rankd);
    find_newest_listfile(cinf->magicdir + diff + ".*", oldname, &rankm);
    refresh_copy(rankm, oldname, newd, newname, rankd);
  }
}

int copyfile(const std::string& srcname, const std::string& destname,
             const std::function<void()>& before_install) {
  dos::Transfer copy;
  if (!copy.open_source(srcname)) {
    fail_stderr(Failure::MagicCopy, strfmt("Cannot open %s\n", srcname.c_str()));
    return 0;
  }
  if (copy.same_file(destname)) return 1;
  if (!copy.create_dest(destname)) {
    // A magic directory the check found unusable: the failure says why.
    const std::string mistake = step_error(Step::Magic);
    fail_stderr(Failure::MagicCopy, strfmt("Cannot create %s", destname.c_str()) +
                                        (mistake.empty() ? std::string() : ": " + mistake) + "\n");
    return 0;
  }
  if (!copy.copy_data()) {
    fail_stderr(Failure::MagicCopy, strfmt("Cannot write %s\n", destname.c_str()));
    return 0;
  }
  if (before_install) before_install();
  if (!copy.install()) {
    fail_stderr(Failure::MagicCopy, strfmt("Cannot write %s\n", destname.c_str()));
    return 0;
  }
  return 1;
}

void update_magiclist() {
  if (cinf->magiclist.empty()) return;
  // The node's own magic list where its name exists in several letter cases.
  const std::string dir = directory_of(cinf->magiclist);
  const std::string spelled = node_spelling(dir, cinf->magiclist.substr(dir.size()), "magic list");
  const std::string magiclist = spelled.empty() ? cinf->magiclist : spelled;
  // Beside the magic list, so that the rename stays on one file system.
  const std::string work = directory_of(magiclist) + "magictmp.$$$";
  log(strfmt("Updating MAGICLIST %s", shown_path(magiclist).c_str()), 2, 1);

  if (!dos::is_file(magiclist) && !dos::is_trusted_link(magiclist)) {
    log(strfmt("MAGICLIST %s specified but not found, Creating", shown_path(magiclist).c_str()), 3,
        1);
    // Whatever else is in its place (somebody's link, a FIFO) stays as it is.
    if (!dos::create_text(magiclist, "\n")) {
      fail(Failure::MagicRewrite,
           strfmt("Unable to create MAGICLIST %s", shown_path(magiclist).c_str()));
      return;
    }
  }

  // One pass: a magic list whose lines all stay as they are is not
  // rewritten (it keeps its inode and date).
  dos::LinePass pass(magiclist, work);
  if (!pass.open()) {
    fail(Failure::MagicRewrite, strfmt("Error! Can't read %s", shown_path(magiclist).c_str()));
    return;
  }

  clearflags();
  auto put = [&](const std::string& name, const std::string& archive, const std::string* old) {
    std::string line = strfmt("%s %s%s", name.c_str(), cinf->dlpath.c_str(), archive.c_str());
    if (old == nullptr || *old != line) pass.changed();
    pass.put(line);
  };
  std::string found, line;
  bool ended = true;
  while (pass.next(line, ended)) {
    if (!ended) pass.changed();  // the last line gets its line end
    if (islistname(line, found) != 0)
      put(found, newest_download(found), &line);
    else
      pass.put(line);
  }

  for (std::size_t i = 0; i < listnames.size(); ++i) {
    if (listnames[i].flag == 0) {
      std::string archive = newest_download(listnames[i].listname);
      if (!archive.empty()) put(listnames[i].listname, archive, nullptr);
    }
    if (i >= diffnames.size() || diffnames[i].flag != 0) continue;
    std::string archive = newest_download(diffnames[i].diffname);
    if (!archive.empty()) put(diffnames[i].diffname, archive, nullptr);
  }

  // On any failure the magic list keeps its previous content and the work
  // file goes.
  switch (pass.finish()) {
    case dos::LinePass::Result::Unchanged:
    case dos::LinePass::Result::Written:
      break;
    case dos::LinePass::Result::CannotCreate:
      fail(Failure::MagicRewrite, "Error! unable to create a tempfile");
      break;
    case dos::LinePass::Result::CannotWrite:
      fail(Failure::MagicRewrite, strfmt("Cannot create %s\n", shown_path(magiclist).c_str()));
      break;
  }
}

int islistname(const std::string& dataline, std::string& found) {
  // The longest name that begins the line owns it (NODELISTS is NODELIST's,
  // NODELIST is not NODE's when both are names); among equal lengths the
  // earliest group, its list name before its diff name.
  int* owner = nullptr;
  const std::string* name = nullptr;
  auto consider = [&](const std::string& candidate, int& flag) {
    if (begins_with_name(dataline, candidate) &&
        (name == nullptr || candidate.size() > name->size())) {
      name = &candidate;
      owner = &flag;
    }
  };
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    consider(listnames[i].listname, listnames[i].flag);
    if (i < diffnames.size()) consider(diffnames[i].diffname, diffnames[i].flag);
  }
  if (name == nullptr) {
    found.clear();
    return 0;
  }
  found = *name;
  *owner = 1;
  return 1;
}

void clearflags() {
  for (ListName& entry : listnames) entry.flag = 0;
  for (DiffName& entry : diffnames) entry.flag = 0;
}

}  // namespace vek
