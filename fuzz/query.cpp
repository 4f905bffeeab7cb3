// Fuzzes the day-number query: the first byte picks the archive's name, the
// rest is what the view command prints. The capture file must be gone
// afterwards, the result must be a 16-bit day number, and a listing that never
// names the archive's base name must give the number of its own extension.
#include <string>

#include "cfg/config.h"
#include "dos/shell.h"
#include "fuzz_support.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace {

using vek::fuzz::require;

const char* const kNames[] = {
    "NODELIST.Z23", "nodediff.a07", "NODELIST.123", "NODELIST.L45",
    "NODELIST.Z",   "NODELIST",     "X.Z00",        "odd 'name';$(x).Z12",
    "A.B.Z99",      "NODELIST.X23", "N.l-3",        "NODELIST.Z 7",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh({"dl"});
  vek::fuzz::base_config();
  const std::string bare = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string fname = vek::cinf->dlpath + bare;

  static vek::fuzz::ScriptedInterpreter shell;
  shell.output.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  shell.runs = 0;
  vek::fuzz::script_commands(shell);

  int day = vek::get_num_from_arc(fname);
  require(day >= -32768 && day <= 32767, "day number outside 16 bits");

  std::string dir, name, ext;
  vek::fsplit(fname, dir, name, ext);
  char type = ext.empty() ? '\0' : ext[0];
  bool viewed = !vek::view_command(type).empty();
  require(shell.runs == (viewed ? 1 : 0), "view command not run exactly once");
  // An unviewed file gives an empty listing; a listing without the key keeps
  // the extension as the candidate.
  if (!viewed || vek::striinc(name + ".", shell.output) == std::string::npos)
    require(day == vek::text_to_int(ext), "listing without the key did not give the extension");
  require(vek::fuzz::entries(vek::fuzz::scratch()) == std::vector<std::string>{"dl"},
          "the query left its capture file behind");
  return 0;
}
