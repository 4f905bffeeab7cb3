// Fuzzes the DOS wildcard matcher and the directory search built on it.
// Input: a pattern, a line feed, a name. '*.*' must match every name, a name
// without wildcards must match itself, letter case must never matter, the
// name order must be antisymmetric, and a search must find a file exactly
// when the matcher accepts its name (and the name is one DOS could hold).
#include <algorithm>
#include <string>
#include <vector>

#include "dos/find.h"
#include "fuzz_support.h"
#include "misc/text.h"

namespace {

using vek::fuzz::require;

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

bool dos_name(const std::string& name) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\') return false;
  }
  return true;
}

bool file_name(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string::size_type nl = bytes.find('\n');
  const std::string pattern = bytes.substr(0, nl);
  const std::string name = nl == std::string::npos ? bytes : bytes.substr(nl + 1);
  if (pattern.size() > 64 || name.size() > 300) return 0;

  using vek::dos::name_compare;
  using vek::dos::wild_match;
  require(wild_match("*.*", name), "*.* did not match a name");
  if (name.find_first_of("*?") == std::string::npos) {
    require(wild_match(name, name), "a name did not match itself");
    require(wild_match(vek::upper(name), lower(name)), "a name did not match its other case");
  }
  bool match = wild_match(pattern, name);
  require(wild_match(vek::upper(pattern), name) == match, "upper-casing the pattern mattered");
  require(wild_match(pattern, lower(name)) == match, "lower-casing the name mattered");
  require(sign(name_compare(pattern, name)) == -sign(name_compare(name, pattern)),
          "name order not antisymmetric");
  require(name_compare(name, name) == 0, "a name differs from itself");

  if (!file_name(name) || pattern.empty() || pattern.find_first_of("/\\") != std::string::npos ||
      pattern.find('\0') != std::string::npos)
    return 0;
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh({"find"});
  const std::string dir = vek::fuzz::scratch() + "/find/";
  vek::fuzz::put_file(dir + name, "x");
  const bool expected = match && dos_name(name);
  for (int attrib : {vek::dos::ATTR_NORMAL, vek::dos::ATTR_HIDDEN | vek::dos::ATTR_ARCHIVE}) {
    std::vector<vek::dos::FoundFile> found = vek::dos::find_files(dir + pattern, attrib);
    bool shown = expected && (name[0] != '.' || attrib != vek::dos::ATTR_NORMAL);
    require(found.size() == (shown ? 1u : 0u), "search and matcher disagree");
    if (shown) require(found[0].name == name, "search returned another spelling");
  }
  return 0;
}
