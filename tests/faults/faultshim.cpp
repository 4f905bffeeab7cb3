// An LD_PRELOAD shim for the fault and kill suites. It watches the file
// descriptors a process opens and, as the environment says, fails one call
// on them with an errno, or kills the whole process group at the Nth
// file-changing call counted across every process of a run.
//
// Fault injection (all of the first three must be set):
//   VEK_FAULT_PATH   substring of the path the descriptor was opened with
//   VEK_FAULT_CALL   write | fsync | close  (write covers pwrite and writev,
//                    fsync covers fdatasync and syncfs, which is reported
//                    as "syncfs")
//   VEK_FAULT_ERRNO  ENOSPC | EIO
//   VEK_FAULT_NTH    which matching call fails (1 when unset)
//   VEK_FAULT_EXE    only in processes whose program has this base name
//   VEK_FAULT_REPORT a file that gets one line per matching call:
//                    "call N path" and "injected call N path"
//
// Kill points:
//   VEK_KILL_COUNTER a file holding the shared event count (created)
//   VEK_KILL_AT      the event that is not carried out: every process of the
//                    session is killed with SIGKILL just before it; 0 only
//                    counts.
// A file system that locks no directory:
//   VEK_FLOCK_DIRS=ENOLCK  flock on a directory fails with ENOLCK (files lock)
//
// Events are open with O_CREAT/O_TRUNC, write, pwrite, writev, fsync,
// fdatasync, syncfs, close, rename(at), linkat, unlink(at), mkdir and mkstemp, and, on
// streams that fopen or fdopen opened for writing, fopen, fwrite and fclose: the archivers write
// through stdio, whose own calls of open and write are not seen here. A
// stream's fwrite counts as a write and its fclose as a close.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_FDS 4096

enum call_kind { CALL_NONE, CALL_WRITE, CALL_FSYNC, CALL_CLOSE };

static int configured;
static int fault_active;
static const char* fault_path;
static call_kind fault_call = CALL_NONE;
static int fault_errno;
static long fault_nth = 1;
static long fault_seen;
static const char* fault_report;
static char watched[MAX_FDS];
static char stream_written[MAX_FDS];  // opened for writing by fopen
static char* watched_path[MAX_FDS];

static const char* kill_counter;
static long kill_at;
static volatile long* shared_count;

extern "C" {

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real_creat)(const char*, mode_t);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_mkdir)(const char*, mode_t);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_syncfs)(int);
static FILE* (*real_fopen)(const char*, const char*);
static FILE* (*real_fopen64)(const char*, const char*);
static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*);
static int (*real_fclose)(FILE*);
static int (*real_mkstemp)(char*);
static int (*real_mkstemp64)(char*);
static FILE* (*real_fdopen)(int, const char*);

#define RESOLVE(name) real_##name = reinterpret_cast<decltype(real_##name)>(dlsym(RTLD_NEXT, #name))

static const char* exe_base(void) {
  static char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  const char* slash = strrchr(buf, '/');
  return slash ? slash + 1 : buf;
}

static void configure(void) {
  if (configured) return;
  configured = 1;
  RESOLVE(write);
  RESOLVE(pwrite);
  RESOLVE(writev);
  RESOLVE(fsync);
  RESOLVE(fdatasync);
  RESOLVE(close);
  RESOLVE(open);
  RESOLVE(open64);
  RESOLVE(openat);
  RESOLVE(openat64);
  RESOLVE(creat);
  RESOLVE(rename);
  RESOLVE(renameat);
  RESOLVE(renameat2);
  RESOLVE(unlink);
  RESOLVE(unlinkat);
  RESOLVE(mkdir);
  RESOLVE(linkat);
  RESOLVE(syncfs);
  RESOLVE(fopen);
  RESOLVE(fopen64);
  RESOLVE(fwrite);
  RESOLVE(fclose);
  RESOLVE(mkstemp);
  RESOLVE(mkstemp64);
  RESOLVE(fdopen);

  const char* exe = getenv("VEK_FAULT_EXE");
  int exe_ok = exe == nullptr || *exe == '\0' || strcmp(exe, exe_base()) == 0;
  fault_path = getenv("VEK_FAULT_PATH");
  const char* call = getenv("VEK_FAULT_CALL");
  const char* err = getenv("VEK_FAULT_ERRNO");
  const char* nth = getenv("VEK_FAULT_NTH");
  fault_report = getenv("VEK_FAULT_REPORT");
  if (call != nullptr) {
    if (strcmp(call, "write") == 0) fault_call = CALL_WRITE;
    if (strcmp(call, "fsync") == 0) fault_call = CALL_FSYNC;
    if (strcmp(call, "close") == 0) fault_call = CALL_CLOSE;
  }
  if (err != nullptr) {
    if (strcmp(err, "ENOSPC") == 0) fault_errno = ENOSPC;
    if (strcmp(err, "EIO") == 0) fault_errno = EIO;
  }
  if (nth != nullptr && atol(nth) > 0) fault_nth = atol(nth);
  fault_active = exe_ok && fault_path != nullptr && *fault_path != '\0' &&
                 fault_call != CALL_NONE && fault_errno != 0;

  kill_counter = getenv("VEK_KILL_COUNTER");
  const char* at = getenv("VEK_KILL_AT");
  kill_at = at != nullptr ? atol(at) : 0;
}

