// Unpacking an archive into a directory and packing a file into an archive of
// the preferred type, through the configured commands. Both leave VEK in the
// directory they changed to; failures are logged here.
#include <cctype>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/run.h"
#include "zip/zip.h"

namespace vek {

namespace {

const std::string kDebugCapture = "debug.$$$";

std::string debug_capture() {
  return dos::capture_path(kDebugCapture);
}

// A relative name must still name the same file once the directory changed.
std::string fixed_path(const std::string& path) {
  return path.empty() || dos::is_absolute(path) ? path : dos::host_path(path);
}

const std::string kUnpackDir = ".vek-unpack.$$$";
const std::string kPackDir = ".vek-pack.$$$";

// An empty scratch directory `name` inside `dir`, made VEK's current
// directory; what a killed run left there goes first. "" when it cannot be
// made (reported).
std::string scratch_dir(const std::string& dir, const std::string& name) {
  std::string scratch = dir + "/" + name;
  dos::remove_tree(scratch);
  if (!dos::make_dir(scratch) || !dos::change_dir(scratch)) {
    log(strfmt("Cannot create %s", scratch.c_str()), 3, 1);
    return "";
  }
  return scratch;
}

// Copies the existing archive `name` of the current directory's parent into
// the scratch directory, so that the packer updates it.
bool copy_into(const std::string& name, const std::string& scratch) {
  std::string from = scratch.substr(0, scratch.rfind('/') + 1) + name;
  dos::Transfer copy;
  if (copy.open_source(from) && copy.create_dest(scratch + "/" + name) && copy.finish())
    return true;
  log(strfmt("Cannot write %s", (scratch + "/" + name).c_str()), 3, 1);
  return false;
}

}  // namespace

int unarchive(const std::string& fname, const std::string& extpath) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);

  if (!ext.empty() && ext[0] == '?') {
    std::vector<dos::FoundFile> found = dos::find_files(fname, dos::ATTR_NORMAL);
    if (found.empty()) return 0;
    std::string unused;
    fsplit(found.front().name, unused, name, ext);
  }
  std::string source = dir + name + "." + ext;

  // A plain list or diff is not an archive: it only moves.
  if (!ext.empty() && std::isdigit(static_cast<unsigned char>(ext[0]))) {
    movefile(source, dos::with_sep(extpath) + name + "." + ext, 1);
    return 0;
  }

  dos::ShellCommand cmd;
  cmd.program = unpack_command(ext.empty() ? '\0' : ext[0]);
  cmd.names = {fixed_path(source)};
  cmd.capture = debug_capture();

  if (cdd(extpath) != 0) {
    log(strfmt("Error, unable to CD to %s\n", extpath.c_str()), 3, 1);
    return 0;
  }
  // The archiver works in a scratch directory inside the extraction
  // directory; only files it finished reach their names there, so an
  // unpacker that is killed or stopped never leaves a partial list behind.
  const std::string target = dos::current_dir();
  const std::string scratch = scratch_dir(target, kUnpackDir);
  if (scratch.empty()) {
    log("ERROR! Unarchiving Failure", 3, 1);
    return 0;
  }
  log(cmd.line(), 1, 0);
  int result = run_logged(cmd) == dos::RunStatus::Ran ? 1 : 0;
  log_file(cmd.capture);
  dos::change_dir(target);
  if (result != 0) {
    for (const dos::FoundFile& f : dos::find_files(scratch + "/*.*", dos::ATTR_HIDDEN))
      dos::rename_file(scratch + "/" + f.name, target + "/" + f.name);
  }
  dos::remove_tree(scratch);
  if (result == 0) log("ERROR! Unarchiving Failure", 3, 1);
  return result;
}

int archive(const std::string& fname, const std::string& arcfile) {
  std::string dir, name, ext;
  fsplit(arcfile, dir, name, ext);

  char type = cinf->arcpref.empty()
                  ? '\0'
                  : static_cast<char>(std::toupper(static_cast<unsigned char>(cinf->arcpref[0])));
  std::string letter;
  if (type == 'A' || type == 'L' || type == 'Z') letter = std::string(1, type);
  std::string expected = name + "." + letter + (ext.empty() ? std::string() : ext.substr(1));

  dos::ShellCommand cmd;
  cmd.program = pack_command(type);
  cmd.names = {expected, fixed_path(fname)};
  cmd.capture = debug_capture();

  int result = 0;
  if (cinf->dlpath.empty() || cdd(cinf->dlpath) != 0) {
    log(strfmt("Error, Can't CD to %s\n", cinf->dlpath.c_str()), 3, 1);
  } else {
    // The archiver works in a scratch directory; the archive takes its name
    // in the download directory only once the packer has finished, so a
    // partial archive is never published. An existing archive is updated
    // there, as the packer would have updated it in place.
    const std::string dl = dos::current_dir();
    bool existed = exist(expected) != 0;
    const std::string scratch = scratch_dir(dl, kPackDir);
    if (!scratch.empty() && (!existed || copy_into(expected, scratch))) {
      log(cmd.line(), 1, 0);
      bool ran = run_logged(cmd) == dos::RunStatus::Ran;
      log_file(cmd.capture);
      // A packer killed at the time limit may have left a partial archive.
      if (ran && dos::is_file(scratch + "/" + expected))
        dos::rename_file(scratch + "/" + expected, dl + "/" + expected);
    }
    dos::change_dir(dl);
    if (!scratch.empty()) dos::remove_tree(scratch);
    result = exist(expected);
  }
  if (result == 0) log("ERROR! Unable to Archive", 3, 1);
  return result;
}

}  // namespace vek
