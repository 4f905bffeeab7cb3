// Inbound tossing: every file in the inbound directory named like a list or
// diff moves to the download directory and, with FILES.BBS upkeep on, gets
// its entry. The mailer writes the inbound directory while VEK reads it: a
// file is tossed only when it is closed (a write lease) and claimed (renamed
// to a private name, so a resend renamed in meanwhile stays), and only when
// it did not change while it was copied. A file leaves the inbound directory
// only once its copy and its entry are on disk, so a failed or interrupted
// run is completed by the next. Failures are logged where they happen; the
// walk goes on.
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

// The private name of a claimed inbound file: hidden, and matched by no
// list or diff name's pattern.
std::string claim_name(const std::string& name) {
  return "." + name + ".claim$$$";
}

// A claim that a killed run left behind goes back under its own name, for
// the walk to take like any other file; a newer file of that name stays
// where it is and the old claim waits for the run after it.
void take_back_claims(const std::string& srcdir, const std::string& name) {
  const std::string suffix = ".claim$$$";
  for (const dos::FoundFile& f : dos::find_files(srcdir + "*.*", dos::ATTR_HIDDEN)) {
    if (f.name.size() <= suffix.size() + 1 || f.name[0] != '.') continue;
    if (f.name.compare(f.name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string original = f.name.substr(1, f.name.size() - suffix.size() - 1);
    if (!dos::wild_match(name + ".*", original)) continue;
    dos::rename_new(srcdir + f.name, srcdir + original);
  }
}

// The mailer may have written a file of that name meanwhile: its directory
// is looked at afresh, and that file stays.
void put_back(const std::string& claimed, const std::string& src) {
  if (claimed.empty()) return;
  std::string dir = src;
  extract_path(dir);
  dos::forget_listing(dir);
  dos::rename_new(claimed, src);
}

// Tosses one inbound file: lease, claim, copy, check, entry, removal.
void toss_file(const std::string& srcdir, const std::string& name) {
  const std::string src = srcdir + name;
  const std::string dest = cinf->dlpath + name;
  dos::Transfer transfer;
  if (!transfer.open_source(src)) {
    fail(Failure::Move, strfmt("Cannot open %s\n", src.c_str()));
    return;
  }
  // Tossing a file onto itself would empty it; it is already in place.
  if (transfer.same_file(dest)) return;
  if (transfer.lease_source() == dos::Transfer::Lease::Busy) {
    log(strfmt("%s is still open in another program; left for the next run", src.c_str()), 3, 1);
    return;
  }
  // Where the inbound directory may not be written the file is copied in
  // place; its removal then fails and is reported.
  std::string claimed = srcdir + claim_name(name);
  if (!dos::rename_new(src, claimed)) claimed.clear();

  if (!transfer.create_dest(dest)) {
    fail(Failure::Move, strfmt("Cannot create %s\n", dest.c_str()));
    put_back(claimed, src);
    return;
  }
  log(strfmt("Moving %s to %s", src.c_str(), dest.c_str()), 3, 1);
  if (!transfer.copy_data()) {
    fail(Failure::Move, strfmt("Cannot write %s", dest.c_str()));
    put_back(claimed, src);
    return;
  }
  if (!transfer.source_unchanged()) {
    log(strfmt("%s changed while it was copied; left for the next run", src.c_str()), 3, 1);
    put_back(claimed, src);
    return;
  }
  if (!transfer.install()) {
    fail(Failure::Move, strfmt("Cannot write %s", dest.c_str()));
    put_back(claimed, src);
    return;
  }
  // A file whose entry could not be written stays for the next run.
  if (cinf->updatelist != 0 && add_entry(name) == EntryResult::Failed) {
    put_back(claimed, src);
    return;
  }
  if (!dos::remove_file(claimed.empty() ? src : claimed))
    fail(Failure::Delete, strfmt("Cannot delete %s", src.c_str()));
}

// movefiles and multi_update_list in one walk: each file is copied, gets its
// entry, and only then is removed from the inbound directory.
void toss_files(const std::string& pattern) {
  filelist.clear();
  std::string srcdir = pattern;
  extract_path(srcdir);
  for (const dos::FoundFile& f : dos::find_files(pattern, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    filelist.push_back({f.name, 0});
    toss_file(srcdir, f.name);
  }
}

void toss_name(const std::string& name, const char* message) {
  std::string pattern = cinf->inpath + name + ".*";
  take_back_claims(cinf->inpath, name);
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
