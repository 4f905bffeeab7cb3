/*
 * Provides the Env that the rest of VEK asks. RealEnv answers from the system, and env() hands it
 * out until set_env() installs another. The installed pointer is not owned, so that Env must stay
 * alive until it is replaced.
 */
#include "dos/env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "dos/path.h"
#include "dos/rundir.h"

namespace vek::dos {

namespace {

class RealEnv : public Env {
 public:
  LocalTime local_now() override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  std::time_t file_system_now() override { return run_start(); }

  bool remove_file(const std::string& host) override {
    struct stat st;
    // lstat() judges a link itself: a link to a directory is removed, the directory is refused.
    if (host.empty() || lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(host.c_str()) == 0;
  }

  // Appends to `names` without clearing it.
  bool read_directory(const std::string& host, std::vector<std::string>& names) override {
    DIR* d = opendir(host.c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(d);
    return true;
  }

  int time_limit() override { return 600; }

  const std::string& current_dir() override { return dir_; }
  void set_current_dir(const std::string& dir) override { dir_ = dir; }

  Interpreter& interpreter() override { return sh_interpreter(); }

 private:
  std::string dir_ = start_dir();
};

Env* in_use = nullptr;

}  // namespace

Env& real_env() {
  // Never destroyed: a run's clean-up at exit still asks it.
  static RealEnv* real = new RealEnv;
  return *real;
}

Env& env() {
  return in_use != nullptr ? *in_use : real_env();
}

void set_env(Env* e) {
  in_use = e;
}

}  // namespace vek::dos
