// Placeholder until this module is written.
#include "zip/zip.h"

namespace vek {

int day_newer(int, int) { return 0; }
std::string day3(int) { return ""; }
std::string day2(int) { return ""; }
static const std::string none;
const std::string& pack_command(char) { return none; }
const std::string& unpack_command(char) { return none; }
const std::string& view_command(char) { return none; }
int get_num_from_arc(const std::string&) { return 0; }

}  // namespace vek
