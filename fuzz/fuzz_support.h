// Shared pieces of the fuzz targets: a private scratch directory emptied
// before every input, a scripted command interpreter that prints a given text
// into the capture VEK opened, and a check that aborts, so
// that the fuzzer keeps the input that broke an invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vek::fuzz {

// Aborts with `what` on standard error when `ok` is false.
void require(bool ok, const char* what);

// A scratch directory of its own for one input, removed with everything in
// it when the Scratch that fresh() returned goes out of scope (an input that
// aborts leaves it behind for a look).
class [[nodiscard]] Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch();
};
// Makes a new scratch directory with `subdirs` in it and makes it VEK's
// current directory, so that every input starts from the same state.
Scratch fresh(const std::vector<std::string>& subdirs = {});
// The scratch directory of the input being run (absolute, no trailing '/').
const std::string& scratch();

// Plain file access for the harnesses (they may use the OS directly).
void put_file(const std::string& path, const std::string& bytes);
bool get_file(const std::string& path, std::string& bytes);
// Bare names in `dir`, sorted by bytes.
std::vector<std::string> entries(const std::string& dir);

// A fresh record as the control file reader's defaults leave it, logging
// nothing, with the download directory scratch()/dl/ and view commands set.
void base_config();

// Stands in for /bin/sh: instead of running the line it writes `output` to
// the capture VEK opened for the command.
class ScriptedInterpreter : public dos::Interpreter {
 public:
  dos::RunStatus run(const std::string& line, const std::string& cwd, int output_fd,
                     dos::Streams streams) override;
  std::string output;
  int runs = 0;
};

// Makes `shell` run every command VEK starts from now on.
void script_commands(dos::Interpreter& shell);

// ASCII case folding, independent of the code under test.
bool same_text(const std::string& a, const std::string& b);

}  // namespace vek::fuzz
