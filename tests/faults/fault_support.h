// Shared pieces of the fault and kill suites: the environment that loads the
// fault shim into a run, what the shim reports, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {

inline std::string build_tool(const std::string& name) {
  return std::string(VEK_BUILD_DIR) + "/" + name;
}

inline bool shim_built() {
  struct stat st;
  return stat(VEK_FAULT_SHIM, &st) == 0;
}

// The environment that preloads the shim. A sanitized vek checks that its
// runtime comes first; a preloaded library before it is expected here.
inline std::map<std::string, std::string> shim_env(std::map<std::string, std::string> env) {
  env["LD_PRELOAD"] = VEK_FAULT_SHIM;
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  env["ASAN_OPTIONS"] = (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0";
  return env;
}

// The lines the shim wrote for matching calls: "call N path" for each call
// seen, "injected call N path" for the one that failed.
struct ShimReport {
  std::vector<std::string> lines;
  int injected() const {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind("injected ", 0) == 0 ? 1 : 0;
    return n;
  }
  int seen() const { return static_cast<int>(lines.size()) - injected(); }
};

inline ShimReport read_report(const std::string& path) {
  ShimReport r;
  r.lines = dos_lines(read_file(path));
  return r;
}

// Every name below `dir` (recursively, hidden ones included) that ends in
// "$$$": work files and captures that a run left behind.
inline void collect_leftovers(const std::string& dir, const std::string& rel,
                              std::vector<std::string>& out) {
  for (const std::string& name : list_dir(dir)) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect_leftovers(path, rel + name + "/", out);
    } else if (name.size() >= 3 && name.substr(name.size() - 3) == "$$$") {
      out.push_back(rel + name);
    }
  }
}

inline std::vector<std::string> work_leftovers(const std::string& dir) {
  std::vector<std::string> out;
  collect_leftovers(dir, "", out);
  return out;
}

// True when `text` is whole DOS text: empty, or every line ends in CR LF.
inline bool whole_dos_text(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace vek::test
