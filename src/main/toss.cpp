// Inbound tossing: every file in the inbound directory named like a list or
// diff moves to the download directory and, with FILES.BBS upkeep on, gets
// its entry. Failed moves are reported by movefiles; the walk goes on.
#include <string>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"

namespace vek {

namespace {

void toss_name(const std::string& name, const char* message) {
  std::string pattern = cinf->inpath + name + ".*";
  if (exist(pattern) == 0) return;
  log(strfmt(message, pattern.c_str()), 3, 1);
  movefiles(pattern, cinf->dlpath);
  if (cinf->updatelist != 0) multi_update_list();
}

}  // namespace

void toss_inbound() {
  log("Checking for inbound LISTS", 1, 0);
  for (const ListName& l : listnames) toss_name(l.listname, "Tossing Inbound LIST : %s");
  log("Checking for inbound DIFFS", 1, 0);
  for (const DiffName& d : diffnames) toss_name(d.diffname, "Tossing Inbound DIFF : %s");
}

}  // namespace vek
