// vek-lzh-pack ARCHIVE FILE: packs FILE under its bare name into the LZH
// archive ARCHIVE (relative to the current directory) with jlha. jlha stores
// whatever path it is given and leaves a .bak beside an archive it updates,
// so it runs in a private work directory beside ARCHIVE on a link (or copy)
// of FILE, and the finished archive is renamed into place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kProgram = "vek-lzh-pack";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return 1;
}

std::string errtext() {
  return std::strerror(errno);
}

std::string bare_name(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_part(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool copy_file(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

void remove_work_dir(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string path = dir + "/" + n;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        remove_work_dir(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Runs jlha with `args` in `cwd`, standard input /dev/null (it must never
// wait for a person). True when it exited with status 0.
bool run_jlha(const std::vector<std::string>& args, const std::string& cwd) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s: cannot run %s: %s\n", kProgram, argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An LZH archive begins with a header whose method id reads "-lh?-" or
// "-lz?-"; jlha leaves a one-byte file when it packed nothing.
bool looks_like_lzh(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[7];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  return n == 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
         head[6] == '-';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE FILE\n", kProgram);
    return 2;
  }
  std::string archive = argv[1];
  std::string file = argv[2];
  if (archive.empty() || file.empty()) return fail("empty argument");

  struct stat st;
  if (stat(file.c_str(), &st) != 0) return fail("cannot access " + file + ": " + errtext());
  if (!S_ISREG(st.st_mode)) return fail(file + " is not a regular file");

  if (archive[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fail("cannot read the current directory");
    archive = std::string(cwd) + "/" + archive;
  }
  if (file[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fail("cannot read the current directory");
    file = std::string(cwd) + "/" + file;
  }
  struct stat ast;
  bool archive_exists = stat(archive.c_str(), &ast) == 0;
  if (archive_exists && !S_ISREG(ast.st_mode)) return fail(archive + " is not a regular file");

  // The work directory lies beside the archive so that the rename stays on
  // one file system; its leading dot keeps it out of VEK's searches.
  std::string tmpl = dir_part(archive) + "/.vek-lzh-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return fail("cannot create a work directory: " + errtext());
  std::string work = buf.data();

  // The member lies alone in a directory of its own, so that no name it may
  // have meets the work archive; the archive's own path is not stored.
  std::string bare = bare_name(file);
  std::string members = work + "/m";
  std::string member = members + "/" + bare;
  std::string packed = work + "/out.lzh";
  int rc = 0;
  if (mkdir(members.c_str(), 0700) != 0) {
    rc = fail("cannot create a work directory: " + errtext());
  } else if (linkat(AT_FDCWD, file.c_str(), AT_FDCWD, member.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
             !copy_file(file, member)) {
    // A symbolic link is followed: its target's bytes are what is packed.
    rc = fail("cannot copy " + file + ": " + errtext());
  } else if (archive_exists && !copy_file(archive, packed)) {
    rc = fail("cannot copy " + archive + ": " + errtext());
  } else {
    // A name that begins with '-' would read as a switch; jlha drops the "./".
    std::string arg = bare[0] == '-' ? "./" + bare : bare;
    if (!run_jlha({"jlha", "a", "../out.lzh", arg}, members))
      rc = fail("jlha failed on " + file);
    else if (!looks_like_lzh(packed))
      rc = fail("jlha made no archive of " + file);
    else if (rename(packed.c_str(), archive.c_str()) != 0)
      rc = fail("cannot create " + archive + ": " + errtext());
  }
  remove_work_dir(work);
  return rc;
}
