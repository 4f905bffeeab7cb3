#include "support/env.h"

namespace vek::test {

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
  const dos::LocalTime t = clock();
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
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
