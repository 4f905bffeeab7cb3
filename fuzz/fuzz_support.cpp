// The scratch directory, the scripted interpreter and the checks shared by
// the fuzz targets.
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cfg/config.h"
#include "dos/env.h"
#include "dos/path.h"

namespace vek::fuzz {

namespace fs = std::filesystem;

namespace {

// Prepares the surroundings a fuzz target runs in and inspects what is left afterwards. fresh()
// makes a directory, keeps its path in the shared `current` and hands back a Scratch that deletes
// it. base_config() builds its paths from scratch(), so it aborts unless fresh() ran before it.
// script_commands() swaps in an environment whose interpreter prints fixed text.
std::string* current = nullptr;

std::string make_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string templ = base + "/vek-fuzz-XXXXXX";
  // mkdtemp overwrites the X's in place, so templ itself becomes the new directory's name.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return templ;
}

char fold(char c) {
  // Only a to z change ('a', 97, becomes 'A', 65); bytes above 127 compare as they are.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The real Env but for the interpreter, which the harness scripts.
class FuzzEnv : public dos::EnvWrapper {
 public:
  FuzzEnv() : EnvWrapper(&dos::real_env()) {}
  dos::Interpreter& interpreter() override { return *script; }
  dos::Interpreter* script = nullptr;
};

}  // namespace

void script_commands(dos::Interpreter& shell) {
  static FuzzEnv* env = new FuzzEnv;  // in use until the process ends
  // The pointer is not owned, so `shell` must outlive every command; the targets pass a static
  // one.
  env->script = &shell;
  dos::set_env(env);
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

const std::string& scratch() {
  require(current != nullptr, "scratch() used before fresh()");
  return *current;
}

Scratch fresh(const std::vector<std::string>& subdirs) {
  if (current == nullptr) current = new std::string;
  *current = make_scratch();
  std::error_code ec;
  for (const std::string& sub : subdirs) fs::create_directories(*current + "/" + sub, ec);
  dos::env().set_current_dir(*current);
  // Scratch holds no path: its destructor removes whatever `current` names then, so keep only one
  // alive at a time.
  return Scratch();
}

Scratch::~Scratch() {
  std::error_code ec;
  if (current != nullptr) fs::remove_all(*current, ec);
}

void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out), "harness could not write its input file");
}

bool get_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  // On failure `bytes` keeps its old content; an empty file succeeds and clears it.
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened yields no names instead of throwing.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void base_config() {
  reset_config();
  cinf->ctest = 1;
  cinf->maxdiffs = -1;
  cinf->maxlists = -1;
  cinf->listorder = "SORT";
  // The final slash matters: targets append bare file names directly.
  cinf->dlpath = scratch() + "/dl/";
  cinf->logfile = scratch() + "/VEK.LOG";
  cinf->logmode = "NONE";
  cinf->logstyle = "DBRIDGE";
  cinf->arcpref = "Z";
  cinf->cleanup = "NONE";
  cinf->zipv = "unzip -l";
  cinf->arcv = "arc v";
  cinf->lzhv = "lha l";
}

dos::RunStatus ScriptedInterpreter::run(const std::string&, const std::string&, int output_fd,
                                        dos::Streams) {
  ++runs;
  // The capture is the descriptor VEK opened for the program's output.
  std::string::size_type done = 0;
  // write may take only part: if 4 of 10 bytes go out, the next pass sends the other 6. A negative
  // descriptor skips the output, yet the run is counted.
  while (output_fd >= 0 && done < output.size()) {
    ssize_t n = ::write(output_fd, output.data() + done, output.size() - done);
    if (n <= 0) break;
    done += static_cast<std::string::size_type>(n);
  }
  return dos::RunStatus::Ran;
}

bool same_text(const std::string& a, const std::string& b) {
  // Equal sizes keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace vek::fuzz
