#include "dos/probe.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

namespace {

// The holder of an flock on the host path `host`, from /proc/locks.
bool flock_holder(const std::string& host, LockHolder& holder) {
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
    if (file != id) continue;
    holder = LockHolder();
    holder.pid = std::atol(pid.c_str());
    const std::string proc = "/proc/" + std::to_string(holder.pid);
    std::ifstream comm(proc + "/comm");
    std::getline(comm, holder.program);
    std::ifstream status(proc + "/status");
    std::string key;
    while (status >> key) {
      if (key == "Uid:") {
        long real = -1, effective = -1;
        status >> real >> effective;
        holder.uid = effective;
        break;
      }
      std::getline(status, line);
    }
    // Its executable tells a VEK run where it can be read; else its name.
    char exe[4096];
    ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    std::string program = holder.program;
    if (n > 0) {
      std::string path(exe, static_cast<std::size_t>(n));
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() &&
          path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
      program = path.substr(path.rfind('/') + 1);
    }
    // VEK, or this very program (a run that waits for another).
    struct stat held_exe, own_exe;
    holder.vek =
        program == "vek" ||
        (stat((proc + "/exe").c_str(), &held_exe) == 0 && stat("/proc/self/exe", &own_exe) == 0 &&
         held_exe.st_dev == own_exe.st_dev && held_exe.st_ino == own_exe.st_ino);
    return true;
  }
  return false;
}

}  // namespace

bool lock_holder(const std::string& path, LockHolder& holder) {
  std::string host = host_path(path);
  if (host.empty()) return false;
  if (flock_holder(host, holder)) return true;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         flock_holder(host + "/.vek.lock", holder);
}

bool lock_held(const std::string& path) {
  LockHolder unused;
  return lock_holder(path, unused);
}

std::string holder_text(const LockHolder& holder) {
  std::string out = "pid " + std::to_string(holder.pid);
  if (!holder.program.empty()) out += " (" + holder.program + ")";
  out += holder.uid >= 0 ? ", user " + std::to_string(holder.uid) : ", user unknown";
  return out + (holder.vek ? ", a VEK run" : ", not a VEK run");
}

}  // namespace vek::dos
