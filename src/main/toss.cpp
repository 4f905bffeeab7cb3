// Inbound tossing: every file in the inbound directory named like a list or
// diff moves to the download directory and, with FILES.BBS upkeep on, gets
// its entry. The mailer writes the inbound directory while VEK reads it: a
// file is tossed only when it is closed (a write lease) and claimed (renamed
// to a private name, so a resend renamed in meanwhile stays), and only when
// it did not change while it was copied. One name's files are moved
// together and get their entries in one FILES.BBS rewrite; a file leaves the
// inbound directory only once its copy and its entry are on disk, so a
// failed or interrupted run is completed by the next. Failures are logged
// where they happen; the walk goes on.
#include <string>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"

namespace vek {

namespace {

// movefiles and multi_update_list, the sources held until the entries are
// written: a file whose entry could not be written stays for the next run.
void toss_files(const std::string& pattern) {
  movefiles(pattern, cinf->dlpath, Sources::Hold);
  bool written = cinf->updatelist == 0 || multi_update_list() != EntryResult::Failed;
  finish_moves(written);
}

void toss_name(const std::string& name, const char* message) {
  std::string pattern = cinf->inpath + name + ".*";
  take_back_held(cinf->inpath, name + ".*");
  if (exist(pattern) == 0) return;
  log(strfmt(message, pattern.c_str()), 3, 1);
  toss_files(pattern);
}

}  // namespace

void toss_inbound() {
  if (cinf->inpath.empty()) return;  // an empty setting names no directory
  log("Checking for inbound LISTS", 1, 0);
  for (const ListName& l : listnames) toss_name(l.listname, "Tossing Inbound LIST : %s");
  log("Checking for inbound DIFFS", 1, 0);
  for (const DiffName& d : diffnames) toss_name(d.diffname, "Tossing Inbound DIFF : %s");
}

}  // namespace vek
