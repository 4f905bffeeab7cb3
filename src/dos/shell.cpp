#include "dos/shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "dos/env.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/rundir.h"

namespace vek::dos {

namespace {

constexpr rlim_t kFileSizeLimit = rlim_t{1} << 30;

// DOS-era archivers refuse long arguments (Debian's arc takes about 80
// characters), so a long path is given relative to the program's directory
// when that is shorter.
constexpr std::string::size_type kLongArgument = 79;

// A name as the program must receive it: its spelling on disk when such a
// file exists, '/' for separators, and never mistakable for a switch.
std::string spelled(const std::string& name) {
  std::string host = host_path(name);
  struct stat st;
  if (!host.empty() && lstat(host.c_str(), &st) == 0) {
    if (host.size() <= kLongArgument) return host;
    std::string rel = std::filesystem::path(host).lexically_relative(current_dir()).string();
    if (rel.size() >= host.size()) return host;
    return rel[0] == '-' ? "./" + rel : rel;
  }
  std::string out = name;
  for (char& c : out)
    if (c == '\\') c = '/';
  if (!out.empty() && out[0] == '-') out = "./" + out;
  return out;
}

// A name appended to a command as the program receives it.
std::string argument(const ShellCommand& cmd, const std::string& name) {
  if (!cmd.names_as_given) return spelled(name);
  return !name.empty() && name[0] == '-' ? "./" + name : name;
}

// The directory of VEK's own executable, "" when it cannot be told or could
// not stand in a PATH.
const std::string& own_dir() {
  // The program a process runs stays the same: looked up once.
  static const std::string dir = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::string();
    std::string exe(buf, static_cast<std::size_t>(n));
    std::string::size_type slash = exe.rfind('/');
    if (exe[0] != '/' || slash == std::string::npos) return std::string();
    std::string found = slash == 0 ? "/" : exe.substr(0, slash);
    if (found.find(':') != std::string::npos) return std::string();
    return found;
  }();
  return dir;
}

// Adds up what lies below the directory `fd` (closed here), never following a
// symbolic link; stops counting once past `max_files` or `max_depth` levels.
void measure(int fd, unsigned long long& bytes, long& files, long max_files, int depth) {
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (++files > max_files || depth <= 0) break;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bytes += static_cast<unsigned long long>(st.st_size);
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) measure(sub, bytes, files, max_files, depth - 1);
      if (files > max_files) break;
    }
  }
  closedir(d);
}

// Which bound of `watch` the watched directory has passed; "" for none.
std::string passed_bound(const Watch& watch) {
  constexpr int kMaxDepth = 64;
  unsigned long long bytes = 0;
  long files = 0;
  int fd = watch.dir_fd >= 0
               ? ::openat(watch.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : ::open(watch.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) measure(fd, bytes, files, watch.max_files, kMaxDepth);
  if (files > watch.max_files) return "more than " + std::to_string(watch.max_files) + " files";
  if (bytes > watch.max_bytes) return "more than " + std::to_string(watch.max_bytes) + " bytes";
  struct statvfs fs;
  if ((watch.dir_fd >= 0 ? fstatvfs(watch.dir_fd, &fs) : statvfs(watch.dir.c_str(), &fs)) == 0) {
    unsigned long long size = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
    unsigned long long avail = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    unsigned long long floor = std::min(watch.min_free, size / 100 * watch.min_free_percent);
    if (avail < floor) return "free space below " + std::to_string(floor) + " bytes";
  }
  return "";
}

// The names a direct start tries for the command word `program`, in order: the
// word itself when it holds a '/', else each PATH directory's entry of that
// name (an empty directory is the current one).
std::vector<std::string> search_places(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return {program};
  std::vector<std::string> places;
  std::string::size_type from = 0;
  while (true) {
    std::string::size_type colon = path.find(':', from);
    std::string dir =
        path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    places.push_back(dir.empty() ? program : dir + "/" + program);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return places;
}

// Kills every child of this process (the subreaper's: what a program left
// running comes to it), with the groups they lead, until none is left.
void end_children() {
  const std::string list = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  for (int round = 0; round < 64; ++round) {
    std::vector<pid_t> children;
    int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::string text;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      for (std::size_t at = 0; at < text.size();) {
        char* end = nullptr;
        long pid = std::strtol(text.c_str() + at, &end, 10);
        if (end == text.c_str() + at) break;
        if (pid > 0) children.push_back(static_cast<pid_t>(pid));
        at = static_cast<std::size_t>(end - text.c_str());
      }
    }
    for (pid_t child : children) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
    }
    for (pid_t child : children) waitpid(child, nullptr, 0);
    // Whatever else ended meanwhile; what it left comes to this process
    // and is listed in the next round.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (children.empty()) return;
  }
}

