// Inbound tossing: every file in the inbound directory named like a list or
// diff moves to the download directory and, with FILES.BBS upkeep on, gets
// its entry. A file leaves the inbound directory only once its copy and its
// entry are on disk, so a failed or interrupted run is completed by the next.
// Failures are logged where they happen; the walk goes on.
#include <string>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/find.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"

namespace vek {

namespace {

// movefiles and multi_update_list in one walk: each file is copied, gets its
// entry, and only then is removed from the inbound directory. A file whose
// entry could not be written stays there for the next run.
void toss_files(const std::string& pattern) {
  filelist.clear();
  std::string srcdir = pattern;
  extract_path(srcdir);
  for (const dos::FoundFile& f : dos::find_files(pattern, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    filelist.push_back({f.name, 0});
    std::string src = srcdir + f.name;
    int copied = copy_for_move(src, cinf->dlpath + f.name, 1);
    if (copied == 0) continue;
    if (cinf->updatelist != 0 && add_entry(f.name) == EntryResult::Failed) continue;
    if (copied == 1) dos::remove_file(src);
  }
}

void toss_name(const std::string& name, const char* message) {
  std::string pattern = cinf->inpath + name + ".*";
  if (exist(pattern) == 0) return;
  log(strfmt(message, pattern.c_str()), 3, 1);
  toss_files(pattern);
}

}  // namespace

void toss_inbound() {
  log("Checking for inbound LISTS", 1, 0);
  for (const ListName& l : listnames) toss_name(l.listname, "Tossing Inbound LIST : %s");
  log("Checking for inbound DIFFS", 1, 0);
  for (const DiffName& d : diffnames) toss_name(d.diffname, "Tossing Inbound DIFF : %s");
}

}  // namespace vek
