// Fuzzes the FILES.BBS entry removal of the purge (wipeoldest). Input: one
// byte choosing the list name, the archive's extension and the spelling of
// FILES.BBS on disk (or none), then the bytes of FILES.BBS. The oldest archive must go,
// a file that is no list file must stay, the kept lines must be exactly the
// old lines whose name field is not the archive's, unchanged and in order,
// and nothing may be left beside FILES.BBS.
#include <algorithm>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/file.h"
#include "fuzz_support.h"
#include "misc/text.h"
#include "purg/purg.h"

namespace {

using vek::fuzz::require;

const char* const kNames[] = {"NODELIST", "nl", "VeryLongListName"};
const char* const kExts[] = {"Z23", "a07", "123", "L45", "Z00", "100", "z9"};

std::vector<std::string> lines_of(const std::string& path) {
  std::string text;
  require(vek::dos::read_edited_text(path, text), "FILES.BBS unreadable");
  return vek::dos::split_lines(text);
}

// The line names `file` in its name field: the first columns (13, or the
// name's length when longer) equal the name padded with blanks, case aside.
bool names_file(const std::string& line, const std::string& file) {
  std::string::size_type width = file.size() > 13 ? file.size() : 13;
  std::string field = line.substr(0, width);
  field.resize(width, ' ');
  std::string wanted = file;
  wanted.resize(width, ' ');
  return vek::fuzz::same_text(field, wanted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh({"dl"});
  vek::fuzz::base_config();
  const unsigned settings = data[0];
  const std::string fspec = kNames[settings % 3];
  const std::string archive = fspec + "." + kExts[(settings / 3) % 7];
  const bool lower_file = (settings & 0x80) != 0;
  const bool present = (settings & 0x40) == 0;
  const std::string dl = vek::cinf->dlpath;

  vek::fuzz::put_file(dl + archive, "archive");
  vek::fuzz::put_file(dl + fspec + ".TXT", "not a list file");
  const std::string on_disk = lower_file ? "files.bbs" : "FILES.BBS";
  if (present)
    vek::fuzz::put_file(dl + on_disk,
                        std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::vector<std::string> old =
      present ? lines_of(dl + on_disk) : std::vector<std::string>();

  require(vek::wipeoldest(fspec, dl) == 1, "the archive was not wiped");

  // A missing FILES.BBS is reported, never created.
  std::vector<std::string> expected{fspec + ".TXT"};
  if (present) expected.push_back(on_disk);
  std::sort(expected.begin(), expected.end());
  require(vek::fuzz::entries(dl) == expected, "wrong files left in the download directory");
  if (!present) return 0;
  const std::vector<std::string> now = lines_of(dl + on_disk);
  std::size_t k = 0;
  for (const std::string& line : old) {
    if (names_file(line, archive)) continue;
    require(k < now.size() && now[k] == line, "a kept line changed, moved or went");
    ++k;
  }
  require(k == now.size(), "lines added to FILES.BBS");
  return 0;
}
