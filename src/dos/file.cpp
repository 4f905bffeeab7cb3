#include "dos/file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/env.h"
#include "dos/find.h"
#include "dos/path.h"

namespace vek::dos {

namespace {

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& host) {
  std::string::size_type slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string base_of(const std::string& host) {
  std::string::size_type slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Makes a rename in `dir` durable. Some file systems cannot sync a directory;
// the rename has happened all the same, so that is not a failure.
void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int open_write(const std::string& host, int extra) {
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | extra, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A link the sysop may have made: owned by root or by the run's user.
bool trusted_owner(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == geteuid();
}

// Follows `host` through links owned by root or the run's user to what they
// name. "" when a link on the way is anybody else's, the chain is too long
// or what it ends at is not a regular file (a missing end only when
// `may_be_missing`). A path that is no link comes back as it is.
std::string follow_trusted(const std::string& host, bool may_be_missing) {
  std::string path = host;
  for (int depth = 0; depth < 8; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT && may_be_missing ? path : "";
    if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode) ? path : "";
    if (!trusted_owner(st)) return "";
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return "";
    std::string next(buf.data(), static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : parent_of(path) + "/" + next;
  }
  return "";
}

// Renames `from` to `to` where nothing is at `to`. A file system that cannot
// be asked so (FUSE file systems answer EINVAL) gets a link of the new name,
// which fails where a name is, and the old name's removal; where it has no
// links either, a look first.
int rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode) && ::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// O_CREAT|O_EXCL|O_NOFOLLOW on the host path, a stale entry removed first.
int create_new(const std::string& host, int mode = 0666) {
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return -1;
    ::unlink(host.c_str());
  }
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  listing_changed(host);
  return fd;
}

bool keep_access_times = false;

// Opens the POSIX path `host` for reading, close-on-exec, in blocking mode,
// with the open(2) flags `extra`: a regular file, or with `any` anything but
// a directory or a FIFO. O_NONBLOCK keeps a FIFO from hanging the open
// before it is refused. The descriptor and its status, or -1.
int open_reading(const std::string& host, int extra, bool any, struct stat& st) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra;
  int fd = -1;
  // A look leaves the access time as it was where this user may ask so
  // (the file's owner, or root); elsewhere it reads all the same.
  if (keep_access_times) fd = ::open(host.c_str(), flags | O_NOATIME);
  if (fd < 0 && (!keep_access_times || errno == EPERM)) fd = ::open(host.c_str(), flags);
  if (fd < 0) return -1;
  const bool fits = fstat(fd, &st) == 0 &&
                    (any ? !S_ISDIR(st.st_mode) && !S_ISFIFO(st.st_mode) : S_ISREG(st.st_mode));
  if (!fits) {
    ::close(fd);
    return -1;
  }
  // Blocking again; O_NOATIME stays.
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool each_gzip_line(const std::string& path, const std::function<void(const std::string&)>& line) {
  std::string host = host_path(path);
  struct stat st;
  int fd = host.empty() ? -1 : open_reading(host, 0, false, st);
  if (fd < 0) return false;
  gzFile gz = gzdopen(fd, "rb");
  if (gz == nullptr) {
    ::close(fd);
    return false;
  }
  std::string current;
  char buf[8192];
  bool ok = true;
  for (;;) {
    int n = gzread(gz, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        current += buf[i];
        continue;
      }
      if (!current.empty() && current.back() == '\r') current.pop_back();
      line(current);
      current.clear();
    }
  }
  int err = 0;
  gzerror(gz, &err);
  ok = ok && err == Z_OK;
  gzclose(gz);
  if (ok && !current.empty()) line(current);
  return ok;
}

void set_keep_access_times(bool keep) {
  keep_access_times = keep;
}

int open_regular(const std::string& host, int extra) {
  struct stat st;
  return open_reading(host, extra, false, st);
}

int create_exclusive(const std::string& path) {
  std::string host = own_host_path(path);
  if (host.empty()) return -1;
  return create_new(host);
}

bool is_trusted_link(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
         !follow_trusted(host, false).empty();
}

bool is_file(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_own_file(const std::string& path) {
  std::string host = own_host_path(path);
  struct stat st;
  return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && trusted_owner(st);
}

bool is_dir(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_file(const std::string& path) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  bool removed = env().remove_file(host);
  listing_changed(host);
  return removed;
}

bool make_dir(const std::string& path) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  bool made = ::mkdir(host.c_str(), 0755) == 0;
  listing_changed(host);
  if (!made && errno != EEXIST) return false;
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_host_tree(const std::string& host) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(host, ec);
  if (ec) {
    // An unpacker may restore a directory that its owner cannot read or
    // enter: each is opened up before the walk goes into it.
    auto open_up = [](const fs::path& p) {
      std::error_code e;
      if (fs::symlink_status(p, e).type() == fs::file_type::directory)
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, e);
    };
    open_up(host);
    for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
      open_up(it->path());
    fs::remove_all(host, ec);
  }
  struct stat st;
  return lstat(host.c_str(), &st) != 0;
}