static void report(const char* what, call_kind kind, long n, const char* path,
                   const char* name = nullptr) {
  if (fault_report == nullptr || *fault_report == '\0') return;
  static const char* names[] = {"none", "write", "fsync", "close"};
  char line[4400];
  int len = snprintf(line, sizeof line, "%s%s %ld %s\n", what, name ? name : names[kind], n, path);
  if (len <= 0) return;
  if (len >= static_cast<int>(sizeof line)) len = static_cast<int>(sizeof line) - 1;
  int fd = real_open(fault_report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  real_write(fd, line, static_cast<size_t>(len));
  real_close(fd);
}

// Kills every process of this run: the run is one session (the test starts
// it with setsid), and each outside program has a process group of its own.
static void kill_session(void) {
  pid_t sid = getsid(0);
  pid_t own = getpgrp();
  if (DIR* d = opendir("/proc")) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      char path[300];
      snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
      int fd = real_open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf - 1);
      real_close(fd);
      if (n <= 0) continue;
      buf[n] = '\0';
      // pid (comm) state ppid pgrp session ...
      const char* rest = strrchr(buf, ')');
      int ppid = 0, pgrp = 0, session = 0;
      char state = 0;
      if (rest == nullptr || sscanf(rest + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4)
        continue;
      if (session == sid && pgrp != own && pgrp > 0) kill(-pgrp, SIGKILL);
    }
    closedir(d);
  }
  kill(0, SIGKILL);
  raise(SIGKILL);
}

// One file-changing event; the chosen one never happens.
static void event(void) {
  configure();
  if (kill_counter == nullptr || *kill_counter == '\0') return;
  if (shared_count == nullptr) {
    int fd = real_open(kill_counter, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(long))) {
      if (ftruncate(fd, sizeof(long)) != 0) {
        real_close(fd);
        return;
      }
    }
    void* map = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    real_close(fd);
    if (map == MAP_FAILED) return;
    shared_count = static_cast<volatile long*>(map);
  }
  long n = __atomic_add_fetch(shared_count, 1, __ATOMIC_SEQ_CST);
  if (kill_at > 0 && n == kill_at) kill_session();
}

// Nonzero when this call on `fd` is the one to fail.
static int should_fail(int fd, call_kind kind, const char* name = nullptr) {
  configure();
  if (!fault_active || kind != fault_call || fd < 0 || fd >= MAX_FDS || !watched[fd]) return 0;
  ++fault_seen;
  const char* path = watched_path[fd] ? watched_path[fd] : "?";
  report("", kind, fault_seen, path, name);
  if (fault_seen != fault_nth) return 0;
  report("injected ", kind, fault_seen, path, name);
  return 1;
}

static void track(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FDS) return;
  free(watched_path[fd]);
  watched_path[fd] = nullptr;
  watched[fd] = fault_active && path != nullptr && strstr(path, fault_path) != nullptr;
  if (watched[fd]) watched_path[fd] = strdup(path);
}

static void untrack(int fd) {
  if (fd < 0 || fd >= MAX_FDS) return;
  watched[fd] = 0;
  free(watched_path[fd]);
  watched_path[fd] = nullptr;
}

static int changing(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0;
}

#define OPEN_BODY(call_expr)                     \
  configure();                                   \
  mode_t mode = 0;                               \
  if (flags & (O_CREAT | O_TMPFILE)) {           \
    va_list ap;                                  \
    va_start(ap, flags);                         \
    mode = static_cast<mode_t>(va_arg(ap, int)); \
    va_end(ap);                                  \
  }                                              \
  if (changing(flags)) event();                  \
  int fd = call_expr;                            \
  track(fd, path);                               \
  return fd

