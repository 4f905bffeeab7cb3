#include "dos/rundir.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dos/file.h"

namespace vek::dos {

namespace {

std::string dir_path;
std::time_t start_time = 0;
pid_t owner = 0;  // a forked child never removes its parent's directory

void remove_at_exit() {
  remove_run_dir();
}

constexpr const char* kPrefix = "vek-run.";

// Directories of earlier runs that were killed (their process is gone) and
// that belong to this user: a killed run cannot remove its own.
void remove_stale(const std::string& base) {
  const std::string prefix = kPrefix;
  std::vector<std::string> stale;
  for (const std::string& name : entry_names(base)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string::size_type dot = name.find('.', prefix.size());
    if (dot == std::string::npos) continue;
    char* end = nullptr;
    // In "vek-run.4711.Ab12Cd" the number must end exactly at the second dot, so "vek-run.47x.y"
    // is passed over. Zero and negative values are refused because kill would take them for
    // process groups.
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (end != name.c_str() + dot || pid <= 0) continue;
    // Signal 0 only tests whether the process exists; EPERM means that it does, under another
    // user.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    struct stat st;
    std::string path = base + "/" + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    stale.push_back(path);
  }
  for (const std::string& path : stale) remove_tree(path);
}

}  // namespace

std::string temp_base() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string scratch_base() {
  const std::string base = temp_base();
  return base[0] == '/' ? base : "/tmp";
}

bool make_run_dir() {
  if (!dir_path.empty()) return true;
  std::string base = scratch_base();
  if (base == "/") base.clear();
  remove_stale(base.empty() ? "/" : base);
  std::string templ = base + "/" + kPrefix + std::to_string(getpid()) + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return false;
  dir_path = buf.data();
  owner = getpid();
  struct stat st;
  if (start_time == 0)
    start_time = lstat(dir_path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
  static const bool registered = std::atexit(remove_at_exit) == 0;
  (void)registered;
  return true;
}

const std::string& run_dir() {
  make_run_dir();
  return dir_path;
}

const std::string& made_run_dir() {
  return dir_path;
}

std::string run_file(const std::string& name) {
  const std::string& dir = run_dir();
  return dir.empty() ? std::string() : dir + "/" + name;
}

std::string outside_temp_dir() {
  std::string dir = run_file("tmp");
  if (dir.empty()) return dir;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  // EEXIST may also stand for a file or a link, which this check turns away.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return dir;
}

void remove_run_dir() {
  start_time = 0;
  if (dir_path.empty()) return;
  if (getpid() == owner) remove_tree(dir_path);
  dir_path.clear();
}

std::time_t run_start() {
  if (start_time != 0) return start_time;
  // A file in memory, dated by the kernel's file clock as the run's
  // directory would be, with no directory entry made or removed.
  int fd = memfd_create("vek-run", MFD_CLOEXEC);
  struct stat st;
  start_time = fd >= 0 && fstat(fd, &st) == 0 ? st.st_mtime : std::time(nullptr);
  if (fd >= 0) ::close(fd);
  return start_time;
}

}  // namespace vek::dos