// Ends this process as `status` (a wait status) tells: with the exit status,
// or by the same signal (without a core).
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The keeper, in the forked child that leads the outside program's process
// group: it starts the program (`launch`, which never returns, runs in a
// vfork child: the keeper has made the program's streams, directory, limits
// and environment its own beforehand, so starting it copies no memory) and
// stays between it and VEK. However VEK ends, even by SIGKILL, the kernel
// tells the keeper (PR_SET_PDEATHSIG), which kills the whole group and all
// the program left running elsewhere (it is their subreaper); when the
// program ends, so does what it left, and the keeper ends as the program
// did. `report` takes the errno when the program cannot be started.
template <typename Launch>
[[noreturn]] void keep_with_run(pid_t run, int report, const Launch& launch) {
  sigset_t waited, old;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, SIGTERM);
  sigprocmask(SIG_BLOCK, &waited, &old);
  signal(SIGCHLD, SIG_DFL);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != run) _exit(127);  // VEK is gone already
  pid_t program = vfork();
  if (program == 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    launch();
  }
  if (program < 0) {
    int err = errno;
    ssize_t ignored = ::write(report, &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  ::close(report);
  int status = 0;
  for (;;) {
    siginfo_t info;
    int sig = sigwaitinfo(&waited, &info);
    if (sig == SIGTERM) {
      end_children();
      kill(0, SIGKILL);
      _exit(128 + SIGKILL);
    }
    if (sig != SIGCHLD) continue;
    bool ended = false;
    int st;
    pid_t r;
    while ((r = waitpid(-1, &st, WNOHANG)) > 0) {
      if (r == program) {
        status = st;
        ended = true;
      }
    }
    if (ended) break;
  }
  end_children();
  end_as(status);
}

// In a child before its program starts (a vfork child: system calls only):
// standard input /dev/null, the output given, the directory it runs in, the
// file-size limit and the signals a program expects. 0, or the errno of a
// directory it cannot run in.
int set_up_child(int output, Streams streams, const Watch* watch, const std::string& cwd) {
  int err = 0;
  // The capture must survive the redirection of the standard streams.
  if (output >= 0 && output < 3) output = fcntl(output, F_DUPFD, 3);
  if ((watch != nullptr && watch->dir_fd >= 0 ? fchdir(watch->dir_fd) : chdir(cwd.c_str())) != 0)
    err = errno;
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, 0);
    if (null != 0) ::close(null);
  }
  if (output >= 0) {
    dup2(output, 1);
    if (streams == Streams::Both) dup2(output, 2);
  }
  struct rlimit fsize = {kFileSizeLimit, kFileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &fsize);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGIO, SIG_DFL);
  // Past the file-size limit the program ends, not its write alone.
  signal(SIGXFSZ, SIG_DFL);
  return err;
}

// Whether the program now started gets a temporary directory of the run's
// as $TMPDIR (one that only lists keeps VEK's).
bool private_temp = true;
// VEK's work to do while the program now started runs; null once done.
const std::function<void()>* pending_work = nullptr;

void do_pending_work() {
  const std::function<void()>* work = pending_work;
  pending_work = nullptr;
  if (work != nullptr && *work) (*work)();
}

class RealInterpreter : public Interpreter {
 public:
  RunStatus run(const std::string& line, const std::string& cwd, int output,
                Streams streams) override {
    Ending ending;
    return run_watched(line, cwd, output, streams, nullptr, ending);
  }

  RunStatus run_watched(const std::string& line, const std::string& cwd, int output,
                        Streams streams, const Watch* watch, Ending& ending) override {
    return start(nullptr, line, cwd, output, streams, watch, ending);
  }

