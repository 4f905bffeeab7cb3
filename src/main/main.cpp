/*
 * Hands the command line to vek_main and returns its exit code.
 */
#include "main/run.h"

int main(int argc, char** argv) {
  return vek::vek_main(argc, argv);
}
