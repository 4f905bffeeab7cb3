// The command interpreter: /bin/sh -c LINE in VEK's current directory, stdin
// /dev/null, its own process group, a time limit and a file-size limit. VEK
// appends file names as single quoted arguments and opens the capture of a
// command's output itself, in the run's private directory. The interpreter
// sits behind an interface so tests can script it.
#pragma once

#include <string>
#include <vector>

namespace vek::dos {

enum class RunStatus {
  Ran,         // the interpreter ran (its exit status is not looked at)
  NotStarted,  // it could not be started
  Stopped,     // killed at the time limit; counts as not started
};

enum class Streams { Both, Stdout };

struct ShellCommand {
  std::string program;             // the operator's command string, as written
  std::vector<std::string> names;  // file names VEK appends, one argument each
  // The file that receives the program's standard output (and standard
  // error with Streams::Both); "" for none. See capture_path().
  std::string capture;
  Streams streams = Streams::Both;

  // program, then each name resolved to its spelling on disk and quoted:
  // the line that runs and is logged (the capture is no redirection of it).
  std::string line() const;
  // An empty or blank program runs nothing.
  bool empty_program() const;
};

// The capture named `name` in the run's private directory ("" when that
// directory cannot be made).
std::string capture_path(const std::string& name);

// Runs the command's line and waits. The capture is created first, with
// O_CREAT|O_EXCL|O_NOFOLLOW (a stale one removed first); when it cannot be
// created the command is not started. An empty program runs nothing and
// leaves an empty capture file, as a program that printed nothing would.
RunStatus run(const ShellCommand& cmd);

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // Runs `line` with working directory `cwd` and waits for it. `output` is
  // the descriptor given to it as standard output (and standard error with
  // Streams::Both); -1 leaves VEK's own.
  virtual RunStatus run(const std::string& line, const std::string& cwd, int output,
                        Streams streams) = 0;
};
// Replaces the real interpreter (tests); nullptr restores it.
void set_interpreter(Interpreter* interpreter);

// Seconds an outside program may run before its process group is killed.
int time_limit();
void set_time_limit_for_tests(int seconds);

// The PATH outside programs get: VEK's own PATH (the system's default path
// when it has none), with the directory of VEK's executable added at its end
// unless it is on it already, so the helpers installed beside vek are found
// under cron and systemd while the sysop's own programs still come first.
std::string outside_path();

// `s` quoted for sh as one word.
std::string sh_quote(const std::string& s);

}  // namespace vek::dos