  RunStatus run_words(const std::vector<std::string>& words, const std::string& line,
                      const std::string& cwd, int output, Streams streams, const Watch* watch,
                      Ending& ending) override {
    if (words.empty()) return run_watched(line, cwd, output, streams, watch, ending);
    RunStatus status = start(&words, line, cwd, output, streams, watch, ending);
    // As sh would have told it: a program ended by signal N is its 128+N.
    if (ending.signal != 0) {
      ending.code = 128 + ending.signal;
      ending.signal = 0;
    }
    return status;
  }

 private:
  // Starts `words` directly when given, else `line` through /bin/sh -c, and
  // waits for it.
  static RunStatus start(const std::vector<std::string>* words, const std::string& line,
                         const std::string& cwd, int output, Streams streams, const Watch* watch,
                         Ending& ending) {
    ending = Ending();
    const std::string path = outside_path();
    const std::string temp = private_temp ? outside_temp_dir() : std::string();
    // Made before the fork: the child only calls what is safe there.
    std::vector<char*> argv;
    std::vector<char*> sh_argv;
    std::vector<std::string> places;
    if (words != nullptr) {
      for (const std::string& word : *words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      places = search_places(words->front(), path);
      // A place that is not there is passed over by the start too: looked
      // at here, where it costs no failed exec.
      std::erase_if(places, [](const std::string& place) {
        struct stat st;
        return place[0] == '/' && ::stat(place.c_str(), &st) != 0 &&
               (errno == ENOENT || errno == ENOTDIR);
      });
      sh_argv.push_back(const_cast<char*>("sh"));
      sh_argv.push_back(nullptr);  // the script, set where it is tried
      sh_argv.insert(sh_argv.end(), argv.begin() + 1, argv.end());
    }
    // The environment it gets: VEK's, with the PATH it searched (and the
    // run's temporary directory, and for a direct start PWD as sh gives it).
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const auto is = [&](std::string_view name) {
        return entry.substr(0, name.size() + 1) == std::string(name) + "=";
      };
      if (is("PATH") || (!temp.empty() && is("TMPDIR")) || (words != nullptr && is("PWD")))
        continue;
      envp.push_back(*e);
    }
    env_text.push_back("PATH=" + path);
    if (!temp.empty()) env_text.push_back("TMPDIR=" + temp);
    if (words != nullptr) env_text.push_back("PWD=" + cwd);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return RunStatus::NotStarted;
    const pid_t self = getpid();
    // Once the child is set up: system calls only (in a vfork child).
    const auto exec_program = [&]() {
      if (words != nullptr) {
        // Each place in turn, as dash tries them: one that is missing,
        // unrunnable, a link loop or a file being written is passed over.
        int why = 0;
        for (const std::string& place : places) {
          execve(place.c_str(), argv.data(), envp.data());
          int e = errno;
          if (e == ENOEXEC) {
            // A script without a #! line is sh's to run.
            sh_argv[1] = const_cast<char*>(place.c_str());
            execve("/bin/sh", sh_argv.data(), envp.data());
            e = errno;
          }
          if (e != ENOENT && e != ENOTDIR) why = e;
        }
        // Not found or not runnable: the program ran and failed, told in
        // sh's words, so that the log reads as it did under sh.
        const bool missing = why == 0;
        const char* reason = missing ? "not found" : std::strerror(why);
        for (const char* piece :
             {"sh: 1: ", static_cast<const char*>(argv[0]), ": ", reason, "\n"}) {
          ssize_t ignored = ::write(2, piece, std::strlen(piece));
          (void)ignored;
        }
        _exit(missing ? 127 : 126);
      }
      const char* sh_line[] = {"sh", "-c", line.c_str(), nullptr};
      execve("/bin/sh", const_cast<char* const*>(sh_line), envp.data());
      int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    };
    // A program that only lists, started without a shell, is VEK's own
    // child: it starts by vfork, leads its own process group, and dies with
    // VEK (the kernel's parent-death signal). Any other has a keeper.
    const auto child = [&](bool direct) {
      setpgid(0, 0);
      if (direct) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self) _exit(127);  // VEK is gone already
      }
      // What the program inherits; the keeper's own first, where it has one.
      int err = set_up_child(output, streams, watch, cwd);
      if (err != 0) {
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
      }
      if (direct) exec_program();
      keep_with_run(self, report[1], exec_program);
    };
    pid_t pid;
    if (words != nullptr && !private_temp) {
      pid = vfork();
      if (pid == 0) {
        child(true);
        _exit(127);  // never reached: the child ends in its program or _exit
      }
    } else {
      pid = fork();
      if (pid == 0) {
        child(false);
        _exit(127);
      }
    }
    if (pid < 0) {
      ::close(report[0]);
      ::close(report[1]);
      return RunStatus::NotStarted;
    }
    setpgid(pid, pid);
    ::close(report[1]);
    int child_err = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &child_err, sizeof child_err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    bool started = got == 0;
    if (started) do_pending_work();

    RunStatus waited = wait_with_limit(pid, watch, ending);
    if (waited != RunStatus::Ran) return waited;
    return started ? RunStatus::Ran : RunStatus::NotStarted;
  }

  // Waits for `pid`; past the time limit, or past the bounds of `watch`,
  // kills its process group. Ran when it ended by itself, with `ending`
  // telling how.
  static RunStatus wait_with_limit(pid_t pid, const Watch* watch, Ending& ending) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit());
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    auto pause = std::chrono::milliseconds(1);
    // A watched program is looked at often: a fast unpacker writes a
    // gigabyte in a second.
    const long long longest = watch != nullptr ? 10 : 1000;
    RunStatus result = RunStatus::Stopped;
    for (;;) {
      int status = 0;
      // The keeper is looked at without reaping it: while its pid is held,
      // whatever of its group is still running can be killed without
      // reaching a stranger's process of a reused pid.
      siginfo_t info;
      info.si_pid = 0;
      pid_t r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && info.si_pid == pid) {
        kill(-pid, SIGKILL);
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
      } else if (r == 0) {
        r = -2;  // still running
      }
      if (r == pid || (r == -1 && errno != EINTR)) {
        if (pidfd >= 0) ::close(pidfd);
        if (r == pid && WIFEXITED(status)) ending.code = WEXITSTATUS(status);
        if (r == pid && WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
        // A fast program may pass a bound between two looks: what it left
        // is judged once more.
        if (watch != nullptr) {
          ending.bound = passed_bound(*watch);
          if (!ending.bound.empty()) return RunStatus::Overrun;
        }
        return RunStatus::Ran;
      }
      if (watch != nullptr) {
        ending.bound = passed_bound(*watch);
        if (!ending.bound.empty()) {
          result = RunStatus::Overrun;
          break;
        }
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, longest)));
      } else {
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(longest < 50 ? longest : 50));
      }
    }
    // The keeper ends the group and what the program left elsewhere; the
    // group is killed all the same when it does not end soon.
    kill(pid, SIGTERM);
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, 2000);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
  }
};

