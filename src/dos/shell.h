// The command interpreter: /bin/sh -c LINE in VEK's current directory, stdin
// /dev/null, its own process group, a time limit and a file-size limit; a
// line that needs no shell starts its program directly, under the same. VEK
// appends file names as single quoted arguments and opens the capture of a
// command's output itself, in the run's private directory. The interpreter
// sits behind an interface (the Env's) so tests can script it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vek::dos {

enum class RunStatus {
  Ran,         // the interpreter ran (its exit status is not looked at)
  NotStarted,  // it could not be started
  Stopped,     // killed at the time limit; counts as not started
  Overrun,     // killed when its output passed the watch's bounds
};

// Bounds on what an outside program may write into the directory it unpacks
// into: past them, or when the file system's free space falls below the
// smaller of `min_free` and `min_free_percent` of its size, its process group
// is killed.
struct Watch {
  std::string dir;  // the directory watched, with everything below it
  // The same directory by a descriptor VEK opened (-1 for none): then it is
  // measured through it, and the program starts in it (fchdir), whatever
  // its path names by then.
  int dir_fd = -1;
  unsigned long long max_bytes = 1ULL << 30;
  long max_files = 1000;
  unsigned long long min_free = 64ULL << 20;
  int min_free_percent = 5;
};

// How a program that ran ended.
struct Ending {
  int code = 0;       // its exit status (sh gives 128+N for a child killed by signal N)
  int signal = 0;     // the signal that ended the interpreter itself, else 0
  std::string bound;  // for Overrun: which bound it passed
};

enum class Streams { Both, Stdout };

struct ShellCommand {
  std::string program;             // the operator's command string, as written
  std::vector<std::string> names;  // file names VEK appends, one argument each
  // The file that receives the program's standard output (and standard
  // error with Streams::Both); "" for none. See capture_path().
  std::string capture;
  Streams streams = Streams::Both;
  // The names are bare names in the current directory and reach the program
  // as written (a program may want the archive name relative to where it runs).
  bool names_as_given = false;
  const Watch* watch = nullptr;  // bounds on what the program writes, if any
  // A program that only lists (the view command): it writes no directory, so
  // the step's kept listings stay true after it, and it needs no temporary
  // directory of the run's (it gets VEK's $TMPDIR). Any other may write
  // anywhere, and the listings are read again after it.
  bool lists_only = false;
  // An open file that receives the output in place of `capture` (an
  // UnnamedCapture's); -1 for none.
  int capture_fd = -1;

  // program, then each name resolved to its spelling on disk and quoted:
  // the line that runs and is logged (the capture is no redirection of it).
  std::string line() const;
  // The same line as the words a shell would make of it, when the program
  // needs no shell: plain words only (no quotes, escapes, metacharacters,
  // wildcards or variables), no assignment, and a first word that is no
  // shell keyword or built-in command. Empty otherwise.
  std::vector<std::string> words() const;
  // An empty or blank program runs nothing.
  bool empty_program() const;
};

// The capture named `name` in the run's private directory ("" when that
// directory cannot be made).
std::string capture_path(const std::string& name);

// A capture with no name: a file made in $TMPDIR (or /tmp) without a
// directory entry, gone when it is closed, so that there is nothing to name,
// to take over or to leave behind however the run ends. fd() is -1 where
// that file system cannot make one.
class UnnamedCapture {
 public:
  UnnamedCapture();
  UnnamedCapture(const UnnamedCapture&) = delete;
  UnnamedCapture& operator=(const UnnamedCapture&) = delete;
  ~UnnamedCapture();
  int fd() const { return fd_; }
  // The path that reads it from the start (through /proc/self/fd).
  std::string path() const;

 private:
  int fd_ = -1;
};

// Runs the command's line and waits. The capture is created first, with
// O_CREAT|O_EXCL|O_NOFOLLOW (a stale one removed first); when it cannot be
// created the command is not started. An empty program runs nothing and
// leaves an empty capture file, as a program that printed nothing would.
// With `ending`, tells how a program that ran ended. `during` is VEK's own
// work that need not wait for the program: done while the program runs
// (once it has started), else before run returns.
RunStatus run(const ShellCommand& cmd, Ending* ending = nullptr,
              const std::function<void()>& during = {});

// True when `ending` is a failure for the program that the command string
// `program` starts: any exit status but 0, or a signal; unzip's status 1 is a
// warning after which its files are whole.
bool failed(const std::string& program, const Ending& ending);

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // Runs `line` with working directory `cwd` and waits for it. `output` is
  // the descriptor given to it as standard output (and standard error with
  // Streams::Both); -1 leaves VEK's own.
  virtual RunStatus run(const std::string& line, const std::string& cwd, int output,
                        Streams streams) = 0;
  // The same, keeping to `watch` (when not null) and telling how the program
  // ended. An interpreter that cannot do either runs the line plainly.
  virtual RunStatus run_watched(const std::string& line, const std::string& cwd, int output,
                                Streams streams, const Watch* watch, Ending& ending) {
    (void)watch;
    ending = Ending();
    return run(line, cwd, output, streams);
  }
  // The same for a line that needs no shell, given also as its `words`: the
  // real interpreter starts the program directly (PATH searched as look_up
  // searches it) and tells its ending as sh would have told it (127 when
  // it is not found, 126 when it cannot be run, 128+N when signal N ended
  // it). Others run the line.
  virtual RunStatus run_words(const std::vector<std::string>& words, const std::string& line,
                              const std::string& cwd, int output, Streams streams,
                              const Watch* watch, Ending& ending) {
    (void)words;
    return run_watched(line, cwd, output, streams, watch, ending);
  }
};
// /bin/sh -c LINE, the interpreter the real Env runs commands with.
Interpreter& sh_interpreter();

// While set, run() adds each command line it starts, with the directory it
// runs in, to `journal` (a dry run reports them); nullptr stops it.
void set_command_journal(std::vector<std::string>* journal);

// Seconds an outside program may run before its process group is killed.
int time_limit();

// The PATH outside programs get: VEK's own PATH (the system's default path
// when it has none), with the directory of VEK's executable added at its end
// unless it is on it already, so the helpers installed beside vek are found
// under cron and systemd while the sysop's own programs still come first.
std::string outside_path();

enum class Lookup { Found, NotFound, NotRunnable };
// How a direct start, run in the directory `cwd` with the PATH `path`, finds
// the command word `program`, as sh does: a word with a '/' as it is (from
// `cwd` when relative), else each PATH directory in turn, passing over what
// is missing or cannot be run. NotRunnable when only such entries were
// there (sh's 126), NotFound when none (127). `found` gets the file found.
Lookup look_up(const std::string& program, const std::string& path, const std::string& cwd,
               std::string* found = nullptr);

// True when sh runs `word` itself or reads it as part of its grammar (a
// built-in command or a keyword), as the first word of a command.
bool shell_word(const std::string& word);

// `s` quoted for sh as one word.
std::string sh_quote(const std::string& s);

}  // namespace vek::dos
