// The tests' Env: while it lives it is the platform's Env, replacing what a
// test sets (the clock and the file system's now, file removal, the time limit, VEK's current
// directory, the interpreter) and passing the rest to the Env it replaced.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "dos/env.h"

namespace vek::test {

class TestEnv : public dos::EnvWrapper {
 public:
  TestEnv();
  ~TestEnv() override;
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  std::function<dos::LocalTime()> clock;
  // The file system's now; unset, it is the clock's time when a clock is set
  // (so file dates set from the clock are judged against the same now), the
  // replaced Env's otherwise.
  std::function<std::time_t()> fs_now;
  // Gets the POSIX path; target()->remove_file removes for real.
  std::function<bool(const std::string& host)> remove;
  long directory_reads = 0;  // directories read while this Env lives
  int limit = 0;             // seconds; 0 keeps the replaced Env's
  // VEK's current directory while this Env lives; unset shares the replaced one's.
  std::optional<std::string> dir;
  dos::Interpreter* script = nullptr;  // runs the commands instead of /bin/sh

  dos::LocalTime local_now() override;
  std::time_t file_system_now() override;
  bool remove_file(const std::string& host) override;
  bool read_directory(const std::string& host, std::vector<std::string>& names) override;
  int time_limit() override;
  const std::string& current_dir() override;
  void set_current_dir(const std::string& d) override;
  dos::Interpreter& interpreter() override;

 private:
  dos::Env* replaced_;
};

}  // namespace vek::test