bool remove_tree(const std::string& path) {
  std::string host = host_path(path);
  if (host.empty() || host == "/") return false;
  bool removed = remove_host_tree(host);
  forget_listings();  // the tree's own listings with it
  return removed;
}

std::vector<std::string> entry_names(const std::string& dir) {
  std::vector<std::string> names;
  std::string host = host_path(dir);
  if (host.empty()) return names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

int file_mode(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

long file_owner(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_uid);
}

bool node_owner(long uid, const std::string& dir) {
  if (uid < 0) return false;
  std::string host = host_path(dir);
  struct stat st;
  return uid == 0 || uid == static_cast<long>(geteuid()) ||
         (!host.empty() && stat(host.c_str(), &st) == 0 && uid == static_cast<long>(st.st_uid));
}

MadeFile::~MadeFile() {
  if (map_ != nullptr) munmap(map_, static_cast<size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
}

bool MadeFile::open(const std::string& path) {
  host_ = host_path(path);
  if (host_.empty()) return false;
  fd_ = open_regular(host_, O_NOFOLLOW);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  size_ = st.st_size;
  return true;
}

bool MadeFile::view(std::string_view& bytes) {
  bytes = std::string_view();
  if (fd_ < 0) return false;
  if (size_ == 0) return true;
  if (map_ == nullptr) {
    void* map = mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED) return false;
    map_ = map;
  }
  bytes = std::string_view(static_cast<const char*>(map_), static_cast<size_t>(size_));
  return true;
}

bool MadeFile::open_at(int dir, const std::string& name) {
  dir_ = dir;
  name_ = name;
  fd_ = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fcntl(fd_, F_SETFL, 0);
  size_ = st.st_size;
  return true;
}

bool MadeFile::ready(int mode) {
  return fd_ >= 0 && fchmod(fd_, static_cast<mode_t>(mode)) == 0 && ::fsync(fd_) == 0;
}

bool MadeFile::install_at(int target, const std::string& to, int mode) {
  if (dir_ < 0 || !ready(mode)) return false;
  struct stat opened, named;
  if (fstat(fd_, &opened) != 0 || fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return false;
  if (::renameat(dir_, name_.c_str(), target, to.c_str()) != 0) return false;
  forget_listings();
  ::fsync(target);
  dir_ = target;
  name_ = to;
  return true;
}

bool MadeFile::named_by(const std::string& path) const {
  struct stat opened, named;
  return fd_ >= 0 && fstat(fd_, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool MadeFile::install(const std::string& to, int mode) {
  if (fd_ < 0) return false;
  std::string dest = host_path(to);
  if (dest.empty() || !ready(mode)) return false;
  // Opened with open_at(): the name inside its directory's descriptor.
  const int from_dir = host_.empty() ? dir_ : AT_FDCWD;
  const std::string& from = host_.empty() ? name_ : host_;
  struct stat opened, named;
  if (fstat(fd_, &opened) != 0 ||
      fstatat(from_dir, from.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return false;
  if (::renameat(from_dir, from.c_str(), AT_FDCWD, dest.c_str()) != 0) return false;
  if (!host_.empty()) listing_changed(host_);
  listing_changed(dest);
  sync_dir(parent_of(dest));
  host_ = dest;
  dir_ = -1;
  return true;
}

bool rename_new(const std::string& from, const std::string& to, bool durable) {
  std::string a = host_path(from), b = host_path(to);
  if (a.empty() || b.empty() || rename_noreplace(a, b) != 0) return false;
  listing_changed(a);
  listing_changed(b);
  if (durable) sync_dir(parent_of(b));
  return true;
}

namespace {

// Opens the file `path` for reading: anything but a directory or a FIFO
// (which could hang the reader). The descriptor and its status, or -1.
int open_for_reading(const std::string& path, struct stat& st) {
  std::string host = host_path(path);
  return host.empty() ? -1 : open_reading(host, 0, true, st);
}

// Reads at most `max` bytes of the file into `bytes`, in place: the buffer is
// sized from the file's size once, not grown as the reads come.
bool read_up_to(const std::string& path, std::size_t max, std::string& bytes) {
  bytes.clear();
  struct stat st;
  int fd = open_for_reading(path, st);
  if (fd < 0) return false;
  std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // One byte more than the size, so that the end is seen in the same read.
  bytes.resize(std::min(max, std::max(expected + 1, std::size_t{4096})));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got >= max) break;
      bytes.resize(std::min(max, got * 2));  // the file grew while read
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

}  // namespace

bool read_file(const std::string& path, std::string& bytes) {
  return read_up_to(path, std::string().max_size(), bytes);
}

bool read_head(const std::string& path, std::size_t max, std::string& bytes) {
  return read_up_to(path, max, bytes);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  struct stat st;
  fd_ = open_for_reading(path, st);
  return fd_ >= 0;
}

long FileReader::read(char* buf, std::size_t max) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::read(fd_, buf, max);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

namespace {

constexpr const char kBom[] = "\xEF\xBB\xBF";

bool starts_with_bom(const std::string& bytes) {
  return bytes.compare(0, 3, kBom) == 0;
}

// The text's line ends are CR alone: CRs and no LF before the Ctrl-Z.
bool cr_only(const std::string& bytes, std::string::size_type from) {
  std::string::size_type end = bytes.find('\x1a', from);
  if (end == std::string::npos) end = bytes.size();
  std::string::size_type hit = bytes.find_first_of("\r\n", from);
  return hit < end && bytes[hit] == '\r' && bytes.find('\n', hit) >= end;
}

bool read_text_as(const std::string& path, std::string& text, TextForm* form, bool sniff_cr) {
  std::string bytes;
  text.clear();
  if (!read_file(path, bytes)) return false;
  TextForm found;
  found.bom = starts_with_bom(bytes);
  const std::string::size_type start = found.bom ? 3 : 0;
  found.cr_ends = sniff_cr && cr_only(bytes, start);
  if (form != nullptr) *form = found;
  text.reserve(bytes.size());
  for (size_t i = start; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1a') break;
    if (found.cr_ends && c == '\r') c = '\n';
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += c;
  }
  return true;
}

}  // namespace

bool read_text(const std::string& path, std::string& text, TextForm* form) {
  return read_text_as(path, text, form, false);
}

bool read_edited_text(const std::string& path, std::string& text, TextForm* form) {
  return read_text_as(path, text, form, true);
}

TextReader::~TextReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextReader::open(const std::string& path, Kind kind, TextForm* form) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  struct stat st;
  fd_ = open_reading(host, 0, false, st);
  if (fd_ < 0) return false;
  // The first read is as large as the file (one byte more, to see its end),
  // from 4 KiB to 64 KiB: most files read so are captures of a few lines.
  read_size_ = std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096, 64 * 1024);
  TextForm found;
  if (kind == Kind::Edited && !sniff(found)) return false;
  if (form != nullptr) *form = found;
  return true;
}

// Looks through the file once for its form (a byte-order mark, CR-only line
// ends) before the first line is read; the mark is passed over.
bool TextReader::sniff(TextForm& form) {
  std::string head;
  bool lf = false, cr = false;
  char chunk[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    std::string_view piece(chunk, static_cast<size_t>(n));
    if (at == 0) head.assign(piece.substr(0, 3));
    std::string_view::size_type stop = piece.find('\x1a');
    std::string_view text = piece.substr(0, stop);
    lf = lf || text.find('\n') != std::string_view::npos;
    cr = cr || text.find('\r') != std::string_view::npos;
    if (lf || stop != std::string_view::npos) break;
    at += n;
  }
  form.bom = starts_with_bom(head);
  form.cr_ends = cr && !lf;
  if (form.cr_ends) end_ = '\r';
  if (form.bom && ::lseek(fd_, 3, SEEK_SET) != 3) return false;
  return true;
}

bool TextReader::fill() {
  if (at_end_ || fd_ < 0) return false;
  // What was handed out goes, but for what is held.
  const std::size_t drop = hold_ == std::string::npos ? pos_ : std::min(pos_, hold_ - dropped_);
  if (drop > 0) {
    buf_.erase(0, drop);
    if (eof_at_ != std::string::npos) eof_at_ -= drop;
    pos_ -= drop;
    dropped_ += drop;
  }
  // Reads straight into the buffer, growing to 512 KiB as the file goes on:
  // each read costs a fixed amount besides its bytes, and a small file
  // needs no large buffer.
  const std::size_t had = buf_.size();
  buf_.resize(had + read_size_);
  const std::size_t asked = read_size_;
  read_size_ = std::min<std::size_t>(read_size_ * 2, 512 * 1024);
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + had, asked);
    if (n < 0 && errno == EINTR) continue;
    buf_.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) {
      at_end_ = true;
      return false;
    }
    if (eof_at_ == std::string::npos) {
      if (const void* eof = std::memchr(buf_.data() + had, '\x1a', static_cast<size_t>(n)))
        eof_at_ = static_cast<size_t>(static_cast<const char*>(eof) - buf_.data());
    }
    return true;
  }
}

bool TextReader::take(std::string::size_type max, std::string::size_type& begin,
                      std::string::size_type& size, bool* ended) {
  if (ended != nullptr) *ended = false;
  // One byte beyond `max` is looked at, so that a CR LF right at the limit
  // still ends the line.
  const std::string::size_type window = max == std::string::npos ? max : max + 1;
  std::string::size_type scanned = 0;  // bytes after pos_ known to hold no line end
  // The line is `length` bytes at pos_, its line end (if any) ends at
  // `after`, and the next line begins at `next`.
  auto found = [&](std::string::size_type length, std::string::size_type after,
                   std::string::size_type next, bool crlf = false) {
    begin = line_begin_ = pos_;
    size = length;
    line_after_ = after;
    crlf_ = crlf;
    pos_ = next;
  };
  for (;;) {
    std::string::size_type avail = buf_.size() - pos_;
    // The first line end before the first Ctrl-Z, else that Ctrl-Z.
    std::string::size_type hit = eof_at_, from = pos_ + scanned;
    const std::string::size_type limit = std::min(buf_.size(), eof_at_);
    if (from < limit) {
      if (const void* at = std::memchr(buf_.data() + from, end_, limit - from))
        hit = static_cast<std::string::size_type>(static_cast<const char*>(at) - buf_.data());
    }
    if (hit != std::string::npos && hit - pos_ > window) hit = std::string::npos;
    if (hit != std::string::npos && buf_[hit] == end_) {
      std::string::size_type end = hit;
      // CR LF is one line end
      if (end_ == '\n' && end > pos_ && buf_[end - 1] == '\r') --end;
      if (max == std::string::npos || end - pos_ <= max) {
        found(end - pos_, hit + 1, hit + 1, end < hit);
        if (ended != nullptr) *ended = true;
        return true;
      }
    } else if (hit != std::string::npos) {  // Ctrl-Z ends the text
      if (max == std::string::npos || hit - pos_ <= max) {
        // What follows is never read; the buffer stays as it is until the
        // next call, for a line handed out in place.
        found(hit - pos_, hit, buf_.size());
        eof_at_ = std::string::npos;
        at_end_ = true;
        return size > 0;
      }
    }
    if (max != std::string::npos && avail > max) {
      found(max, pos_ + max, pos_ + max);
      return true;
    }
    scanned = avail;
    if (!fill()) {
      found(buf_.size() - pos_, buf_.size(), buf_.size());
      eof_at_ = std::string::npos;
      return size > 0;
    }
  }
}

bool TextReader::getline(std::string& line, bool* ended, std::string::size_type max) {
  std::string::size_type begin = 0, size = 0;
  const bool got = take(max, begin, size, ended);
  line.assign(buf_, begin, size);
  return got;
}

bool TextReader::getline(std::string_view& line, bool* ended) {
  std::string::size_type begin = 0, size = 0;
  const bool got = take(std::string::npos, begin, size, ended);
  line = std::string_view(buf_).substr(begin, size);
  return got;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string to_dos_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type nl = text.find('\n', start);
    if (nl == std::string::npos) break;
    out.append(text, start, nl - start);
    out += "\r\n";
    start = nl + 1;
  }
  out.append(text, start, std::string::npos);
  return out;
}

