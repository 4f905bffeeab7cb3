/*
 * Puts a test's Env in place for the object's lifetime. Queries a test can replace are answered
 * from its setting when there is one, otherwise by EnvWrapper. Several may nest, each restoring
 * the one it found, so they must be destroyed in reverse order of construction.
 */
#include "support/env.h"

#include "support/clock.h"

namespace vek::test {

// dos::env() is read before set_env, so both pointers name the previous Env.
TestEnv::TestEnv() : dos::EnvWrapper(&dos::env()), replaced_(&dos::env()) {
  dos::set_env(this);
}

TestEnv::~TestEnv() {
  dos::set_env(replaced_);
}

dos::LocalTime TestEnv::local_now() {
  return clock ? clock() : EnvWrapper::local_now();
}

std::time_t TestEnv::file_system_now() {
  if (fs_now) return fs_now();
  if (!clock) return EnvWrapper::file_system_now();
  return to_time(clock());
}

bool TestEnv::remove_file(const std::string& host) {
  return remove ? remove(host) : EnvWrapper::remove_file(host);
}

bool TestEnv::read_directory(const std::string& host, std::vector<std::string>& names) {
  ++directory_reads;
  return EnvWrapper::read_directory(host, names);
}

int TestEnv::time_limit() {
  return limit > 0 ? limit : EnvWrapper::time_limit();
}

const std::string& TestEnv::current_dir() {
  return dir ? *dir : EnvWrapper::current_dir();
}

void TestEnv::set_current_dir(const std::string& d) {
  if (dir)
    *dir = d;
  else
    EnvWrapper::set_current_dir(d);
}

dos::Interpreter& TestEnv::interpreter() {
  return script != nullptr ? *script : EnvWrapper::interpreter();
}

}  // namespace vek::test
