#include "misc/fileops.h"

#include <algorithm>
#include <set>

#include "dos/dos.h"
#include "log/log.h"

namespace vek {

std::vector<FileListEntry> filelist;

int exist(const std::string& fname) {
  return dos::find_files(fname, dos::ATTR_NORMAL).empty() ? 0 : 1;
}

int copy_for_move(const std::string& srcname, const std::string& destname, int tell) {
  dos::Transfer transfer;
  if (!transfer.open_source(srcname)) {
    fail(Failure::Move, strfmt("Cannot open %s\n", srcname.c_str()));
    return 0;
  }
  // Copying a file onto itself would empty it; it is already where it belongs.
  // Under the destination's name in another directory it is the link a move
  // that was cut short made: only the source is left to go.
  if (transfer.same_file(destname)) return transfer.linked_elsewhere(srcname, destname) ? 1 : -1;
  // Within one file system the file itself moves; the copy is for the rest.
  if (transfer.link_dest(destname)) {
    if (tell) log(strfmt("Moving %s to %s", srcname.c_str(), destname.c_str()), 3, 1);
    return 1;
  }
  if (!transfer.create_dest(destname)) {
    fail(Failure::Move, strfmt("Cannot create %s\n", destname.c_str()));
    return 0;
  }
  if (tell) log(strfmt("Moving %s to %s", srcname.c_str(), destname.c_str()), 3, 1);
  if (!transfer.finish()) {
    fail(Failure::Write, strfmt("Cannot write %s", destname.c_str()));
    return 0;
  }
  return 1;
}

int movefile(const std::string& srcname, const std::string& destname, int tell) {
  int copied = copy_for_move(srcname, destname, tell);
  if (copied == 1) dos::remove_file(srcname);
  return copied != 0 ? 1 : 0;
}

namespace {

constexpr const char* kHeld = ".claim$$$";

// The private name of a held source: hidden, and matched by no list or diff
// name's pattern.
std::string held_name(const std::string& name) {
  return "." + name + kHeld;
}

void put_back(const FileListEntry& e) {
  if (e.held.empty() || e.held == e.source) return;
  // Another program may have written a file of that name meanwhile: its
  // directory is looked at afresh, and that file stays.
  std::string dir = e.source;
  extract_path(dir);
  dos::forget_listing(dir);
  dos::rename_new(e.held, e.source);
}

// Moves one file, its source held. True when the destination's directory
// must be synced before the source may go (the file was linked in, the file
// itself on disk, its new name not yet).
bool move_held(FileListEntry& e, const std::string& dest) {
  const std::string& src = e.source;
  dos::Transfer transfer;
  if (!transfer.open_source(src)) {
    fail(Failure::Move, strfmt("Cannot open %s\n", src.c_str()));
    return false;
  }
  // Moving a file onto itself would empty it; it is already in place.
  const bool linked = transfer.same_file(dest);
  if (linked && !transfer.linked_elsewhere(src, dest)) return false;
  // Where a lease cannot see the mailer (FUSE, a network file system) the
  // file must hold still for a while instead.
  const dos::Transfer::Lease lease = transfer.lease_source();
  if (lease == dos::Transfer::Lease::Busy ||
      (!transfer.lease_sees_openers() && !transfer.settled(src, kSettleSeconds))) {
    log(strfmt("%s is still open in another program; left for the next run", src.c_str()), 3, 1);
    return false;
  }
  std::string dir = src;
  extract_path(dir);
  // The claim takes exactly the file opened, under VEK's exact claim name
  // (either name does after a crash: the rename needs no sync of its own).
  // A file that cannot be claimed so is left for the next run: a copy of an
  // unclaimed name could delete a resend that took the name meanwhile.
  e.held = dir + held_name(e.fname);
  switch (transfer.claim(src, held_name(e.fname))) {
    case dos::Transfer::Claim::Taken:
      dos::file_id(e.held, e.held_id);
      break;
    case dos::Transfer::Claim::Unwritable:
    case dos::Transfer::Claim::TooLong:
      // Where the source's directory may not be written, or the name leaves
      // no room for a claim, the file is copied in place; its name is
      // removed afterwards only while it is the very file copied.
      e.held = src;
      transfer.source_id(e.held_id);
      break;
    case dos::Transfer::Claim::Refused:
      e.held.clear();
      log(strfmt("Cannot claim %s as %s; left for the next run", src.c_str(),
                 held_name(e.fname).c_str()),
          3, 1);
      return false;
    case dos::Transfer::Claim::Other:
      e.held.clear();
      log(strfmt("%s was replaced while it was opened; left for the next run", src.c_str()), 3, 1);
      return false;
  }
  // The destination is this very file already: a move cut short, whose
  // source is all that is left to go.
  if (linked) {
    e.moved = true;
    return false;
  }
  if (transfer.link_dest(dest, false)) {
    log(strfmt("Moving %s to %s", src.c_str(), dest.c_str()), 3, 1);
    e.moved = true;
    return true;
  }
  if (!transfer.create_dest(dest)) {
    fail(Failure::Move, strfmt("Cannot create %s\n", dest.c_str()));
  } else {
    log(strfmt("Moving %s to %s", src.c_str(), dest.c_str()), 3, 1);
    if (!transfer.copy_data()) {
      fail(Failure::Move, strfmt("Cannot write %s", dest.c_str()));
    } else if (!transfer.source_unchanged()) {
      log(strfmt("%s changed while it was copied; left for the next run", src.c_str()), 3, 1);
    } else if (!transfer.install()) {
      fail(Failure::Move, strfmt("Cannot write %s", dest.c_str()));
    } else {
      e.moved = true;
      return false;
    }
  }
  put_back(e);
  e.held.clear();
  return false;
}

}  // namespace

namespace {

// A held move's destination whose new names are not synced yet: finish_moves
// syncs it, after what the caller wrote there (FILES.BBS, whose own sync
// carries the moved names with it).
std::string unsynced_dest;

// The moved files go back to where they were found.
void put_all_back() {
  for (FileListEntry& e : filelist) {
    if (!e.moved) continue;
    put_back(e);
    e.held.clear();
    e.moved = false;
  }
}

}  // namespace

void movefiles(const std::string& fspec, const std::string& path, Sources sources,
               const std::function<bool(const std::string& name)>& stays) {
  filelist.clear();
  std::string srcdir = fspec;
  extract_path(srcdir);
  for (const dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE))
    if (!stays || !stays(f.name)) filelist.push_back({f.name, 0, false, srcdir + f.name, "", {}});
  bool unsynced = false;
  unsynced_dest.clear();
  for (FileListEntry& e : filelist) unsynced = move_held(e, path + e.fname) || unsynced;
  // Every linked file's new name on disk before any source goes: the files
  // themselves were synced one by one, their directory is synced once (for
  // held sources when they are let go).
  if (unsynced && sources == Sources::Hold) {
    unsynced_dest = path;
  } else if (unsynced && !dos::sync_directory(path)) {
    fail(Failure::Move, strfmt("Cannot write %s", path.c_str()));
    put_all_back();
  }
  if (sources == Sources::Remove) finish_moves(true);
}

