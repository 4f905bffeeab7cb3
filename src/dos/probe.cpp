#include "dos/probe.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dos/console.h"
#include "dos/path.h"

namespace vek::dos {

bool file_time(const std::string& path, std::time_t& when) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  when = st.st_mtime;
  return true;
}

LocalTime local_time(std::time_t when) {
  struct tm t {};
  localtime_r(&when, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool lock_held(const std::string& path) {
  std::string host = host_path(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  // The kernel names a locked file by its device (major and minor, in hex)
  // and inode: "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234 0 EOF". Waiters
  // are listed with "->" and hold nothing.
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind;
    if (kind == "->" || kind != "FLOCK") continue;
    fields >> advisory >> access >> pid >> file;
    if (file == id) return true;
  }
  return false;
}

}  // namespace vek::dos
