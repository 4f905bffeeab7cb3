// Archiving new lists: the newest list of each list name in the active
// directory is packed into the preferred archive type in the download
// directory unless that archive is there already, and described in FILES.BBS.
#include <string>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "zip/zip.h"

namespace vek {

void zip_new_lists() {
  // The letter exactly as configured: archive() upper-cases it for the file it makes.
  const std::string type = cinf->arcpref.substr(0, 1);
  for (const ListName& l : listnames) {
    int present = find_newest_byext(cinf->nlpath + l.listname + ".*");
    if (present == -1) continue;
    std::string listfile = cinf->nlpath + l.listname + "." + day3(present);
    std::string arcfile = cinf->dlpath + l.listname + "." + type + day2(present);
    if (exist(arcfile) != 0) continue;
    log(strfmt("Archiving %s", arcfile.c_str()), 3, 1);
    if (archive(listfile, arcfile) != 0 && cinf->updatelist != 0) {
      update_list(arcfile);
      log("Updating FILES.BBS", 1, 1);
    }
  }
}

}  // namespace vek
