/*
 * Reads a small private file with a size bound, and replaces one through a work file beside it.
 * The rename comes only after the content is synced, so the name leads to the old content or the
 * new, not to a half-written mix. Both names are then reported to the kept directory listings.
 */
#include "dos/ownfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/find.h"

namespace vek::dos {

namespace {

std::string parent_dir(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool read_own_file(const std::string& path, std::size_t max, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; fstat then judges the very
  // file that was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 07777) == 0600 && st.st_size >= 0 &&
            static_cast<std::size_t>(st.st_size) <= max;
  // Read to its end, no further than the bound: it may grow meanwhile.
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    ok = bytes.size() <= max;
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool write_own_file(const std::string& path,
                    const std::function<bool(std::int64_t now_ns, std::string& bytes)>& content) {
  const std::string work = path + ".$$$";
  ::unlink(work.c_str());
  int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  // The umask may have taken bits from the mode given to open, and read_own_file accepts exactly
  // 0600.
  bool ok = fstat(fd, &st) == 0 && fchmod(fd, 0600) == 0;
  std::string bytes;
  ok = ok && content(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     bytes);
  if (ok) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) {
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
  }
  ok = ok && ::fsync(fd) == 0;
  // close stands before the && so that it runs after a failure too.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(work.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(work.c_str());
  // Renamed or unlinked, the work name should be gone by now, and the listing drops it.
  listing_changed(work);
  if (!ok) return false;
  listing_changed(path);
  // The rename outlasts a crash only once the directory is synced; a failure here leaves the
  // result true, as the new file is already in place.
  int dir = ::open(parent_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace vek::dos
