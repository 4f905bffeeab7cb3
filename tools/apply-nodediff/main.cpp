// apply-nodediff: applies FidoNet-style nodediffs for VEK's APPLYCOMMAND.
#include "applydir.h"

int main(int argc, char** argv) {
  return vek::nodediff::apply_nodediff_main(argc, argv);
}
