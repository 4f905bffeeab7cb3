// The dry run: the run's steps inside the platform layer's overlaid view of
// the node, then a report of what they did; the node itself keeps every byte
// and date.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cfg/config.h"
#include "dos/console.h"
#include "dos/dryview.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/identity.h"
#include "dos/path.h"
#include "dos/rundir.h"
#include "dos/shell.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/textdiff.h"

namespace vek {

namespace {

// A text file the report shows as a diff: its content before the run.
struct Watched {
  // `existed` and `before` start out empty and are filled by read_before; `path` is a host path,
  // or "" when the setting is unset.
  Watched(const char* t, std::string p) : title(t), path(std::move(p)) {}
  const char* title;
  std::string path;
  bool existed = false;
  std::string before;
};

// An unset setting stays "", which read_before and dry_run's directory list take as no file to
// look at.
std::string host_of(const std::string& path) {
  return path.empty() ? "" : dos::host_path(path);
}

// With no path or a failed read `existed` stays false, and diff_section then treats the old side
// as absent.
void read_before(Watched& w) {
  if (w.path.empty()) return;
  w.existed = dos::read_text(w.path, w.before);
}

std::string size_text(long long size) {
  return size < 0 ? "" : counted(size, "byte", "bytes");
}

std::string files_section(const std::vector<dos::ViewChange>& changes) {
  std::string out;
  std::string dir;
  int added = 0, removed = 0, changed = 0;
  for (const dos::ViewChange& c : changes) {
    // A heading is written whenever the directory differs from the previous entry's, so a
    // directory gets a single heading only if its changes arrive next to each other.
    if (c.dir != dir) {
      dir = c.dir;
      out += "Files in " + dir + "/:\n";
    }
    switch (c.kind) {
      case dos::ViewChange::Kind::Added:
        ++added;
        out += "  added    " + c.name;
        // A negative size leaves the entry with its name alone, without size or date.
        if (c.new_size >= 0)
          out += "  " + size_text(c.new_size) + "  " + dos::file_time_text(c.new_mtime);
        break;
      case dos::ViewChange::Kind::Removed:
        ++removed;
        out += "  removed  " + c.name;
        if (c.old_size >= 0)
          out += "  " + size_text(c.old_size) + "  " + dos::file_time_text(c.old_mtime);
        break;
      case dos::ViewChange::Kind::Changed:
        ++changed;
        out += "  changed  " + c.name + "  " + size_text(c.old_size) + " -> " +
               size_text(c.new_size) + "  " + dos::file_time_text(c.old_mtime) + " -> " +
               dos::file_time_text(c.new_mtime);
        break;
    }
    out += "\n";
  }
  out += strfmt("%d added, %d removed, %d changed\n", added, removed, changed);
  return out;
}

std::string diff_section(const Watched& w) {
  std::string out = std::string(w.title) + " (" + w.path + "):\n";
  std::string after;
  bool exists = !w.path.empty() && dos::read_text(w.path, after);
  if (!w.existed && !exists) return out + "  not there, and the run made none\n";
  // A side that does not exist is compared as no lines under the name /dev/null, so a file the run
  // created or removed still gets a diff.
  std::string diff =
      unified_diff(w.existed ? dos::split_lines(w.before) : std::vector<std::string>{},
                   exists ? dos::split_lines(after) : std::vector<std::string>{},
                   w.existed ? w.path : "/dev/null", exists ? w.path : "/dev/null");
  return out + (diff.empty() ? "  unchanged\n" : diff);
}

}  // namespace

// The change the run's appended lines (the file `added` describes) make to
// its log at the host path `log`, as the overlay would have shown it.
dos::ViewChange log_change(const std::string& log, const dos::FileIdentity& added) {
  dos::ViewChange change;
  std::string::size_type slash = log.rfind('/');
  change.dir = slash == 0 ? "/" : log.substr(0, slash);
  change.name = log.substr(slash + 1);
  dos::FileIdentity before;
  change.new_mtime = added.mtime_ns / 1000000000;
  if (dos::file_identity(log, before)) {
    change.kind = dos::ViewChange::Kind::Changed;
    change.old_size = before.size;
    change.old_mtime = before.mtime_ns / 1000000000;
    change.new_size = before.size + added.size;
  } else {
    change.new_size = added.size;
  }
  return change;
}

// Whether the run could append to its log `path`: a file it may write, or a
// directory it may make one in.
bool log_writable(const std::string& path) {
  if (path.empty()) return false;
  if (dos::exists(path)) return dos::is_file(path) && dos::can_write(path);
  std::string dir = dos::write_dir_of(path);
  return dos::is_dir(dir) && dos::can_write(dir);
}

int dry_run(int (*steps)()) {
  // VEK's own reads during a look touch no access time.
  dos::set_keep_access_times(true);
  ControlInfo& c = *cinf;
  Watched log_file{"Log", host_of(c.logfile)};
  Watched fbbs{"FILES.BBS", c.dlpath.empty() ? "" : host_of(c.dlpath + "FILES.BBS")};
  Watched magic{"Magic list", host_of(c.magiclist)};

  // Every directory the run, its work files and its outside programs may
  // write; the node's own directories must be the user's throughout.
  std::vector<dos::DryDir> dirs;
  for (const std::string* dir : {&c.inpath, &c.dlpath, &c.nlpath, &c.magicdir})
    if (!dir->empty()) dirs.push_back({*dir, true});
  for (const Watched* w : {&log_file, &fbbs, &magic})
    if (!w->path.empty()) dirs.push_back({dos::write_dir_of(w->path), false});
  if (!c.logfile.empty()) dirs.push_back({dos::write_dir_of(c.logfile), false});
  dirs.push_back({dos::temp_base(), false});
  std::vector<std::string> own = {c.logfile, c.magiclist, fbbs.path};
  for (Watched* w : {&fbbs, &magic}) read_before(*w);

  std::string refused = dos::enter_dry_view(dirs, own);
  if (!refused.empty()) {
    dos::write_stderr("Dry run impossible: " + refused + ". Nothing was run.\n");
    return exit_no_view;
  }

  // The run's log lines go to a file of their own in the run's private
  // directory: the node's log is neither read nor copied into the overlay,
  // however long it is. A log the run could not write stays as it is, so
  // the dry run fails as the run would.
  const std::string real_log = c.logfile;
  const std::string own_log = dos::run_file("dry-run.log");
  const bool divert = log_writable(real_log) && !own_log.empty();
  if (divert) c.logfile = own_log;

  std::vector<std::string> commands;
  dos::set_command_journal(&commands);
  int code = exit_stopped;
  try {
    code = steps();
  } catch (const Fatal& fatal) {
    code = fatal.code;
  }
  dos::set_command_journal(nullptr);

  std::string report = "\n== Dry run: nothing on the node was changed ==\n";
  std::string log_after;
  if (divert) dos::read_text(own_log, log_after);
  c.logfile = real_log;
  dos::FileIdentity appended;
  const bool any_appended = divert && dos::file_identity(own_log, appended);
  if (divert) dos::remove_file(own_log);
  report += "Log lines:\n";
  for (const std::string& line : dos::split_lines(log_after)) report += line + "\n";
  if (dos::in_dry_view()) {
    std::vector<dos::ViewChange> changes = dos::dry_view_changes();
    if (any_appended && appended.size > 0) changes.push_back(log_change(log_file.path, appended));
    std::stable_sort(changes.begin(), changes.end(),
                     [](const dos::ViewChange& a, const dos::ViewChange& b) {
                       return a.dir != b.dir ? a.dir < b.dir : a.name < b.name;
                     });
    report += files_section(changes);
  }
  report += diff_section(fbbs);
  report += diff_section(magic);
  report += "Commands:\n";
  for (const std::string& line : commands) report += "  " + line + "\n";
  report += strfmt("Exit code: %d\n", code);
  dos::leave_dry_view();
  dos::set_keep_access_times(false);
  dos::write_stdout(report);
  return code;
}

}  // namespace vek
