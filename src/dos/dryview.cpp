/*
 * Overlays each directory a run may write, inside a private mount namespace, and reads back what
 * the upper layers collected. enter_dry_view() resolves and checks the directories, setup() builds
 * the namespace and the mounts, and take_down() undoes however much of that was reached, after a
 * refusal as well as from leave_dry_view(). They share the one static `view`, whose layers hold
 * descriptors to the real directory and to its upper layer. dry_view_changes() compares the two
 * through those descriptors, so it has to run before the view is left.
 */
#include "dos/dryview.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/path.h"

namespace vek::dos {

namespace {

// Descriptors start at -1 and `mounted` at false, so take_down() can handle a layer that setup()
// reached only in part.
struct Layer {
  std::string path;       // the real directory, also the overlay's mount point
  struct stat real = {};  // its owner and mode before the view
  int access_bits = 0;    // what the user may do in it (r w x as 4 2 1)
  std::string place;      // "mem" or "disk": where its upper layer lives
  std::string slot;       // its upper and work directories' parent, below place
  // Still leads to the real files once the overlay covers `path`, because it was opened before the
  // mount.
  int lower_fd = -1;      // the real directory, opened inside the namespace
  int upper_fd = -1;      // the upper layer
  bool mounted = false;
};

struct View {
  // Set only after setup() has succeeded; `staging` can be filled while this is still false.
  bool active = false;
  bool userns = false;
  bool tmpfs = false;   // the "mem" place is a private tmpfs
  std::string staging;  // VEK's own directory for the upper layers
  std::vector<Layer> layers;
};

View view;

std::string error_text(int err) {
  return std::strerror(err);
}

// realpath() needs the whole path to exist, so a missing file or a dangling link gives "".
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return "";
  return buf;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parent_dir(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Strictly below: `dir` itself does not count, and the check for the slash keeps /data2 from
// passing as below /data.
bool under(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// The kernel takes an id map in a single write, so a short write is a failure and is not
// continued.
bool write_proc(const std::string& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Without root the overlay copies a file up as the user: a file or
// directory of another owner or group would fail to copy.
std::string foreign_owner(const std::string& path, const struct stat& st) {
  // Both ids must match: setup() maps just one uid and one gid, so the user's own file with
  // another group is foreign too.
  if (st.st_uid == geteuid() && st.st_gid == getegid()) return "";
  return path + " belongs to another user or group (uid " + std::to_string(st.st_uid) + ", gid " +
         std::to_string(st.st_gid) + ")";
}

// Searches depth first and stops at the first foreign entry. lstat() judges a link itself, which
// also keeps the walk inside the tree. `dir` itself is not judged here; mount_overlay() deals with
// a top directory of another owner.
std::string foreign_below(const std::string& dir, int depth) {
  if (depth > 32) return "";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    found = foreign_owner(path, st);
    if (found.empty() && S_ISDIR(st.st_mode)) found = foreign_below(path, depth + 1);
    if (!found.empty()) break;
  }
  ::closedir(d);
  return found;
}

// Mount points as /proc/self/mountinfo lists them (octal escapes undone).
std::vector<std::string> mount_points() {
  std::vector<std::string> out;
  std::string text;
  if (!read_file("/proc/self/mountinfo", text)) return out;
  for (const std::string& line : split_lines(text)) {
    std::string::size_type at = 0;
    // The mount point is the fifth field, so four searches stop at the space before it: in "36 35
    // 98:0 / /data rw" that is the space before /data.
    for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    if (at == std::string::npos) continue;
    std::string::size_type end = line.find(' ', at + 1);
    std::string raw = line.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    std::string point;
    for (std::string::size_type i = 0; i < raw.size(); ++i) {
      // A space in a mount point is listed as \040, and octal 040 is 32. The three digits are
      // skipped here, the backslash by the loop's own step.
      if (raw[i] == '\\' && i + 3 < raw.size()) {
        point += static_cast<char>(std::strtol(raw.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        point += raw[i];
      }
    }
    out.push_back(point);
  }
  return out;
}

// Capabilities inside the user namespace: VEK itself must meet the
// permissions a run meets, so the effective set is empty while it runs; the
// permitted set stays for taking the view down.
bool set_effective_caps(bool on) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The effective set is rebuilt from the permitted one, so switching it on again needs no saved
  // copy.
  for (auto& d : data) d.effective = on ? d.permitted : 0;
  return syscall(SYS_capset, &header, data) == 0;
}

// Descriptor 7 with "0/upper" gives "/proc/self/fd/7/0/upper". Named this way, a real path holding
// a comma or a colon cannot break up the overlay's mount options.
std::string fd_path(int fd, const std::string& rel = "") {
  return "/proc/self/fd/" + std::to_string(fd) + (rel.empty() ? "" : "/" + rel);
}

// The order matters: unmounting needs the capabilities back first, and the layers go in reverse
// because a nested overlay sits on top of its parent's.
void take_down() {
  if (view.userns) set_effective_caps(true);
  for (auto it = view.layers.rbegin(); it != view.layers.rend(); ++it) {
    // MNT_DETACH lets the unmount succeed even while a file or a current directory below is still
    // in use.
    if (it->mounted) ::umount2(it->path.c_str(), MNT_DETACH);
    it->mounted = false;
    if (it->lower_fd >= 0) ::close(it->lower_fd);
    if (it->upper_fd >= 0) ::close(it->upper_fd);
    it->lower_fd = it->upper_fd = -1;
  }
  // Must come before the tree removal, since a directory cannot be removed while it is a mount
  // point.
  if (view.tmpfs) ::umount2((view.staging + "/mem").c_str(), MNT_DETACH);
  view.tmpfs = false;
  // The disk upper layers: the kernel leaves their work directory without
  // permissions, which the tree removal opens up.
  if (!view.staging.empty()) remove_host_tree(view.staging);
  view.staging.clear();
  view.layers.clear();
  view.active = false;
}

// Mounts `layer`'s overlay with its upper layer in `place` (an open
// directory). 0 or the error.
int mount_overlay(Layer& layer, int place_fd, std::size_t index) {
  std::string slot = std::to_string(index);
  if (::mkdirat(place_fd, slot.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  // Overlayfs wants the upper and work directories on the same file system, so both lie in one
  // slot: layer 0 gets 0/upper and 0/work.
  std::string upper = slot + "/upper", work = slot + "/work";
  if (::mkdirat(place_fd, upper.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  if (::mkdirat(place_fd, work.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  // The view's top directory shows the upper layer's owner and mode: give
  // it the real directory's, or (another owner's directory, without root)
  // the permissions the user has there.
  mode_t mode = layer.real.st_mode & 07777;
  if (!view.userns) {
    if (::fchownat(place_fd, upper.c_str(), layer.real.st_uid, layer.real.st_gid, 0) != 0)
      return errno;
  } else if (layer.real.st_uid != geteuid()) {
    // The upper directory belongs to the user, so the owner bits are the ones that count. A real
    // mode of 0755 with access 5 (read and enter) becomes 0055 | 0500 = 0555, and the user still
    // cannot create files there.
    mode = (mode & 07077) | static_cast<mode_t>(layer.access_bits << 6);
  }
  // An explicit chmod, because the umask would cut down a mode passed to mkdirat().
  if (::fchmodat(place_fd, upper.c_str(), mode, 0) != 0) return errno;
  std::string options = "lowerdir=" + fd_path(layer.lower_fd) +
                        ",upperdir=" + fd_path(place_fd, upper) +
                        ",workdir=" + fd_path(place_fd, work);
  // Inside a user namespace the overlay cannot set trusted.* attributes; this makes it keep its
  // marks under user.overlay.*, which is why is_opaque() asks for both names.
  if (view.userns) options += ",userxattr";
  if (::mount("overlay", layer.path.c_str(), "overlay", 0, options.c_str()) != 0) return errno;
  layer.mounted = true;
  layer.slot = slot;
  // A failure here is not returned: the overlay is already mounted, and an error would make
  // setup() mount a second one over it. setup() checks `upper_fd` after its loop instead.
  layer.upper_fd = ::openat(place_fd, upper.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return 0;
}

// Returns "" or the reason for a refusal and cleans up nothing itself; enter_dry_view() calls
// take_down() for that.
std::string setup(const std::vector<Layer>& wanted) {
  view.layers = wanted;
  view.userns = geteuid() != 0;
  std::string base = temp_base();
  std::string tmpl = base + "/vek-dry.XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    return "cannot create a directory for the upper layers in " + base + ": " + error_text(errno);
  view.staging = buf.data();
  if (::mkdir((view.staging + "/mem").c_str(), 0700) != 0 ||
      ::mkdir((view.staging + "/disk").c_str(), 0700) != 0)
    return "cannot create a directory for the upper layers in " + view.staging + ": " +
           error_text(errno);

  // Read before unshare(): in a new user namespace without a map, both calls would return the
  // overflow id.
  uid_t uid = geteuid();
  gid_t gid = getegid();
  // With CLONE_NEWUSER the kernel accepts this only from a process with a single thread, so the
  // view must be entered before any thread starts.
  if (::unshare(CLONE_NEWNS | (view.userns ? CLONE_NEWUSER : 0)) != 0) {
    return std::string("the kernel refused a private ") +
           (view.userns ? "user and mount namespace" : "mount namespace") + ": " +
           error_text(errno);
  }
  if (view.userns) {
    // setgroups has to be denied first, or the kernel refuses an unprivileged gid_map. A map line
    // reads inside, outside, count: "1000 1000 1" keeps user 1000 under the same number.
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return "the kernel refused to map the user to itself in the new user namespace: " +
             error_text(errno);
  }
  // Nothing mounted here may reach the system's own mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "cannot make the private mount namespace private: " + error_text(errno);
  // A refusal is no error: `tmpfs` stays false and each layer goes to the disk place.
  view.tmpfs = ::mount("vek-dry", (view.staging + "/mem").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "mode=0700") == 0;

  // Every real directory is opened before the first overlay covers any.
  for (Layer& layer : view.layers) {
    layer.lower_fd = ::open(layer.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (layer.lower_fd < 0) return "cannot open " + layer.path + ": " + error_text(errno);
  }
  // Opened after the tmpfs mount, so the descriptor names the tmpfs and not the directory it
  // covers.
  int mem_fd = ::open((view.staging + "/mem").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int disk_fd = ::open((view.staging + "/disk").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string refused;
  // The list comes sorted with parents first; a nested directory mounted before its parent would
  // disappear under the parent's overlay.
  for (std::size_t i = 0; i < view.layers.size() && refused.empty(); ++i) {
    Layer& layer = view.layers[i];
    // The upper layer goes to the private tmpfs where the kernel takes it,
    // else to VEK's own directory on the disk.
    int mem_err = view.tmpfs && mem_fd >= 0 ? mount_overlay(layer, mem_fd, i) : ENODEV;
    if (mem_err == 0) {
      layer.place = "mem";
      continue;
    }
    int disk_err = disk_fd >= 0 ? mount_overlay(layer, disk_fd, i) : errno;
    if (disk_err == 0) {
      layer.place = "disk";
      continue;
    }
    refused = "the kernel refused an overlay on " + layer.path +
              " (upper layer on tmpfs: " + error_text(mem_err) + "; on " + view.staging + ": " +
              error_text(disk_err) + ")";
  }
  if (mem_fd >= 0) ::close(mem_fd);
  if (disk_fd >= 0) ::close(disk_fd);
  if (!refused.empty()) return refused;
  for (const Layer& layer : view.layers)
    if (layer.upper_fd < 0) return "cannot open the upper layer of " + layer.path;
  // Comes last because the mounts above need these capabilities.
  if (view.userns && !set_effective_caps(false))
    return "cannot give up the user namespace's capabilities: " + error_text(errno);
  return "";
}

// --- Reading the upper layers -------------------------------------------

struct Entry {
  std::string name;
  // Status of the entry itself, not of what a link points to.
  struct stat st = {};
};

std::vector<Entry> entries_of(int dir_fd) {
  std::vector<Entry> out;
  // The callers' descriptors are O_PATH and cannot be read, so "." is opened afresh. closedir()
  // then closes this descriptor and leaves the caller's open.
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    Entry entry;
    entry.name = e->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    if (::fstatat(dirfd(d), e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(entry);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// Overlayfs marks a deleted name with a character device numbered 0/0 in the upper layer.
bool is_whiteout(const struct stat& st) {
  return S_ISCHR(st.st_mode) && st.st_rdev == 0;
}

// An opaque directory hides everything in the real directory of the same name, as when a directory
// was deleted and made anew.
bool is_opaque(int dir_fd) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool opaque = false;
  for (const char* name : {"trusted.overlay.opaque", "user.overlay.opaque"}) {
    char value[4] = {};
    if (::fgetxattr(fd, name, value, sizeof value) > 0 && value[0] == 'y') opaque = true;
  }
  ::close(fd);
  return opaque;
}

bool same_bytes(int a_dir, int b_dir, const std::string& name) {
  int a = ::openat(a_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int b = ::openat(b_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A file that cannot be opened on either side counts as different.
  bool same = a >= 0 && b >= 0;
  std::vector<char> x(1 << 16), y(1 << 16);
  while (same) {
    ssize_t n = ::read(a, x.data(), x.size());
    // The second file is asked for exactly as many bytes as the first gave. At the first one's end
    // a single byte is tried, so a longer second file shows up as m = 1 against n = 0.
    ssize_t m = n > 0 ? ::read(b, y.data(), static_cast<size_t>(n)) : ::read(b, y.data(), 1);
    if (n < 0 || m < 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)
      same = false;
    if (n == 0) break;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

// Walks one layer's upper directory beside its real one and appends the differences. It keeps
// references only, so the layer and the vector must outlive it.
class Scan {
 public:
  Scan(const Layer& layer, std::vector<ViewChange>& out) : layer_(layer), out_(out) {}

  // `lower` may be -1, and then what `upper` holds counts as added. `rel` is "" or ends in '/', so
  // names can simply be appended.
  void compare(int upper, int lower, const std::string& rel) {
    bool opaque = lower >= 0 && is_opaque(upper);
    std::vector<Entry> ups = entries_of(upper);
    for (const Entry& up : ups) {
      struct stat low;
      bool has_low = lower >= 0 && !opaque &&
                     ::fstatat(lower, up.name.c_str(), &low, AT_SYMLINK_NOFOLLOW) == 0;
      std::string name = rel + up.name;
      if (is_whiteout(up.st)) {
        // A whiteout is a removal only where the real directory has the name; otherwise there is
        // nothing to report.
        if (has_low) all(lower, up.name, low, name, ViewChange::Kind::Removed);
        continue;
      }
      // A directory on both sides gets no record of its own: the overlay copies it up as soon as
      // something below it is written, so only its contents tell of a change.
      if (S_ISDIR(up.st.st_mode) && has_low && S_ISDIR(low.st_mode)) {
        int u = ::openat(upper, up.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int l = ::openat(lower, up.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (u >= 0) compare(u, l, name + "/");
        if (u >= 0) ::close(u);
        if (l >= 0) ::close(l);
        continue;
      }
      bool same_kind = has_low && (up.st.st_mode & S_IFMT) == (low.st_mode & S_IFMT);
      if (same_kind) {
        // Opening a file for writing copies it up even if nothing is written, so equal files must
        // drop out here. The cheap fields come first; bytes are read only for regular files that
        // match in size, second of change and mode.
        bool changed = up.st.st_size != low.st_size || up.st.st_mtime != low.st_mtime ||
                       (up.st.st_mode & 07777) != (low.st_mode & 07777) ||
                       (S_ISREG(up.st.st_mode) && !same_bytes(upper, lower, up.name));
        if (changed) add(ViewChange::Kind::Changed, name, &low, &up.st);
        continue;
      }
      // A change of type gives both records: a file `a` replaced by a directory holding `b` is
      // reported as `a` removed, then `a/` and `a/b` added.
      if (has_low) all(lower, up.name, low, name, ViewChange::Kind::Removed);
      all(upper, up.name, up.st, name, ViewChange::Kind::Added);
    }
    // Inside an opaque directory no whiteouts are needed, so names that are gone have to be found
    // from the real directory's side.
    if (opaque) {
      for (const Entry& low : entries_of(lower)) {
        bool kept = std::any_of(ups.begin(), ups.end(), [&](const Entry& e) {
          return e.name == low.name && !is_whiteout(e.st);
        });
        if (!kept) all(lower, low.name, low.st, rel + low.name, ViewChange::Kind::Removed);
      }
    }
  }

 private:
  void add(ViewChange::Kind kind, const std::string& name, const struct stat* before,
           const struct stat* after) {
    ViewChange c;
    c.kind = kind;
    c.dir = layer_.path;
    c.name = name;
    if (before != nullptr) {
      // A directory's own size says nothing about its contents, so it is given as -1.
      c.old_size = S_ISDIR(before->st_mode) ? -1 : before->st_size;
      c.old_mtime = before->st_mtime;
    }
    if (after != nullptr) {
      c.new_size = S_ISDIR(after->st_mode) ? -1 : after->st_size;
      c.new_mtime = after->st_mtime;
    }
    out_.push_back(c);
  }

  // `name` (in `dir_fd`) and, for a directory, everything below it.
  void all(int dir_fd, const std::string& entry, const struct stat& st, const std::string& name,
           ViewChange::Kind kind) {
    bool removed = kind == ViewChange::Kind::Removed;
    bool dir = S_ISDIR(st.st_mode);
    add(kind, dir ? name + "/" : name, removed ? &st : nullptr, removed ? nullptr : &st);
    if (!dir) return;
    int sub = ::openat(dir_fd, entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    for (const Entry& e : entries_of(sub)) {
      // Only in the upper layer is a 0/0 device a deletion mark; in the real directory it is an
      // entry like others and is listed.
      if (!removed && is_whiteout(e.st)) continue;
      all(sub, e.name, e.st, name + "/" + e.name, kind);
    }
    ::close(sub);
  }

  const Layer& layer_;
  std::vector<ViewChange>& out_;
};

}  // namespace

// Resolving gives a directory one spelling however it was reached, and the duplicate check in
// enter_dry_view() relies on that.
std::string real_dir(const std::string& dir) {
  std::string host = host_path(dir);
  if (host.empty()) return "";
  std::string out = resolved(host);
  struct stat st;
  if (out.empty() || ::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return out;
}

std::string write_dir_of(const std::string& path) {
  std::string host = host_path(path);
  if (host.empty()) return "";
  struct stat st;
  // For a link /a/x to /b/y the answer is /b. A file that does not exist yet simply gives its
  // parent directory.
  if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target = resolved(host);
    if (!target.empty()) return resolved(parent_dir(target));
  }
  return resolved(parent_dir(host));
}

// Checks whatever can be refused beforehand and only then calls setup(), so refusals up to that
// point leave nothing to undo.
std::string enter_dry_view(const std::vector<DryDir>& dirs,
                           const std::vector<std::string>& own_files) {
  if (view.active) return "a dry run's view is already in place";
  std::vector<Layer> wanted;
  // Matches `wanted` by index, so it must be used before the sort below, which does not reorder
  // it.
  std::vector<bool> own;
  for (const DryDir& dir : dirs) {
    std::string path = real_dir(dir.path);
    if (path.empty()) continue;
    auto same =
        std::find_if(wanted.begin(), wanted.end(), [&](const Layer& l) { return l.path == path; });
    // Two paths to the same directory share one layer, and the stricter own_entries of the two
    // holds.
    if (same != wanted.end()) {
      if (dir.own_entries) own[static_cast<std::size_t>(same - wanted.begin())] = true;
      continue;
    }
    Layer layer;
    layer.path = path;
    wanted.push_back(layer);
    own.push_back(dir.own_entries);
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    Layer& layer = wanted[i];
    if (layer.path == "/") return "the root directory cannot be overlaid";
    if (::stat(layer.path.c_str(), &layer.real) != 0)
      return "cannot read " + layer.path + ": " + error_text(errno);
    // Asked for the effective user: a directory that may be read and entered but not written gives
    // 4 + 1 = 5.
    layer.access_bits = (::faccessat(AT_FDCWD, layer.path.c_str(), R_OK, AT_EACCESS) == 0 ? 4 : 0) |
                        (::faccessat(AT_FDCWD, layer.path.c_str(), W_OK, AT_EACCESS) == 0 ? 2 : 0) |
                        (::faccessat(AT_FDCWD, layer.path.c_str(), X_OK, AT_EACCESS) == 0 ? 1 : 0);
    if (geteuid() != 0 && own[i]) {
      std::string foreign = foreign_below(layer.path, 0);
      if (!foreign.empty()) return foreign;
    }
  }
  if (geteuid() != 0) {
    for (const std::string& file : own_files) {
      std::string host = host_path(file);
      struct stat st;
      if (host.empty() || ::lstat(host.c_str(), &st) != 0) continue;
      std::string foreign = foreign_owner(host, st);
      // The link and the file it leads to must both be the user's; a link to nothing is judged by
      // itself.
      if (foreign.empty() && S_ISLNK(st.st_mode) && ::stat(host.c_str(), &st) == 0)
        foreign = foreign_owner(resolved(host), st);
      if (!foreign.empty()) return foreign;
    }
  }
  // A mount below an overlaid directory would be hidden by the overlay.
  std::vector<std::string> points = mount_points();
  for (const Layer& layer : wanted) {
    for (const std::string& point : points) {
      if (!under(point, layer.path)) continue;
      // A mount point that is itself in the list gets its own overlay above its parent's, so it
      // stays visible.
      bool overlaid = std::any_of(wanted.begin(), wanted.end(),
                                  [&](const Layer& l) { return l.path == point; });
      if (!overlaid)
        return layer.path + " holds the mount point " + point +
               ", which an overlay on it would hide";
    }
  }
  // Parents before the directories inside them.
  std::sort(wanted.begin(), wanted.end(),
            [](const Layer& a, const Layer& b) { return a.path < b.path; });
  std::string reason = setup(wanted);
  if (!reason.empty()) {
    take_down();
    return reason;
  }
  view.active = true;
  return "";
}

bool in_dry_view() {
  return view.active;
}

std::vector<ViewChange> dry_view_changes() {
  std::vector<ViewChange> out;
  // Layers come in path order from the sort in enter_dry_view(); with no view in place the list is
  // empty.
  for (const Layer& layer : view.layers) {
    if (layer.upper_fd < 0) continue;
    Scan(layer, out).compare(layer.upper_fd, layer.lower_fd, "");
  }
  return out;
}

std::string file_time_text(long long mtime) {
  time_t t = static_cast<time_t>(mtime);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return "?";
  // Enough for any year that fits an int: eleven characters for the year and fifteen for the rest,
  // plus the terminator, make 27.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// take_down() resets both conditions, so a second call does nothing.
void leave_dry_view() {
  if (view.active || !view.staging.empty()) take_down();
}

}  // namespace vek::dos
