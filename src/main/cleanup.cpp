// The active directory cleanup: by the CLEANUP word, every diff file and all
// but the newest list file of each name go, through the purge's deletions.
#include "cfg/config.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/text.h"
#include "purg/purg.h"

namespace vek {

void cleanactive() {
  log("Cleaning the Active directory of extra lists and all diffs", 2, 0);
  bool all = iequals(cinf->cleanup, "ALL");
  if (all || iequals(cinf->cleanup, "DIFFS"))
    for (const DiffName& d : diffnames) purge(d.diffname, cinf->nlpath, 0);
  if (all || iequals(cinf->cleanup, "LISTS"))
    for (const ListName& l : listnames) purge(l.listname, cinf->nlpath, 1);
}

}  // namespace vek
