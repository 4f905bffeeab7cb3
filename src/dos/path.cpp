/*
 * Turns paths written with '/' or '\' into host paths. host_path does the main work: from the root
 * or the current directory it tries the path as spelled, and only when that fails walks it part by
 * part, asking case_variant for entries that differ in letter case. A path with a drive letter
 * resolves to an empty string, which callers here treat as failure. The start directory is read
 * once, at the first start_dir call, and kept.
 */
#include "dos/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dos/env.h"
#include "dos/find.h"

namespace vek::dos {

namespace {

// Empty parts are dropped, so "a\b//c/" gives a, b and c; a leading separator leaves no trace, and
// the caller must ask is_absolute.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (is_sep(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// ".." taken by its spelling, as DOS did.
std::string parent(const std::string& dir) {
  // "/a" and "/" both give "/", so ".." cannot climb above the root.
  std::string::size_type slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

bool is_sep(char c) {
  return c == '/' || c == '\\';
}

bool ends_with_sep(const std::string& path) {
  return !path.empty() && is_sep(path.back());
}

char sep_for(const std::string& dir) {
  bool back = dir.find('\\') != std::string::npos;
  bool fwd = dir.find('/') != std::string::npos;
  // A backslash is chosen only for a path that uses no '/'; mixed or bare names get '/'.
  return back && !fwd ? '\\' : '/';
}

std::string with_sep(const std::string& dir) {
  if (dir.empty() || ends_with_sep(dir)) return dir;
  return dir + sep_for(dir);
}

std::string drop_sep(const std::string& path) {
  // One separator goes, not a run of them, and "/" becomes empty.
  if (ends_with_sep(path)) return path.substr(0, path.size() - 1);
  return path;
}

bool has_drive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool is_absolute(const std::string& path) {
  return !path.empty() && is_sep(path[0]);
}

namespace {
// Why the start directory could not be read (0 when it could).
int start_dir_errno = 0;
}  // namespace

const std::string& start_dir() {
  static const std::string dir = [] {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) {
      start_dir_errno = errno;
      return std::string("/");
    }
    std::string d = buf;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }();
  return dir;
}

std::string start_dir_problem() {
  // The call makes sure start_dir_errno has been set before it is read.
  start_dir();
  return start_dir_errno == 0 ? "" : std::strerror(start_dir_errno);
}

const std::string& current_dir() {
  return env().current_dir();
}

bool change_dir(const std::string& dir) {
  if (dir.empty()) return false;  // an empty setting names no directory
  std::string host = host_path(dir);
  if (host.empty()) return false;
  struct stat st;
  // stat follows links, so a link to a directory is accepted.
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  env().set_current_dir(host);
  return true;
}

std::string absolute_from_start(const std::string& path) {
  if (path.empty() || has_drive(path) || is_absolute(path)) return path;
  return join(start_dir(), path);
}

std::string host_path(const std::string& path) {
  struct stat st;
  bool found = false;
  return host_path(path, st, found);
}

std::string host_path(const std::string& path, struct stat& st, bool& found) {
  found = false;
  if (has_drive(path)) return "";
  const std::string base = is_absolute(path) ? "/" : current_dir();
  const std::vector<std::string> parts = components(path);
  // A path that exists as spelled is the usual case: one look at it, not
  // one per component.
  std::string spelled = base;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    spelled = part == ".." ? parent(spelled) : join(spelled, part);
  }
  if (lstat(spelled.c_str(), &st) == 0) {
    found = true;
    return spelled;
  }
  std::string resolved = base;
  bool exists = true;  // whether `resolved` is known to exist
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      resolved = parent(resolved);
      continue;
    }
    std::string next = join(resolved, part);
    struct stat st;
    // Once a part is missing, the rest is joined as spelled without further lookups: with only
    // /Data on disk, "/data/new/x" gives "/Data/new/x". The local st keeps these probes out of the
    // caller's.
    if (exists && lstat(next.c_str(), &st) != 0) {
      std::string variant = case_variant(resolved, part);
      if (variant.empty()) {
        exists = false;
      } else {
        next = join(resolved, variant);
      }
    }
    resolved = next;
  }
  // The path is returned even when nothing is there, so it can name a file yet to be created; st
  // describes the entry only when found is true.
  found = exists && lstat(resolved.c_str(), &st) == 0;
  return resolved;
}

// Resolves the directory part without regard to case but keeps the last component as spelled:
// "logs\a.txt" beside an existing Logs/A.TXT gives Logs/a.txt, where host_path would give the
// existing entry.
std::string own_host_path(const std::string& path) {
  std::string::size_type sep = path.find_last_of("\\/");
  // host_path serves only to tell whether the path is refused; its spelling is not used.
  if (sep == std::string::npos) return host_path(path) == "" ? "" : join(current_dir(), path);
  std::string last = path.substr(sep + 1);
  std::string dir = host_path(path.substr(0, sep + 1));
  // Without a real last name there is no spelling to keep, so the whole path is resolved the usual
  // way.
  if (dir.empty() || last.empty() || last == "." || last == "..") return host_path(path);
  return join(dir, last);
}

}  // namespace vek::dos
