// The platform services a test replaces or watches: the clock, the file
// system's now, file removal, directory reading, the time limit of outside programs, VEK's
// current directory and the command interpreter. The real ones are the default; a test installs its
// own Env, usually an EnvWrapper that overrides a few and passes the rest on.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/shell.h"

namespace vek::dos {

class Env {
 public:
  virtual ~Env() = default;
  // The local date and time.
  virtual LocalTime local_now() = 0;
  // The file system's now, against which file dates are judged (a file dated
  // more than a day after it was written while a clock ran ahead): the run's
  // start as the file system dated the run's directory.
  virtual std::time_t file_system_now() = 0;
  // Removes the file (not a directory) at the POSIX path `host`.
  virtual bool remove_file(const std::string& host) = 0;
  // Every name in the directory at the POSIX path `host` ("." and ".." left
  // out), for the directory searches and letter-case lookups; false when it
  // cannot be read.
  virtual bool read_directory(const std::string& host, std::vector<std::string>& names) = 0;
  // Seconds an outside program may run before its process group is killed.
  virtual int time_limit() = 0;
  // VEK's current directory (absolute POSIX path), without checks.
  virtual const std::string& current_dir() = 0;
  virtual void set_current_dir(const std::string& dir) = 0;
  // What runs an outside program's command line.
  virtual Interpreter& interpreter() = 0;
};

// Passes every call on to `target`; a subclass overrides what it changes.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  LocalTime local_now() override { return target_->local_now(); }
  std::time_t file_system_now() override { return target_->file_system_now(); }
  bool remove_file(const std::string& host) override { return target_->remove_file(host); }
  bool read_directory(const std::string& host, std::vector<std::string>& names) override {
    return target_->read_directory(host, names);
  }
  int time_limit() override { return target_->time_limit(); }
  const std::string& current_dir() override { return target_->current_dir(); }
  void set_current_dir(const std::string& dir) override { target_->set_current_dir(dir); }
  Interpreter& interpreter() override { return target_->interpreter(); }

 private:
  Env* target_;
};

// The Env in use, and the real one.
Env& env();
Env& real_env();
// Puts `e` in use; nullptr puts the real one back.
void set_env(Env* e);

}  // namespace vek::dos
