#include "dos/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/file.h"
#include "dos/find.h"

namespace vek::dos {

namespace {

constexpr const char* kEnd = ".$$$";
constexpr std::size_t kRandom = 6;
constexpr int kMaxDepth = 128;

// Every name in the directory `dir` (its descriptor stays open), "." and
// ".." left out.
std::vector<std::string> names_at(int dir) {
  std::vector<std::string> names;
  int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when `name` has exactly the form of a scratch directory of `prefix`.
bool scratch_form(const std::string& name, const std::string& prefix) {
  const std::string end = kEnd;
  if (name.size() != prefix.size() + kRandom + end.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + kRandom, end.size(), end) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kRandom; ++i)
    if (!alnum(name[i])) return false;
  return true;
}

// A directory VEK made for its own work: the run's user's, mode 0700.
bool ours(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

bool empty_dir_depth(int dir, int depth) {
  bool ok = true;
  for (const std::string& name : names_at(dir)) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth <= 0) {
        ok = false;
        continue;
      }
      int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 && errno == EACCES && fchmodat(dir, name.c_str(), 0700, 0) == 0)
        sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        continue;
      }
      // A directory its unpacker left without write permission.
      struct stat self;
      if (fstat(sub, &self) == 0 && (self.st_mode & 0300) != 0300)
        fchmod(sub, (self.st_mode & 07777) | 0700);
      ok = empty_dir_depth(sub, depth - 1) && ok;
      ::close(sub);
      if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dir, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

// Removes the directory `name` in `parent` when it is the one opened as `fd`.
// True when it is gone.
bool unlink_if_same(int parent, const std::string& name, int fd) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 &&
         fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
         unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes what a killed run left in `parent`: directories of the exact form,
// owned by the run's user with mode 0700. Anything else of a like name is
// somebody else's, and stays.
void remove_stale(int parent, const std::string& prefix) {
  for (const std::string& name : names_at(parent)) {
    if (!scratch_form(name, prefix)) continue;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ours(st)) continue;
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && ours(opened) && opened.st_ino == st.st_ino &&
        opened.st_dev == st.st_dev) {
      empty_dir_at(fd);
      unlink_if_same(parent, name, fd);
    }
    ::close(fd);
  }
}

std::string random_part() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandom];
  std::size_t got = 0;
  while (got < kRandom) {
    ssize_t n = getrandom(bytes + got, kRandom - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += letters[b % (sizeof letters - 1)];
  return out;
}

}  // namespace

bool empty_dir_at(int dir) {
  return empty_dir_depth(dir, kMaxDepth);
}

ScratchDir::~ScratchDir() {
  remove();
}

bool ScratchDir::make(const std::string& parent, const std::string& prefix) {
  remove();
  parent_fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0) return false;
  parent_ = parent;
  remove_stale(parent_fd_, prefix);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string random = random_part();
    if (random.empty()) break;
    std::string name = prefix + random + kEnd;
    if (mkdirat(parent_fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    listing_changed(parent + "/" + name);
    int fd = ::openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // What the name holds by now must be the directory just made: the
    // run's user's, and nobody else's to enter (a umask may have taken
    // more than asked).
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 07777) != 0700)
      fchmod(fd, 0700);
    if (fd < 0 || fstat(fd, &st) != 0 || !ours(st)) {
      if (fd >= 0) ::close(fd);
      break;
    }
    fd_ = fd;
    name_ = name;
    path_ = parent + "/" + name;
  }
  if (fd_ < 0) {
    ::close(parent_fd_);
    parent_fd_ = -1;
    return false;
  }
  return true;
}

std::vector<std::string> ScratchDir::names() const {
  return fd_ < 0 ? std::vector<std::string>() : names_at(fd_);
}

Copied ScratchDir::copy_in(const std::string& src, const std::string& name) {
  if (fd_ < 0) return Copied::NoDest;
  int in = src.empty() ? -1 : open_regular(src, O_NOFOLLOW);
  if (in < 0) return Copied::NoSource;
  int out = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) ok = false;
      done += w > 0 ? w : 0;
    }
  }
  // The copy carries the date the file was made, not the copying time.
  struct stat st;
  if (ok && fstat(in, &st) == 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = st.st_mtim;
    ok = ::futimens(out, times) == 0;
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok ? Copied::Yes : Copied::NoDest;
}

void ScratchDir::remove() {
  if (fd_ >= 0) {
    empty_dir_at(fd_);
    // Somebody may hold another directory at its name for a moment.
    for (int attempt = 0; attempt < 3 && !unlink_if_same(parent_fd_, name_, fd_); ++attempt) {
    }
    ::close(fd_);
    fd_ = -1;
    forget_listings();
  }
  if (parent_fd_ >= 0) ::close(parent_fd_);
  parent_fd_ = -1;
  name_.clear();
  path_.clear();
}

}  // namespace vek::dos
