// vek-lzh-pack ARCHIVE FILE: packs FILE under its bare name into the LZH
// archive ARCHIVE (relative to the current directory) with jlha. jlha stores
// whatever path it is given and leaves a .bak beside an archive it updates,
// so it runs in a private work directory beside ARCHIVE on a link (or copy)
// of FILE, and the finished archive is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dos/file.h"
#include "dos/path.h"
#include "dos/shell.h"

namespace {

namespace fs = std::filesystem;

const char* const kProgram = "vek-lzh-pack";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return 1;
}

std::string errtext() {
  return std::strerror(errno);
}

// The platform layer's checked copy, into a new file `to`.
bool copy_file(const std::string& from, const std::string& to) {
  vek::dos::Transfer t;
  return t.open_source(from) && t.create_dest(to) && t.finish();
}

// A link to `from` under the name `to`, or a copy where it cannot be linked.
bool link_or_copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  return !ec || copy_file(from, to);
}

// Runs jlha with `args` in `cwd` through the platform's runner (standard
// input /dev/null, a time limit). True when it exited with status 0.
bool run_jlha(const std::string& args, const std::string& name, const std::string& cwd) {
  if (!vek::dos::change_dir(cwd)) return false;
  vek::dos::ShellCommand cmd{"jlha " + args, {name}, "", vek::dos::Streams::Both};
  cmd.names_as_given = true;
  vek::dos::Ending ending;
  return vek::dos::run(cmd, &ending) == vek::dos::RunStatus::Ran &&
         !vek::dos::failed("jlha", ending);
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

  std::error_code ec;
  archive = fs::absolute(archive, ec).string();
  // A symbolic link is followed: its target's bytes are what is packed.
  if (!ec) file = fs::canonical(file, ec).string();
  if (ec) return fail("cannot read the current directory: " + ec.message());
  struct stat ast;
  bool archive_exists = stat(archive.c_str(), &ast) == 0;
  if (archive_exists && !S_ISREG(ast.st_mode)) return fail(archive + " is not a regular file");

  // The work directory lies beside the archive so that the rename stays on
  // one file system; its leading dot keeps it out of VEK's searches.
  std::string tmpl = fs::path(archive).parent_path().string() + "/.vek-lzh-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return fail("cannot create a work directory: " + errtext());
  std::string work = buf.data();

  // The member lies alone in a directory of its own, so that no name it may
  // have meets the work archive; the archive's own path is not stored.
  std::string bare = fs::path(argv[2]).filename().string();
  std::string members = work + "/m";
  std::string member = members + "/" + bare;
  std::string packed = work + "/out.lzh";
  int rc = 0;
  if (mkdir(members.c_str(), 0700) != 0) {
    rc = fail("cannot create a work directory: " + errtext());
  } else if (!link_or_copy(file, member)) {
    rc = fail("cannot copy " + file + ": " + vek::dos::error_text());
  } else if (archive_exists && !copy_file(archive, packed)) {
    rc = fail("cannot copy " + archive + ": " + vek::dos::error_text());
  } else {
    // A name that begins with '-' goes as "./NAME" (jlha drops the "./").
    if (!run_jlha("a ../out.lzh", bare, members))
      rc = fail("jlha failed on " + file);
    else if (!looks_like_lzh(packed))
      rc = fail("jlha made no archive of " + file);
    else if (rename(packed.c_str(), archive.c_str()) != 0)
      rc = fail("cannot create " + archive + ": " + errtext());
  }
  vek::dos::remove_tree(work);
  return rc;
}
