// Which file a name stands for and whether two files hold the same bytes, so
// that an answer about a file's contents can be kept while the file stays
// the same.
#pragma once

#include <cstdint>
#include <string>

namespace vek::dos {

// What changes whenever a file is replaced or written: its device and inode,
// size, and modification and change times to the nanosecond.
struct FileIdentity {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// False when `path` names no regular file. With `host`, also gives the
// path as resolved.
bool file_identity(const std::string& path, FileIdentity& id, std::string* host = nullptr);
// True when both regular files can be read and hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b);

}  // namespace vek::dos