void finish_moves(bool remove) {
  const std::string dest = unsynced_dest;
  unsynced_dest.clear();
  if (remove && !dest.empty() && !dos::sync_directory(dest)) {
    fail(Failure::Move, strfmt("Cannot write %s", dest.c_str()));
    put_all_back();
    return;
  }
  std::vector<std::string> left;  // directories whose files went
  for (FileListEntry& e : filelist) {
    if (e.held.empty()) continue;
    if (!remove) {
      put_back(e);
    } else if (!dos::remove_same(e.held, e.held_id)) {
      fail(Failure::Delete, strfmt("Cannot delete %s", e.source.c_str()));
    } else {
      std::string dir = e.held;
      extract_path(dir);
      if (std::find(left.begin(), left.end(), dir) == left.end()) left.push_back(dir);
    }
    e.held.clear();
  }
  // The sources' removal on disk too: a crash now finds each file once.
  for (const std::string& dir : left) dos::sync_directory(dir);
}

void take_back_held(const std::string& dir, const std::string& last) {
  const std::string suffix = kHeld;
  for (const dos::FoundFile& f : dos::find_files(dir + "*.*", dos::ATTR_HIDDEN)) {
    if (f.name.size() <= suffix.size() + 1 || f.name[0] != '.') continue;
    if (f.name.compare(f.name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string original = f.name.substr(1, f.name.size() - suffix.size() - 1);
    if (!dos::wild_match(last, original)) continue;
    dos::rename_new(dir + f.name, dir + original);
  }
}

void extract_path(std::string& fname) {
  std::string::size_type sep = fname.find_last_of("\\/");
  fname.erase(sep == std::string::npos ? 0 : sep + 1);
}

int cdd(const std::string& dr) {
  return dos::change_dir(dr) ? 0 : 1;
}

std::string node_spelling(const std::string& dir, const std::string& name, const char* what) {
  // A name that would be a pattern is taken as spelled by the caller.
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return "";
  std::vector<dos::FoundFile> found = dos::find_files(dir + name, dos::ATTR_NORMAL);
  if (found.empty()) return "";
  std::string chosen;
  bool trusted = false;
  for (const dos::FoundFile& f : found) {
    const bool ours = dos::node_owner(dos::file_owner(dir + f.name), dir);
    const bool better = chosen.empty() || (ours && !trusted) || (ours == trusted && f.name == name);
    if (better) {
      chosen = f.name;
      trusted = ours;
    }
  }
  static std::set<std::string> told;
  for (const dos::FoundFile& f : found) {
    const std::string other = dir + f.name;
    if (f.name == chosen || !told.insert(other).second) continue;
    log(strfmt("Notice: %s (owned by user %ld) is not the node's %s; %s%s is kept", other.c_str(),
               dos::file_owner(other), what, dir.c_str(), chosen.c_str()),
        3, 1);
  }
  return dir + chosen;
}

}  // namespace vek