namespace {

// write_text for the host path `host`.
bool write_text_at(const std::string& host, const std::string& text) {
  if (host.empty()) return false;
  int fd = create_new(host);
  if (fd < 0) return false;
  std::string data = to_dos_text(text);
  bool ok = write_all(fd, data.data(), data.size());
  return (::close(fd) == 0) && ok;
}

}  // namespace

bool write_text(const std::string& path, const std::string& text) {
  return write_text_at(host_path(path), text);
}

bool write_own_text(const std::string& path, const std::string& text) {
  return write_text_at(own_host_path(path), text);
}

bool create_text(const std::string& path, const std::string& text) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  listing_changed(host);
  if (fd < 0) return false;
  std::string data = to_dos_text(text);
  bool ok = write_all(fd, data.data(), data.size());
  return (::close(fd) == 0) && ok;
}

bool exists(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  return !host.empty() && ::lstat(host.c_str(), &st) == 0;
}

bool can_write(const std::string& path) {
  std::string host = host_path(path);
  return !host.empty() && ::access(host.c_str(), W_OK) == 0;
}

bool can_search(const std::string& path) {
  std::string host = host_path(path);
  return !host.empty() && ::access(host.c_str(), X_OK) == 0;
}

std::string user_name() {
  uid_t uid = ::geteuid();
  struct passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

namespace {

std::string group_name(gid_t gid) {
  struct group* gr = ::getgrgid(gid);
  return gr != nullptr ? std::string(gr->gr_name) : std::to_string(gid);
}

std::string owner_name(uid_t uid) {
  struct passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

bool in_group(gid_t gid) {
  if (::getegid() == gid) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = ::getgroups(n, groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

std::string rewrite_problem(const std::string& path, bool& warning) {
  warning = false;
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return "";
  std::string dir = host.substr(0, host.find_last_of('/') + 1);
  if (dir.empty()) dir = ".";
  const uid_t uid = ::geteuid();
  const std::string user = user_name();
  if (::access(host.c_str(), R_OK) != 0)
    return "cannot be read by " + user + " (chown " + user + " " + host + ")";
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "lies in a directory that " + user + " cannot write and search";
  if (uid == 0 || (st.st_uid == uid && in_group(st.st_gid))) return "";
  // The new file is the user's: a group the user is not in cannot be
  // given to it, and the rewrite fails; another owner becomes the user.
  const std::string fix = "chown " + user + ":" + group_name(::getegid()) + " " + host;
  const std::string owned = "is owned by " + owner_name(st.st_uid) + ":" + group_name(st.st_gid);
  if (!in_group(st.st_gid))
    return owned + ", whose group a run as " + user + " cannot keep when it rewrites it (" + fix +
           ")";
  warning = true;
  return owned + ": a run as " + user + " keeps its group but makes it " + user + "'s (" + fix +
         ")";
}

bool same_dir(const std::string& a, const std::string& b) {
  std::string ha = host_path(a), hb = host_path(b);
  struct stat sa, sb;
  if (ha.empty() || hb.empty() || ::stat(ha.c_str(), &sa) != 0 || ::stat(hb.c_str(), &sb) != 0)
    return !ha.empty() && ha == hb;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string error_text() {
  return errno == 0 ? std::string() : std::string(std::strerror(errno));
}

bool append_text(const std::string& path, const std::string& text) {
  errno = 0;
  std::string host = host_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  // Only a link of the sysop's own is followed (to the file it names).
  host = follow_trusted(host, true);
  if (host.empty()) {
    errno = ELOOP;
    return false;
  }
  int fd = open_write(host, O_APPEND | O_NOFOLLOW);
  listing_changed(host);
  if (fd < 0) return false;
  std::string data = to_dos_text(text);
  bool ok = write_all(fd, data.data(), data.size());
  return (::close(fd) == 0) && ok;
}

Transfer::~Transfer() {
  if (src_fd_ >= 0) ::close(src_fd_);
  if (dest_fd_ >= 0) ::close(dest_fd_);
  if (!work_.empty()) {
    ::unlink(work_.c_str());
    listing_changed(work_);
  }
}

namespace {

long long mtime_ns(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

bool Transfer::open_source(const std::string& src) {
  std::string host = host_path(src);
  if (host.empty()) return false;
  src_fd_ = open_regular(host, O_NOFOLLOW);
  struct stat st;
  if (src_fd_ < 0 || fstat(src_fd_, &st) != 0) return false;
  src_size_ = static_cast<long long>(st.st_size);
  src_mtime_ns_ = mtime_ns(st);
  src_ctime_ns_ = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  opened_at_ = std::chrono::steady_clock::now();
  return true;
}

bool Transfer::lease_sees_openers() const {
  struct statfs fs;
  if (src_fd_ < 0 || fstatfs(src_fd_, &fs) != 0) return false;
  // FUSE, NFS, SMB/CIFS (both), Ceph, 9P, AFS, Coda, NCP.
  static const unsigned long blind[] = {0x65735546, 0x6969,     0x517B,     0xFF534D42, 0xFE534D42,
                                        0x00C36400, 0x01021997, 0x5346414F, 0x73757245, 0x564C};
  for (unsigned long type : blind)
    if (static_cast<unsigned long>(fs.f_type) == type) return false;
  return true;
}

bool Transfer::settled(const std::string& src, int seconds) const {
  if (src_fd_ < 0) return false;
  std::this_thread::sleep_until(opened_at_ + std::chrono::seconds(seconds));
  struct stat st, named;
  std::string host = host_path(src);
  if (fstat(src_fd_, &st) != 0 || host.empty() || lstat(host.c_str(), &named) != 0) return false;
  const long long ctime =
      static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return static_cast<long long>(st.st_size) == src_size_ && mtime_ns(st) == src_mtime_ns_ &&
         ctime == src_ctime_ns_ && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

Transfer::Lease Transfer::lease_source() {
  if (src_fd_ < 0) return Lease::Unavailable;
  // A lease break is told by SIGIO, whose default ends the process; VEK
  // asks F_GETLEASE instead.
  static const bool quiet = signal(SIGIO, SIG_IGN) != SIG_ERR;
  (void)quiet;
  if (fcntl(src_fd_, F_SETLEASE, F_WRLCK) == 0) {
    leased_ = true;
    return Lease::Held;
  }
  return errno == EAGAIN ? Lease::Busy : Lease::Unavailable;
}

Transfer::Claim Transfer::claim(const std::string& src, const std::string& held) {
  std::string from = host_path(src);
  if (src_fd_ < 0 || from.empty() || held.empty() || held.find('/') != std::string::npos)
    return Claim::Refused;
  const std::string to = parent_of(from) + "/" + held;
  if (rename_noreplace(from, to) != 0) {
    if (errno == ENAMETOOLONG) return Claim::TooLong;
    return errno == EACCES || errno == EPERM || errno == EROFS ? Claim::Unwritable : Claim::Refused;
  }
  listing_changed(from);
  listing_changed(to);
  struct stat opened, named;
  if (fstat(src_fd_, &opened) == 0 && lstat(to.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
    return Claim::Taken;
  rename_noreplace(to, from);
  listing_changed(from);
  listing_changed(to);
  return Claim::Other;
}

bool Transfer::source_id(FileId& id) const {
  struct stat st;
  if (src_fd_ < 0 || fstat(src_fd_, &st) != 0) return false;
  id.dev = static_cast<unsigned long long>(st.st_dev);
  id.ino = static_cast<unsigned long long>(st.st_ino);
  return true;
}

bool Transfer::same_file(const std::string& dest) const {
  std::string host = host_path(dest);
  struct stat a, b;
  if (src_fd_ < 0 || host.empty() || fstat(src_fd_, &a) != 0 || stat(host.c_str(), &b) != 0)
    return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The work name beside a destination: named after it (a redone move reuses
// it) but short enough for any name the destination may have.
std::string transfer_work(const std::string& host_dest) {
  return parent_of(host_dest) + "/." + base_of(host_dest).substr(0, 200) + ".vek$$$";
}

// True when the host path `path` (no link followed) is the file `st` tells
// of: a work name in a shared directory may have been exchanged for another.
bool names_file(const std::string& path, const struct stat& st) {
  struct stat named;
  return lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
}

bool same_dir_entry(const std::string& a, const std::string& b) {
  struct stat da, db;
  if (base_of(a) != base_of(b)) return false;
  if (stat(parent_of(a).c_str(), &da) != 0 || stat(parent_of(b).c_str(), &db) != 0) return true;
  return da.st_dev == db.st_dev && da.st_ino == db.st_ino;
}

}  // namespace

bool Transfer::linked_elsewhere(const std::string& src, const std::string& dest) const {
  std::string a = host_path(src), b = host_path(dest);
  return same_file(dest) && !a.empty() && !b.empty() && !same_dir_entry(a, b);
}

namespace {

// The work names link_ahead made, with the file each names as it was synced.
struct LinkAhead {
  std::string work;
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
};
std::vector<LinkAhead> links_ahead;

std::vector<LinkAhead>::iterator link_ahead_of(const std::string& work) {
  return std::find_if(links_ahead.begin(), links_ahead.end(),
                      [&](const LinkAhead& l) { return l.work == work; });
}

// The destination's host path, when the open source `fd` (its status in
// `src`) may be linked in under it: VEK's own file, its directory on the
// same file system, no directory in the way. "" otherwise; the caller
// judges the source's other links.
std::string linkable_dest(int fd, const std::string& dest, struct stat& src) {
  std::string host = host_path(dest);
  if (fd < 0 || host.empty() || base_of(host).empty()) return "";
  struct stat dir, old;
  if (fstat(fd, &src) != 0 || src.st_uid != geteuid()) return "";
  if (stat(parent_of(host).c_str(), &dir) != 0 || dir.st_dev != src.st_dev) return "";
  if (lstat(host.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) return "";
  return host;
}

// Links the very file opened, whatever its name is by now, in under `work`.
bool link_open_file(int fd, const std::string& work) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ::unlink(work.c_str());
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, work.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool Transfer::link_ahead(const std::string& dest) {
  struct stat src;
  const std::string host = linkable_dest(src_fd_, dest, src);
  if (host.empty() || src.st_nlink != 1) return false;
  const std::string work = transfer_work(host);
  if (!link_open_file(src_fd_, work)) return false;
  listing_changed(work);
  // Synced as it is now: a file that changes after this is synced again
  // before its name is taken.
  if (::fsync(src_fd_) != 0 || fstat(src_fd_, &src) != 0) {
    ::unlink(work.c_str());
    return false;
  }
  auto known = link_ahead_of(work);
  if (known != links_ahead.end()) links_ahead.erase(known);
  links_ahead.push_back({work, src.st_dev, src.st_ino, src.st_size, src.st_mtim});
  return true;
}

void drop_link_ahead(const std::string& dest) {
  const std::string work = dest.empty() ? "" : transfer_work(host_path(dest));
  for (auto it = links_ahead.begin(); it != links_ahead.end();) {
    if (!work.empty() && it->work != work) {
      ++it;
      continue;
    }
    struct stat named;
    if (lstat(it->work.c_str(), &named) == 0 && named.st_dev == it->dev &&
        named.st_ino == it->ino) {
      ::unlink(it->work.c_str());
      listing_changed(it->work);
    }
    it = links_ahead.erase(it);
  }
}

bool Transfer::link_dest(const std::string& dest, bool sync_dir_too) {
  struct stat src;
  const std::string host = linkable_dest(src_fd_, dest, src);
  if (host.empty()) return false;
  const std::string work = transfer_work(host);
  // Linked in already by link_ahead (two links: the source's name and the
  // work name), or linked now (no link but its own).
  auto ahead = link_ahead_of(work);
  if (ahead != links_ahead.end() && (src.st_nlink != 2 || ahead->dev != src.st_dev ||
                                     ahead->ino != src.st_ino || !names_file(work, src)))
    ahead = links_ahead.end();
  if (ahead == links_ahead.end() && (src.st_nlink != 1 || !link_open_file(src_fd_, work)))
    return false;
  // The bytes are on disk before the file takes its name: synced early (the
  // new name and the rest go with its directory's sync), or now where the
  // file changed since.
  const bool synced = ahead != links_ahead.end() && ahead->size == src.st_size &&
                      ahead->mtime.tv_sec == src.st_mtim.tv_sec &&
                      ahead->mtime.tv_nsec == src.st_mtim.tv_nsec;
  if (ahead != links_ahead.end()) links_ahead.erase(ahead);
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = fchmod(src_fd_, 0666 & ~mask) == 0 && futimens(src_fd_, nullptr) == 0;
  ok = ok && (synced || ::fsync(src_fd_) == 0);
  if (!ok || !names_file(work, src) || ::rename(work.c_str(), host.c_str()) != 0) {
    ::unlink(work.c_str());
    listing_changed(work);
    return false;
  }
  listing_changed(work);
  listing_changed(host);
  if (sync_dir_too) sync_dir(parent_of(host));
  ::close(src_fd_);
  src_fd_ = -1;
  return true;
}

bool sync_directory(const std::string& dir) {
  std::string host = host_path(dir);
  if (host.empty()) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  ::close(fd);
  return ok;
}

bool Transfer::create_dest(const std::string& dest) {
  dest_ = host_path(dest);
  if (dest_.empty() || base_of(dest_).empty()) return false;
  struct stat st;
  if (stat(dest_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  // A work file an interrupted move left may be a link to its source: it is
  // replaced, never written through.
  std::string work = transfer_work(dest_);
  int fd = create_new(work);
  if (fd < 0) return false;
  dest_fd_ = fd;
  work_ = work;
  if (fstat(fd, &st) == 0) {
    work_dev_ = static_cast<unsigned long long>(st.st_dev);
    work_ino_ = static_cast<unsigned long long>(st.st_ino);
  }
  return true;
}

bool Transfer::finish() {
  return copy_data() && install();
}

bool Transfer::copy_data() {
  if (src_fd_ < 0 || dest_fd_ < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(src_fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!write_all(dest_fd_, buf, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok && keep_date_) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(src_mtime_ns_ / 1000000000);
    times[1].tv_nsec = static_cast<long>(src_mtime_ns_ % 1000000000);
    ok = ::futimens(dest_fd_, times) == 0;
  }
  ok = ok && ::fsync(dest_fd_) == 0;
  ok = (::close(dest_fd_) == 0) && ok;
  dest_fd_ = -1;
  struct stat st;
  unchanged_ = fstat(src_fd_, &st) == 0 && static_cast<long long>(st.st_size) == src_size_ &&
               mtime_ns(st) == src_mtime_ns_ && (!leased_ || fcntl(src_fd_, F_GETLEASE) == F_WRLCK);
  copied_ = ok;
  return ok;  // on failure the destructor unlinks the work file
}

bool Transfer::install() {
  struct stat made {};
  made.st_dev = static_cast<dev_t>(work_dev_);
  made.st_ino = static_cast<ino_t>(work_ino_);
  if (!copied_ || !names_file(work_, made) || ::rename(work_.c_str(), dest_.c_str()) != 0)
    return false;
  listing_changed(work_);
  listing_changed(dest_);
  work_.clear();
  sync_dir(parent_of(dest_));
  return true;
}

SafeRewrite::SafeRewrite(std::string target, std::string work, Mode mode)
    : target_(std::move(target)), work_(std::move(work)), mode_(mode) {}

SafeRewrite::~SafeRewrite() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && opened_) {
    ::unlink(host_work_.c_str());
    listing_changed(host_work_);
  }
}

bool SafeRewrite::open() {
  host_target_ = host_path(target_);
  host_work_ = own_host_path(work_);
  if (host_target_.empty() || host_work_.empty()) return false;
  // A link of the sysop's own: the file it names is rewritten in its own
  // directory and the link stays. Anybody else's link is never written
  // through.
  struct stat st;
  if (lstat(host_target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    host_target_ = follow_trusted(host_target_, false);
    if (host_target_.empty()) return false;
    host_work_ = parent_of(host_target_) + "/" + base_of(host_work_);
  }
  fd_ = create_new(host_work_);
  if (fd_ < 0) return false;
  opened_ = true;
  return true;
}

bool SafeRewrite::put(const char* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  if (!write_all(fd_, data, size)) {
    failed_ = true;
    return false;
  }
  written_ += static_cast<long long>(size);
  // A large file goes to disk while the rest is still being written: the
  // flush then waits for the last part alone. (Only started here; errors
  // are the flush's to tell.)
  constexpr long long kStretch = 1 << 20;
  if (written_ - writing_to_ >= kStretch) {
    ::sync_file_range(fd_, writing_to_, written_ - writing_to_, SYNC_FILE_RANGE_WRITE);
    writing_to_ = written_;
  }
  return true;
}

bool SafeRewrite::write(const std::string& data) {
  if (mode_ != Mode::Text) return put(data.data(), data.size());
  const std::string bytes = to_dos_text(data);
  return put(bytes.data(), bytes.size());
}

bool SafeRewrite::write_bytes(std::string_view data) {
  return put(data.data(), data.size());
}

bool SafeRewrite::flush() {
  if (flushed_) return !failed_;
  if (fd_ < 0 || failed_) return false;
  bool ok = keep_owner_and_mode();
  ok = ok && ::fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  flushed_ = true;
  if (!ok) failed_ = true;
  return ok;
}

bool SafeRewrite::keep_owner_and_mode() {
  struct stat st, mine;
  if (lstat(host_target_.c_str(), &st) != 0) return true;  // a new file
  if (fstat(fd_, &mine) != 0) return false;
  // Owner and group as they were; a run that may not give the file away
  // keeps at least the group, so a board that reads through it still can.
  if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
      fchown(fd_, st.st_uid, st.st_gid) != 0 &&
      (mine.st_gid != st.st_gid && fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0))
    return false;
  return fchmod(fd_, st.st_mode & 07777) == 0;
}

bool SafeRewrite::commit() {
  if (!flush()) return false;
  if (::rename(host_work_.c_str(), host_target_.c_str()) != 0) {
    failed_ = true;
    return false;  // destructor removes the work file
  }
  committed_ = true;
  listing_changed(host_work_);
  listing_changed(host_target_);
  sync_dir(parent_of(host_target_));
  return true;
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

RunLock::Result RunLock::refuse(std::string why) {
  problem_ = std::move(why);
  return Result::CannotOpen;
}

RunLock::Result RunLock::acquire(const std::string& path, int seconds, void (*on_wait)()) {
  std::string host = host_path(path);
  if (host.empty()) return refuse("cannot find " + path);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse("cannot open " + host + ": " + error_text());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool told = false;
  bool fell_back = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const std::string why = error_text();
      // A file system that locks no directory: a hidden lock file in it.
      struct stat st, dir;
      bool is_dir = fstat(fd, &dir) == 0 && S_ISDIR(dir.st_mode);
      ::close(fd);
      if (!is_dir || fell_back)
        return refuse("cannot lock " + (fell_back ? host + "/.vek.lock" : host) + ": " + why);
      fell_back = true;
      // The lock file's exact name, never a link or another letter case.
      const std::string file = host + "/.vek.lock";
      fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
      if (fd < 0) {
        struct stat there;
        if (lstat(file.c_str(), &there) == 0 && !S_ISREG(there.st_mode))
          return refuse(file + " is not a regular file (owned by user " +
                        std::to_string(there.st_uid) + ")");
        return refuse("cannot open " + file + ": " + error_text());
      }
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(file + " is not a regular file (owned by user " + std::to_string(st.st_uid) +
                      ")");
      }
      // Anybody else's lock file could be held, or taken away, at will.
      if (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != dir.st_uid) {
        ::close(fd);
        return refuse(file + " is owned by user " + std::to_string(st.st_uid) +
                      ", not by root, this run's user or the directory's owner");
      }
      continue;
    }
    if (!told && on_wait != nullptr) on_wait();
    told = true;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Result::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fd_ = fd;
  return Result::Locked;
}

bool remove_same(const std::string& path, const FileId& id) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_dev) != id.dev ||
      static_cast<unsigned long long>(st.st_ino) != id.ino)
    return false;
  return remove_file(path);
}

bool file_id(const std::string& path, FileId& id) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  id.dev = static_cast<unsigned long long>(st.st_dev);
  id.ino = static_cast<unsigned long long>(st.st_ino);
  return true;
}

bool give_to_dir_owner(const std::string& path) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  std::string::size_type slash = host.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  struct stat d;
  if (::stat(dir.c_str(), &d) != 0) return false;
  // Through a descriptor of the file itself: never a link, never a file with
  // a second name (someone else's file linked in under this name).
  int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat f;
  bool ok = ::fstat(fd, &f) == 0 && (S_ISDIR(f.st_mode) || (S_ISREG(f.st_mode) && f.st_nlink == 1));
  if (!ok) errno = EPERM;
  if (ok && (f.st_uid != d.st_uid || f.st_gid != d.st_gid))
    ok = ::fchown(fd, d.st_uid, d.st_gid) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace vek::dos
