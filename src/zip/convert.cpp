// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

void convert_archive() {}
void convert(char) {}

}  // namespace vek
