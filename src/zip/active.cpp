// Unpacking into the active directory: for each list and diff name, the
// newest-dated archive in the download directory is unpacked when its
// contents are newer than the active directory's copy. A diff waits when the
// list of its day is already at hand. Unpack failures are logged by unarchive.
#include <string>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/path.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

std::string base_name(const std::string& configured) {
  std::string dir, name, ext;
  fsplit(configured, dir, name, ext);
  return name;
}

}  // namespace

void unarc_to_active() {
  const std::string target = dos::drop_sep(cinf->nlpath);

  log("Checking for LISTS to unarchive", 1, 0);
  for (const ListName& l : listnames) {
    std::string name = base_name(l.listname);
    std::string found;
    int arrival = find_newest_bydate(cinf->dlpath + name + ".*", found);
    int present = find_newest_byext(cinf->nlpath + name + ".*");
    // A list with no copy in the active directory yet is left to the operator.
    if (arrival == -1 || present == -1 || day_compare(arrival, present) <= 0) continue;
    std::string pattern = cinf->dlpath + name + ".?" + day2(arrival);
    unarchive(pattern, target);
    log(strfmt("Unarchiving %s to %s", pattern.c_str(), target.c_str()), 3, 1);
  }

  log("Checking for DIFFS to unarchive", 1, 0);
  for (std::size_t i = 0; i < diffnames.size(); ++i) {
    std::string name = base_name(diffnames[i].diffname);
    std::string found;
    int arrival = find_newest_bydate(cinf->dlpath + name + ".*", found);
    int present = find_newest_byext(cinf->nlpath + name + ".*");
    if (day_compare(arrival, present) <= 0) continue;
    std::string digits = day2(arrival);
    std::string pattern = cinf->dlpath + name + ".?" + digits;
    // The list of that day makes the diff needless.
    if (i < listnames.size() && exist(cinf->dlpath + listnames[i].listname + ".?" + digits) != 0)
      continue;
    log(strfmt("Unarchiving %s to %s", pattern.c_str(), target.c_str()), 3, 1);
    unarchive(pattern, target);
  }
}

}  // namespace vek
