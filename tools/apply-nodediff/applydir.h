// The apply-nodediff program: finds the lists and diffs of one name pair in a
// directory, applies each diff to the list whose first line it copies, and
// writes each new list safely through the platform layer. Every action and
// every error is one line handed to `say` (errors and diffs left alone to
// `problems` when given); results are exit codes (0 or 1).
#pragma once

#include <functional>
#include <string>

namespace vek::nodediff {

enum class Verbosity { Normal, Quiet };  // Quiet: no progress lines

using Say = std::function<void(const std::string& line)>;

// Applies the diffs `diffname`.ddd in `dir` to the lists `listname`.nnn
// (three-digit extensions, names without regard to case), chaining through
// the lists it writes. 1 after an error, or when a diff is left alone and no
// list in `dir` is at least as new as it in the day order (the node is not
// current); else 0.
int apply_dir(const std::string& dir, const std::string& listname, const std::string& diffname,
              Verbosity verbosity, const Say& say, const Say& problems = nullptr);

// Verifies the CRC of the list `path`: 0 when it matches, else 1.
int check_file(const std::string& path, Verbosity verbosity, const Say& say,
               const Say& problems = nullptr);

// The command line: [--quiet] DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]...,
// --check FILE, --help, --version. Progress goes to standard output, errors
// and diffs left alone to standard error. 1 when any name pair fails.
int apply_nodediff_main(int argc, char** argv);

}  // namespace vek::nodediff