int open(const char* path, int flags, ...) {
  OPEN_BODY(real_open(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  OPEN_BODY(real_open64(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
  OPEN_BODY(real_openat(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
  OPEN_BODY(real_openat64(dirfd, path, flags, mode));
}

int creat(const char* path, mode_t mode) {
  configure();
  event();
  int fd = real_creat(path, mode);
  track(fd, path);
  return fd;
}

ssize_t write(int fd, const void* buf, size_t n) {
  event();
  if (should_fail(fd, CALL_WRITE)) {
    errno = fault_errno;
    return -1;
  }
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  event();
  if (should_fail(fd, CALL_WRITE)) {
    errno = fault_errno;
    return -1;
  }
  return real_pwrite(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
  event();
  if (should_fail(fd, CALL_WRITE)) {
    errno = fault_errno;
    return -1;
  }
  return real_writev(fd, iov, cnt);
}

int fsync(int fd) {
  event();
  if (should_fail(fd, CALL_FSYNC)) {
    errno = fault_errno;
    return -1;
  }
  return real_fsync(fd);
}

int fdatasync(int fd) {
  event();
  if (should_fail(fd, CALL_FSYNC)) {
    errno = fault_errno;
    return -1;
  }
  return real_fdatasync(fd);
}

// Linux releases the descriptor even when close reports an error.
int close(int fd) {
  event();
  int fail = should_fail(fd, CALL_CLOSE);
  untrack(fd);
  int r = real_close(fd);
  if (fail) {
    errno = fault_errno;
    return -1;
  }
  return r;
}

int rename(const char* from, const char* to) {
  event();
  return real_rename(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  event();
  return real_renameat(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  event();
  return real_renameat2(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
  event();
  return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  event();
  return real_unlinkat(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode) {
  event();
  return real_mkdir(path, mode);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
  event();
  return real_linkat(fromfd, from, tofd, to, flags);
}

int syncfs(int fd) {
  event();
  if (should_fail(fd, CALL_FSYNC, "syncfs")) {
    errno = fault_errno;
    return -1;
  }
  return real_syncfs(fd);
}

static int writing_mode(const char* mode) {
  return mode != nullptr && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

#define FOPEN_BODY(real)                                      \
  configure();                                                \
  int writes = writing_mode(mode);                            \
  if (writes) event();                                        \
  FILE* fp = real(path, mode);                                \
  if (fp != nullptr) {                                        \
    int fd = fileno(fp);                                      \
    track(fd, path);                                          \
    if (fd >= 0 && fd < MAX_FDS) stream_written[fd] = writes; \
  }                                                           \
  return fp

FILE* fopen(const char* path, const char* mode) {
  FOPEN_BODY(real_fopen);
}

FILE* fopen64(const char* path, const char* mode) {
  FOPEN_BODY(real_fopen64);
}

// zip makes its work archive with mkstemp and writes it through fdopen.
int mkstemp(char* tmpl) {
  configure();
  event();
  int fd = real_mkstemp(tmpl);
  track(fd, tmpl);
  return fd;
}

int mkstemp64(char* tmpl) {
  configure();
  event();
  int fd = real_mkstemp64(tmpl);
  track(fd, tmpl);
  return fd;
}

FILE* fdopen(int fd, const char* mode) {
  configure();
  FILE* fp = real_fdopen(fd, mode);
  if (fp != nullptr && fd >= 0 && fd < MAX_FDS) stream_written[fd] = writing_mode(mode);
  return fp;
}

static int stream_fd(FILE* fp) {
  int fd = fp != nullptr ? fileno(fp) : -1;
  return fd >= 0 && fd < MAX_FDS && stream_written[fd] ? fd : -1;
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* fp) {
  configure();
  int fd = stream_fd(fp);
  if (fd >= 0) event();
  if (should_fail(fd, CALL_WRITE)) {
    errno = fault_errno;
    return 0;
  }
  return real_fwrite(buf, size, n, fp);
}

int fclose(FILE* fp) {
  configure();
  int fd = stream_fd(fp);
  if (fd >= 0) event();
  int fail = should_fail(fd, CALL_CLOSE);
  if (fd >= 0) stream_written[fd] = 0;
  untrack(fp != nullptr ? fileno(fp) : -1);
  int r = real_fclose(fp);
  if (fail) {
    errno = fault_errno;
    return EOF;
  }
  return r;
}

int flock(int fd, int op) {
  static int (*real_flock)(int, int);
  if (real_flock == nullptr) real_flock = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  const char* dirs = getenv("VEK_FLOCK_DIRS");
  struct stat st;
  if (dirs != nullptr && strcmp(dirs, "ENOLCK") == 0 && fstat(fd, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    errno = ENOLCK;
    return -1;
  }
  return real_flock(fd, op);
}

}  // extern "C"
