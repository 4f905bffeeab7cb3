// The command interpreter: /bin/sh -c LINE in VEK's current directory, stdin
// /dev/null, its own process group, a time limit and a file-size limit. VEK
// appends file names as single quoted arguments and spells its redirections
// for sh. The interpreter sits behind an interface so tests can script it.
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
  std::string capture;             // output file ("" for none)
  Streams streams = Streams::Both;

  // program, then each name resolved to its spelling on disk and quoted.
  std::string line() const;
  // line() and the redirection into `capture` (" >'FILE' 2>&1" or " >'FILE'").
  std::string full_line() const;
  // An empty or blank program runs nothing.
  bool empty_program() const;
};

// Runs the command's full line and waits. An empty program runs nothing and
// leaves an empty capture file, as a program that printed nothing would.
RunStatus run(const ShellCommand& cmd);

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // Runs `line` with working directory `cwd` and waits for it.
  virtual RunStatus run(const std::string& line, const std::string& cwd) = 0;
};
// Replaces the real interpreter (tests); nullptr restores it.
void set_interpreter(Interpreter* interpreter);

// Seconds an outside program may run before its process group is killed.
int time_limit();
void set_time_limit_for_tests(int seconds);

// `s` quoted for sh as one word.
std::string sh_quote(const std::string& s);

}  // namespace vek::dos
