// Shared by the archive-handling tests: a scripted command interpreter that
// records the lines it is given and writes a prepared listing into the
// capture file, and a unit-test setting with a node's directories, the
// Debian command sets and a log in the node.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "dos/shell.h"
#include "support/node.h"

namespace vek::test {

class ScriptedInterpreter : public dos::Interpreter {
 public:
  dos::RunStatus run(const std::string& line, const std::string& cwd, int out,
                     dos::Streams) override {
    lines.push_back(line);
    cwds.push_back(cwd);
    if (write_capture && out >= 0) {
      std::string::size_type done = 0;
      while (done < output.size()) {
        ssize_t n = ::write(out, output.data() + done, output.size() - done);
        if (n <= 0) break;
        done += static_cast<std::string::size_type>(n);
      }
    }
    return status;
  }

  std::vector<std::string> lines;
  std::vector<std::string> cwds;
  std::string output;  // bytes the "program" prints into the capture file
  bool write_capture = true;
  dos::RunStatus status = dos::RunStatus::Ran;
};

// A fresh configuration for one test: the node's directories, the command
// sets that ship for Debian, the log in the node, and VEK's current
// directory at the node's root. The real interpreter comes back at the end.
class ZipSetting {
 public:
  explicit ZipSetting(const std::string& logmode = "TERSE") {
    reset_config();
    cinf->dlpath = node.dl();
    cinf->nlpath = node.nl();
    cinf->inpath = node.in();
    cinf->logfile = node.logpath();
    cinf->logmode = logmode;
    cinf->logstyle = "DBRIDGE";
    cinf->arcpref = "Z";
    cinf->ctest = 1;
    cinf->zip = "zip -j";
    cinf->unzip = "unzip -o -j";
    cinf->zipv = "unzip -Z1";
    cinf->arc = "arc aw";
    cinf->unarc = "arc xwo";
    cinf->arcv = "arc ln";
    cinf->lzh = "vek-lzh-pack";
    cinf->unlzh = "lhasa xfi";
    cinf->lzhv = "lhasa l";
    dos::change_dir(node.root());
    // The real interpreter inherits this process's PATH: vek-lzh-pack lives
    // in the build directory.
    static const bool path_set = [] {
      const char* path = std::getenv("PATH");
      std::string full = std::string(VEK_BUILD_DIR) + ":" + (path ? path : "/usr/bin:/bin");
      return setenv("PATH", full.c_str(), 1) == 0;
    }();
    (void)path_set;
  }
  ZipSetting(const ZipSetting&) = delete;
  ZipSetting& operator=(const ZipSetting&) = delete;

  void script(ScriptedInterpreter& interpreter) { env.script = &interpreter; }

  TestEnv env;
  Node node;
};

}  // namespace vek::test
