// Unpacking an archive into a directory and packing a file into an archive of
// the preferred type, through the configured commands. Archives come from
// strangers: an unpack takes one expected member or nothing, a pack counts
// only when the packer succeeded. Both leave VEK in the directory they
// changed to; failures are logged here.
#include <cctype>
#include <string_view>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/scratch.h"
#include "dos/shell.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "nodediff.h"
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

// VEK's scratch directories: each run's gets a fresh random part (see
// dos/scratch.h), so no name of them can be made in advance.
const std::string kUnpackPrefix = ".vek-unpack.";
const std::string kPackPrefix = ".vek-pack.";

// A fresh scratch directory inside the host directory `dir`, made VEK's
// current directory (for the log and the scripted interpreters; the real
// one starts the program in it by descriptor). False when it cannot be made
// (reported).
bool enter_scratch(dos::ScratchDir& scratch, const std::string& dir, const std::string& prefix) {
  if (!scratch.make(dir, prefix) || !dos::change_dir(scratch.path())) {
    log_loud("Cannot create " + shown_path(dir + "/" + prefix + "$$$"), 3);
    return false;
  }
  return true;
}

// The spelling the node uses for a list or diff name: the configured one
// when `base` is a configured name in any case, else `base` itself.
std::string node_spelling(const std::string& base) {
  for (const ListName& l : listnames) {
    std::string dir, name, ext;
    fsplit(l.listname, dir, name, ext);
    if (iequals(name, base)) return name;
  }
  for (const DiffName& d : diffnames) {
    std::string dir, name, ext;
    fsplit(d.diffname, dir, name, ext);
    if (iequals(name, base)) return name;
  }
  return base;
}

bool is_list_name(const std::string& base) {
  for (const ListName& l : listnames) {
    std::string dir, name, ext;
    fsplit(l.listname, dir, name, ext);
    if (iequals(name, base)) return true;
  }
  return false;
}

// True when the listing's entry line gives a length that `size` falls short
// of: the line's whole numbers are its length, packed size, date parts and
// the like, and a whole member's length is among them. A line without
// numbers says nothing.
bool shorter_than_listed(const std::string& entry, long long size) {
  long long largest = -1;
  bool listed = false;
  std::string::size_type at = 0;
  while (at < entry.size()) {
    std::string::size_type start = entry.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::string::size_type end = entry.find_first_of(" \t", start);
    if (end == std::string::npos) end = entry.size();
    std::string word = entry.substr(start, end - start);
    at = end;
    if (word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos) continue;
    long long value = std::stoll(word);
    if (value == size) listed = true;
    largest = std::max(largest, value);
  }
  return !listed && size < largest;
}

// Why an outside program's run is a failure, for the log.
std::string ending_text(const dos::Ending& ending) {
  if (ending.signal != 0) return strfmt("killed by signal %d", ending.signal);
  return strfmt("exit status %d", ending.code);
}

std::vector<std::string> installed_lists;
std::vector<std::string> refused_archives;

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  const std::string host = dos::host_path(path);
  for (const std::string& p : paths)
    if (p == host) return true;
  return false;
}

}  // namespace

void note_refused(const std::string& path) {
  refused_archives.push_back(dos::host_path(path));
}

bool refused_in_run(const std::string& path) {
  return listed(refused_archives, path);
}

void note_installed(const std::string& path) {
  installed_lists.push_back(dos::host_path(path));
}

bool installed_in_run(const std::string& path) {
  return listed(installed_lists, path);
}

