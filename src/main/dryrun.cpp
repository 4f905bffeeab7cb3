// The dry run: the run's steps inside the platform layer's overlaid view of
// the node, then a report of what they did; the node itself keeps every byte
// and date.
#include <string>
#include <utility>
#include <vector>

#include "cfg/config.h"
#include "dos/console.h"
#include "dos/dryview.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/path.h"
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
  return size < 0 ? "" : std::to_string(size) + " bytes";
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

// The log's new lines: what the run appended to what was there.
std::vector<std::string> new_log_lines(const Watched& log_file, const std::string& after) {
  std::string added = after;
  // Only an intact old beginning is cut off: "a\n" grown to "a\nb\n" gives "b\n". If the old text
  // is no longer the prefix, the whole log counts as new.
  if (log_file.existed && after.compare(0, log_file.before.size(), log_file.before) == 0)
    added = after.substr(log_file.before.size());
  return dos::split_lines(added);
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

// Calls `steps` once inside the view and returns its exit code; when the view is refused it
// returns exit_no_view without calling it.
int dry_run(int (*steps)()) {
  const ControlInfo& c = *cinf;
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
  // The log's directory is also taken from the setting as written, besides its host path above.
  if (!c.logfile.empty()) dirs.push_back({dos::write_dir_of(c.logfile), false});
  dirs.push_back({dos::temp_base(), false});
  std::vector<std::string> own = {c.logfile, c.magiclist, fbbs.path};
  // The old contents must be read before the steps run, or the diffs would compare the run's
  // output with itself.
  for (Watched* w : {&log_file, &fbbs, &magic}) read_before(*w);

  std::string refused = dos::enter_dry_view(dirs, own);
  if (!refused.empty()) {
    dos::write_stderr("Dry run impossible: " + refused + ". Nothing was run.\n");
    return exit_no_view;
  }

  std::vector<std::string> commands;
  // The journal points at the local `commands`, so it is detached below before this function
  // returns, also after a Fatal.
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
  // Read before leave_dry_view, as are the two diffs below: what the steps wrote is seen only
  // inside the view.
  if (!log_file.path.empty()) dos::read_text(log_file.path, log_after);
  report += "Log lines:\n";
  for (const std::string& line : new_log_lines(log_file, log_after)) report += line + "\n";
  report += dos::in_dry_view() ? files_section(dos::dry_view_changes()) : "";
  report += diff_section(fbbs);
  report += diff_section(magic);
  report += "Commands:\n";
  for (const std::string& line : commands) report += "  " + line + "\n";
  report += strfmt("Exit code: %d\n", code);
  dos::leave_dry_view();
  dos::write_stdout(report);
  return code;
}

}  // namespace vek
