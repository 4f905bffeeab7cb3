/*
 * Tells which regular file a name leads to, and compares two files byte by byte. Both resolve
 * names through host_path, so letter case may differ from the entry on disk. file_identity needs
 * only stat data, while same_bytes reads block by block up to the first difference or the common
 * end.
 */
#include "dos/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/file.h"
#include "dos/path.h"

namespace vek::dos {

namespace {

int open_read(const std::string& path) {
  std::string host = host_path(path);
  return host.empty() ? -1 : open_regular(host, O_NOFOLLOW);
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on error.
ssize_t read_full(int fd, char* buf, size_t size) {
  size_t got = 0;
  // A read may return less than asked; filling the buffer keeps the blocks of two files aligned
  // for same_bytes.
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool file_identity(const std::string& path, FileIdentity& id, std::string* host) {
  struct stat st;
  bool found = false;
  std::string resolved = host_path(path, st, found);
  if (host != nullptr) *host = resolved;
  // host_path fills st with lstat, so a symbolic link as the last component is refused, not
  // followed.
  if (!found || !S_ISREG(st.st_mode)) return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool same_bytes(const std::string& a, const std::string& b) {
  int fa = open_read(a);
  if (fa < 0) return false;
  int fb = open_read(b);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  static char x[65536], y[65536];
  bool same = true;
  for (;;) {
    ssize_t na = read_full(fa, x, sizeof x), nb = read_full(fb, y, sizeof y);
    // na < 0 is tested first, since -1 cast to size_t would be a huge length.
    if (na < 0 || na != nb || std::memcmp(x, y, static_cast<size_t>(na)) != 0) {
      same = false;
      break;
    }
    if (na == 0) break;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

}  // namespace vek::dos