std::vector<std::string>* command_journal = nullptr;

}  // namespace

std::string outside_path() {
  const char* env = std::getenv("PATH");
  std::string path;
  if (env != nullptr && *env != '\0') {
    path = env;
  } else {
    // An empty PATH would name the current directory; take the system's.
    char buf[256];
    std::size_t n = confstr(_CS_PATH, buf, sizeof buf);
    path = n > 0 && n <= sizeof buf ? buf : "/bin:/usr/bin";
  }
  const std::string& dir = own_dir();
  if (dir.empty()) return path;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type colon = path.find(':', start);
    std::string entry = path.substr(start, colon == std::string::npos ? colon : colon - start);
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    if (entry == dir) return path;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return path + ":" + dir;
}

Lookup look_up(const std::string& program, const std::string& path, const std::string& cwd,
               std::string* found) {
  Lookup result = Lookup::NotFound;
  for (const std::string& place : search_places(program, path)) {
    std::string full = place[0] == '/' ? place : cwd + "/" + place;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) {
      // A link loop or a name too long is passed over as the start does.
      if (errno != ENOENT && errno != ENOTDIR) result = Lookup::NotRunnable;
      continue;
    }
    if (S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) {
      if (found != nullptr) *found = full;
      return Lookup::Found;
    }
    result = Lookup::NotRunnable;
  }
  return result;
}

std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool ShellCommand::empty_program() const {
  return program.find_first_not_of(" \t") == std::string::npos;
}

std::string ShellCommand::line() const {
  std::string out = program;
  for (const std::string& name : names) out += " " + sh_quote(argument(*this, name));
  return out;
}

