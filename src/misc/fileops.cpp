#include "misc/fileops.h"

#include "dos/dos.h"
#include "log/log.h"

namespace vek {

std::vector<FileListEntry> filelist;

int exist(const std::string& fname) {
  return dos::find_files(fname, dos::ATTR_NORMAL).empty() ? 0 : 1;
}

int copy_for_move(const std::string& srcname, const std::string& destname, int tell, bool durable) {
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
  if (transfer.link_dest(destname, durable)) {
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

void movefiles(const std::string& fspec, const std::string& path) {
  filelist.clear();
  std::string srcdir = fspec;
  extract_path(srcdir);
  for (const dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    filelist.push_back({f.name, 0});
    movefile(srcdir + f.name, path + f.name, 1);
  }
}

void extract_path(std::string& fname) {
  std::string::size_type sep = fname.find_last_of("\\/");
  fname.erase(sep == std::string::npos ? 0 : sep + 1);
}

int cdd(const std::string& dr) {
  return dos::change_dir(dr) ? 0 : 1;
}

int driveltr_to_num(const std::string& drv) {
  if (drv.empty()) return 0;
  return dos::ascii_upper(drv[0]) - 'A';
}

}  // namespace vek