int unarchive(const std::string& fname, const std::string& extpath, std::string* installed) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);

  if (!ext.empty() && ext[0] == '?') {
    std::vector<dos::FoundFile> found = dos::find_files(fname, dos::ATTR_NORMAL);
    if (found.empty()) return 0;
    std::string unused;
    fsplit(found.front().name, unused, name, ext);
  }
  std::string source = dir + name + "." + ext;

  // A plain list or diff is not an archive: it only moves, a list once it
  // passed the list check.
  if (!ext.empty() && std::isdigit(static_cast<unsigned char>(ext[0]))) {
    if (is_list_name(name)) {
      std::string why = list_file_refusal(source, read_day(text_to_int(ext)));
      if (!why.empty()) {
        refuse_list(source, "", why);
        return 0;
      }
    }
    const std::string to = dos::with_sep(extpath) + name + "." + ext;
    if (movefile(source, to, 1) != 0) note_installed(to);
    return 0;
  }

  dos::ShellCommand cmd;
  cmd.program = unpack_command(ext.empty() ? '\0' : ext[0]);
  cmd.names = {fixed_path(source)};
  cmd.capture = debug_capture();

  if (cdd(extpath) != 0) {
    fail(Failure::Unpack, "Error, unable to CD to " + shown_path(extpath) + "\n");
    return 0;
  }
  // The one member to take: the list or diff of the day the listing names.
  const ViewAnswer answer = ask_archive(cmd.names.front());
  const std::string& entry = answer.entry;
  const int day = answer.day;
  const std::string wanted = name + "." + day3(day);

  // The archiver works in a scratch directory inside the extraction
  // directory, watched so that it can neither fill the disk nor make more
  // than a list's share; only the expected member leaves it.
  const std::string target = dos::current_dir();
  dos::ScratchDir scratch;
  if (!enter_scratch(scratch, target, kUnpackPrefix)) {
    dos::change_dir(target);
    fail(Failure::Unpack, "ERROR! Unarchiving Failure");
    return 0;
  }
  dos::Watch watch;
  watch.dir = scratch.path();
  watch.dir_fd = scratch.fd();
  cmd.watch = &watch;
  log(cmd.line(), 1, 0);
  dos::Ending ending;
  dos::RunStatus status = run_logged(cmd, &ending);
  log_file(cmd.capture);
  dos::change_dir(target);

  std::string fault;
  bool reported = false;  // the fault has its own message already
  std::vector<std::string> taken, left;
  if (status == dos::RunStatus::Ran && dos::failed(cmd.program, ending))
    fault = "the unpacker failed, " + ending_text(ending);
  if (status == dos::RunStatus::Ran) {
    for (const std::string& entry_name : scratch.names()) {
      (iequals(entry_name, wanted) ? taken : left).push_back(entry_name);
    }
  }
  if (status != dos::RunStatus::Ran) fault = "the unpacker did not finish";
  if (fault.empty() && day <= 0) fault = "its listing names no list or diff of " + name;
  // NAME.Z23 holds a list or diff of a day ending in 23, never another one.
  if (fault.empty() && ext.size() == 3 && std::isdigit(static_cast<unsigned char>(ext[1])) &&
      std::isdigit(static_cast<unsigned char>(ext[2])) && day2(day) != ext.substr(1))
    fault = "its listing names " + wanted + ", not a day ending in " + ext.substr(1);
  if (fault.empty() && answer.listed_twice)
    fault = "its listing names " + wanted + " more than once";
  if (fault.empty() && taken.size() != 1)
    fault = taken.empty() ? wanted + " was not unpacked" : wanted + " was unpacked twice";

  int result = 0;
  const std::string spelled = node_spelling(name) + "." + day3(day);
  dos::MadeFile member;
  if (fault.empty() && !member.open_at(scratch.fd(), taken.front()))
    fault = wanted + " was not unpacked as a regular file";
  if (fault.empty() && shorter_than_listed(entry, member.size()))
    fault = wanted + " is shorter than its listing says (" +
            counted(member.size(), "byte", "bytes") + ")";
  if (fault.empty() && !reported && is_list_name(name)) {
    std::string_view bytes;
    std::string bad = member.size() == 0   ? "it is empty"
                      : member.view(bytes) ? list_refusal(bytes, spelled, day)
                                           : "it cannot be read";
    if (!bad.empty()) {
      // A refused list never takes a list's name: it is set aside for the
      // sysop where no search for the name finds it.
      const std::string aside = target + "/bad/" + spelled;
      bool moved = dos::make_dir(target + "/bad") &&
                   (!dos::exists(aside) || dos::remove_file(aside)) && member.install(aside, 0644);
      fail(Failure::Refused,
           strfmt("Bad list %s from %s not taken: %s; %s", spelled.c_str(), source.c_str(),
                  bad.c_str(), moved ? ("moved to " + aside).c_str() : "removed"));
      note_refused(source);
      reported = true;
    }
  }
  if (fault.empty() && !reported) {
    // Another spelling of the same name would shadow it for a program that
    // looks for the configured one.
    for (const std::string& old : dos::entry_names(target))
      if (old != spelled && iequals(old, spelled)) dos::remove_file(target + "/" + old);
    if (member.install_at(scratch.parent_fd(), spelled, 0644)) {
      result = 1;
      note_installed(target + "/" + spelled);
      if (installed != nullptr) *installed = target + "/" + spelled;
    } else
      fault = "cannot write " + target + "/" + spelled;
  }
  for (const std::string& other : left)
    log(strfmt("Not taken from %s: %s", source.c_str(), other.c_str()), 2, 0);
  scratch.remove();
  if (result == 0) {
    if (!reported) {
      log(strfmt("Unpacking %s: %s", source.c_str(), fault.empty() ? "failed" : fault.c_str()), 2,
          0);
      fail(Failure::Unpack, "ERROR! Unarchiving Failure");
    } else {
      log_loud("ERROR! Unarchiving Failure", 3);
    }
  }
  return result;
}