bool shell_word(const std::string& word) {
  // Words sh runs itself, or reads as part of its grammar.
  static const char* const own[] = {
      ".",        ":",      "alias",   "bg",    "break", "case",   "cd",   "chdir",   "command",
      "continue", "do",     "done",    "echo",  "elif",  "else",   "esac", "eval",    "exec",
      "exit",     "export", "false",   "fc",    "fg",    "fi",     "for",  "getopts", "hash",
      "if",       "in",     "jobs",    "kill",  "local", "printf", "pwd",  "read",    "readonly",
      "return",   "set",    "shift",   "test",  "then",  "times",  "trap", "true",    "type",
      "ulimit",   "umask",  "unalias", "unset", "until", "wait",   "while"};
  for (const char* o : own)
    if (word == o) return true;
  return false;
}

std::vector<std::string> ShellCommand::words() const {
  // Bytes a shell takes as they are in an unquoted word.
  auto plain = [](unsigned char c) {
    return std::isalnum(c) || c >= 0x80 || std::strchr("-_./,:+@%=^", c) != nullptr;
  };
  std::vector<std::string> out;
  std::string::size_type i = 0;
  while (i < program.size()) {
    if (program[i] == ' ' || program[i] == '\t') {
      ++i;
      continue;
    }
    std::string::size_type end = program.find_first_of(" \t", i);
    if (end == std::string::npos) end = program.size();
    std::string word = program.substr(i, end - i);
    for (char c : word)
      if (!plain(static_cast<unsigned char>(c))) return {};
    out.push_back(word);
    i = end;
  }
  if (out.empty() || out[0].find('=') != std::string::npos) return {};
  if (shell_word(out[0])) return {};
  for (const std::string& name : names) out.push_back(argument(*this, name));
  return out;
}

std::string capture_path(const std::string& name) {
  return run_file(name);
}

UnnamedCapture::UnnamedCapture() {
  fd_ = ::open(scratch_base().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

UnnamedCapture::~UnnamedCapture() {
  if (fd_ >= 0) ::close(fd_);
}

std::string UnnamedCapture::path() const {
  return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

RunStatus run(const ShellCommand& cmd, Ending* ending, const std::function<void()>& during) {
  Ending unused;
  Ending& out = ending != nullptr ? *ending : unused;
  out = Ending();
  int output = cmd.capture_fd;
  if (output < 0 && !cmd.capture.empty()) {
    output = create_exclusive(cmd.capture);
    if (output < 0) {
      if (during) during();
      return RunStatus::NotStarted;
    }
  }
  RunStatus status = RunStatus::Ran;
  if (!cmd.empty_program()) {
    const std::string line = cmd.line();
    if (command_journal != nullptr)
      command_journal->push_back(line + "  (in " + current_dir() + ")");
    // For this program only, however its start ends.
    struct ForThisProgram {
      explicit ForThisProgram(bool lists_only) { private_temp = !lists_only; }
      ~ForThisProgram() { private_temp = true; }
    } for_this_program(cmd.lists_only);
    pending_work = &during;
    status = env().interpreter().run_words(cmd.words(), line, current_dir(), output, cmd.streams,
                                           cmd.watch, out);
    if (!cmd.lists_only) forget_listings();
  }
  pending_work = &during;
  do_pending_work();
  if (output >= 0 && output != cmd.capture_fd) ::close(output);
  return status;
}

bool failed(const std::string& program, const Ending& ending) {
  if (ending.signal != 0) return true;
  // The program's own name: the first word of the command string.
  std::string::size_type start = program.find_first_not_of(" \t");
  std::string word;
  if (start != std::string::npos)
    word = program.substr(start, program.find_first_of(" \t", start) - start);
  std::string::size_type slash = word.rfind('/');
  if (slash != std::string::npos) word = word.substr(slash + 1);
  if (word == "unzip") return ending.code > 1;
  return ending.code != 0;
}

Interpreter& sh_interpreter() {
  // Never destroyed: a run's clean-up at exit may still start a program.
  static RealInterpreter* real = new RealInterpreter;
  return *real;
}

void set_command_journal(std::vector<std::string>* journal) {
  command_journal = journal;
}

int time_limit() {
  return env().time_limit();
}

}  // namespace vek::dos
