// Archiving new lists: the newest list of each list name in the active
// directory is packed into the preferred archive type in the download
// directory unless that archive is there already, and described in FILES.BBS.
#include <string>

#include "cfg/config.h"
#include "dos/ascii.h"
#include "dos/file.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "zip/zip.h"

namespace vek {

namespace {

// Writes the archive's FILES.BBS entry; false when FILES.BBS could not be
// rewritten (reported), so the entry is still owed.
bool describe(const std::string& arcfile) {
  if (cinf->updatelist == 0) return true;
  EntryResult result = update_list(arcfile);
  log("Updating FILES.BBS", 1, 1);
  return result != EntryResult::Failed;
}

}  // namespace

void zip_new_lists() {
  // The letter in upper case, as archive() makes the file: FILES.BBS must
  // name the archive that is there.
  const std::string type =
      cinf->arcpref.empty() ? "" : std::string(1, dos::ascii_upper(cinf->arcpref[0]));
  for (const ListName& l : listnames) {
    int present = find_newest_byext(cinf->nlpath + l.listname + ".*");
    if (present == -1) continue;
    std::string listfile = cinf->nlpath + l.listname + "." + day3(present);
    std::string arcfile = cinf->dlpath + l.listname + "." + type + day2(present);
    // A mark beside the archive says its FILES.BBS entry is still to be
    // written: a run that ends between the two leaves it for the next run.
    std::string pending =
        cinf->dlpath + "." + l.listname + "." + type + day2(present) + ".pending$$$";
    if (exist(arcfile) != 0) {
      if (dos::is_own_file(pending) && describe(arcfile)) dos::remove_file(pending);
      continue;
    }
    log(strfmt("Archiving %s", arcfile.c_str()), 3, 1);
    const std::string mistake = step_error(Step::Pack);
    if (!mistake.empty()) {
      fail(Failure::Pack, "Cannot pack " + listfile + ": " + mistake);
      continue;
    }
    bool marked = cinf->updatelist != 0 && dos::write_own_text(pending, "");
    bool owed = archive(listfile, arcfile) != 0 && !describe(arcfile);
    if (marked && !owed) dos::remove_file(pending);
  }
}

}  // namespace vek
