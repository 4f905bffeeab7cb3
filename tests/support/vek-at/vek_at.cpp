// vek-at DATE [arguments]: VEK's program for the end-to-end tests, with its
// clock set to DATE (YYYY-MM-DD, 12:00) through the platform's Env.
#include <cstdio>

#include "dos/env.h"
#include "main/run.h"

namespace {

vek::dos::LocalTime the_date{};

struct DateEnv : vek::dos::EnvWrapper {
  DateEnv() : EnvWrapper(&vek::dos::real_env()) {}
  vek::dos::LocalTime local_now() override { return the_date; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 ||
      std::sscanf(argv[1], "%d-%d-%d", &the_date.year, &the_date.month, &the_date.day) != 3) {
    std::fprintf(stderr, "usage: vek-at YYYY-MM-DD [vek arguments]\n");
    return 2;
  }
  the_date.hour = 12;
  DateEnv env;
  vek::dos::set_env(&env);
  argv[1] = argv[0];
  int code = vek::vek_main(argc - 1, argv + 1);
  vek::dos::set_env(nullptr);
  return code;
}