int archive(const std::string& fname, const std::string& arcfile) {
  std::string dir, name, ext;
  fsplit(arcfile, dir, name, ext);

  char type = cinf->arcpref.empty() ? '\0' : dos::ascii_upper(cinf->arcpref[0]);
  std::string letter;
  if (type == 'A' || type == 'L' || type == 'Z') letter = std::string(1, type);
  std::string expected = name + "." + letter + (ext.empty() ? std::string() : ext.substr(1));

  // The file is packed under its bare name, from a copy VEK opened itself.
  std::string source_dir, member_name, member_ext;
  fsplit(fname, source_dir, member_name, member_ext);
  const std::string member = member_name + "." + member_ext;
  const std::string source = fixed_path(fname);

  dos::ShellCommand cmd;
  cmd.program = pack_command(type);
  cmd.names = {expected, member};
  cmd.names_as_given = true;
  cmd.capture = debug_capture();

  int result = 0;
  if (cinf->dlpath.empty() || cdd(cinf->dlpath) != 0) {
    log_loud("Error, Can't CD to " + shown_path(cinf->dlpath) + "\n", 3);
  } else {
    // The archiver works in a scratch directory; the archive takes its name
    // in the download directory only once the packer has succeeded and its
    // listing names the file, so a partial or failed archive is never
    // published and an existing one stays as it was until then. An existing
    // archive is updated in the scratch directory, as the packer would have
    // updated it in place.
    const std::string dl = dos::current_dir();
    const int old_mode = dos::file_mode(expected);
    const bool existed = exist(expected) != 0;
    dos::ScratchDir scratch;
    bool ready = enter_scratch(scratch, dl, kPackPrefix);
    if (ready && existed &&
        scratch.copy_in(dos::host_path(dl + "/" + expected), expected) != dos::Copied::Yes) {
      log_loud(strfmt("Cannot write %s", (scratch.path() + "/" + expected).c_str()), 3);
      ready = false;
    }
    if (ready) {
      // Only a regular file is packed, never what a symlink points at.
      dos::Copied copied = scratch.copy_in(dos::host_path(source), member);
      if (copied == dos::Copied::NoSource) {
        log_loud(strfmt("Cannot open %s", source.c_str()), 3);
        ready = false;
      } else if (copied != dos::Copied::Yes) {
        log_loud(strfmt("Cannot write %s", (scratch.path() + "/" + member).c_str()), 3);
        ready = false;
      }
    }
    dos::Watch watch;
    watch.dir = scratch.path();
    watch.dir_fd = scratch.fd();
    cmd.watch = &watch;
    if (ready && cmd.empty_program()) {
      log(strfmt("No pack command for archive type %s", letter.c_str()), 2, 0);
    } else if (ready) {
      log(cmd.line(), 1, 0);
      dos::Ending ending;
      bool ran = run_logged(cmd, &ending) == dos::RunStatus::Ran;
      log_file(cmd.capture);
      bool made = ran && !dos::failed(cmd.program, ending);
      if (ran && !made)
        log(strfmt("Packing %s: the packer failed, %s", expected.c_str(),
                   ending_text(ending).c_str()),
            2, 0);
      // The archive judged and published is the one the packer made in the
      // scratch directory, held open; the listing must be of that very file.
      dos::MadeFile made_archive;
      const std::string made_path = scratch.path() + "/" + expected;
      if (made && !made_archive.open_at(scratch.fd(), expected)) {
        log(strfmt("Packing %s: the packer made no regular file of it", expected.c_str()), 2, 0);
        made = false;
      }
      ViewAnswer check;
      if (made && made_archive.named_by(made_path)) check = ask_archive(made_path);
      if (made && (check.day != text_to_int(member_ext) || !made_archive.named_by(made_path))) {
        log(strfmt("Packing %s: its listing does not name %s", expected.c_str(), member.c_str()), 2,
            0);
        made = false;
      }
      // The board reads the archive: it gets the permissions of the one it
      // replaces, else the read permissions of FILES.BBS.
      int mode = old_mode;
      if (mode < 0) {
        int fbbs = dos::file_mode(dl + "/FILES.BBS");
        mode = fbbs >= 0 ? (fbbs & 0444) | 0600 : 0644;
      }
      // An archive of this name in another letter case is the one replaced.
      const std::string published = dos::host_path(dl + "/" + expected);
      const std::string publish_as = published.substr(published.rfind('/') + 1);
      if (made && made_archive.install_at(scratch.parent_fd(), publish_as, mode)) {
        result = 1;
        // The check listing is the answer about the archive in its place.
        remember_answer(dl + "/" + expected, check);
      } else if (made)
        log_loud(strfmt("Cannot write %s", (dl + "/" + expected).c_str()), 3);
    }
    dos::change_dir(dl);
    scratch.remove();
  }
  if (result == 0) fail(Failure::Pack, "ERROR! Unable to Archive");
  return result;
}

}  // namespace vek
