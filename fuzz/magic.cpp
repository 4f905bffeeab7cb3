// Fuzzes the magic list rewrite. Input: one byte of settings (which names
// have an archive, whether the magic list exists), a line of up to six names
// (list and diff name of up to three groups), then the magic list's bytes.
// Every line that belongs to no name must stay unchanged in its place, every
// line that belongs to a name must point at that name's newest archive, lines
// may only be added at the end for names without one, and the work file must
// be gone.
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/file.h"
#include "fuzz_support.h"
#include "mag/mag.h"
#include "misc/text.h"

namespace {

using vek::fuzz::require;

// Names as a sysop writes them: letters, digits, '_' and '-', 1 to 12 long,
// no two equal but for case.
std::vector<std::string> names_from(const std::string& line) {
  std::vector<std::string> names;
  std::string word;
  auto flush = [&] {
    if (word.empty() || names.size() >= 6) return;
    for (const std::string& n : names)
      if (vek::fuzz::same_text(n, word)) {
        word.clear();
        return;
      }
    names.push_back(word);
    word.clear();
  };
  for (char c : line) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (ok && word.size() < 12)
      word += c;
    else if (!ok)
      flush();
  }
  flush();
  if (names.size() < 2) names = {"NODELIST", "NODEDIFF"};
  if (names.size() % 2 != 0) names.pop_back();
  return names;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::string text;
  require(vek::dos::read_edited_text(path, text), "magic list unreadable");
  return vek::dos::split_lines(text);
}

// The name a line belongs to: the longest list or diff name that begins it,
// among equal lengths the earliest group's, the list name first; -1 for none.
int owner(const std::string& line, const std::vector<std::string>& names) {
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (line.size() >= names[i].size() &&
        vek::fuzz::same_text(line.substr(0, names[i].size()), names[i]) &&
        (found < 0 || names[i].size() > names[static_cast<std::size_t>(found)].size()))
      found = static_cast<int>(i);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh({"dl", "mag"});
  vek::fuzz::base_config();
  const unsigned settings = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string::size_type nl = rest.find('\n');
  const std::vector<std::string> names = names_from(rest.substr(0, nl));
  rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
  const bool present = (settings & 0x80) == 0;

  const std::string dl = vek::cinf->dlpath;
  std::vector<std::string> archives(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((settings & (1u << i)) == 0) continue;
    archives[i] = names[i] + ".Z23";
    vek::fuzz::put_file(dl + archives[i], "archive");
  }
  for (std::size_t i = 0; i < names.size(); i += 2) {
    vek::add_listname(names[i]);
    vek::add_diffname(names[i + 1]);
    vek::add_ldesc("list");
    vek::add_ddesc("diff");
  }
  static vek::fuzz::ScriptedInterpreter shell;
  shell.output = "";
  vek::fuzz::script_commands(shell);

  const std::string magdir = vek::fuzz::scratch() + "/mag/";
  vek::cinf->magiclist = magdir + "MAGIC.LST";
  if (present) vek::fuzz::put_file(vek::cinf->magiclist, rest);
  const std::vector<std::string> old =
      present ? lines_of(vek::cinf->magiclist) : std::vector<std::string>{""};

  vek::update_magiclist();

  require(vek::fuzz::entries(magdir) == std::vector<std::string>{"MAGIC.LST"},
          "work file left beside the magic list");
  const std::vector<std::string> now = lines_of(vek::cinf->magiclist);
  require(now.size() >= old.size() && now.size() <= old.size() + names.size(),
          "magic list lost lines or grew too much");
  std::vector<bool> has_line(names.size(), false);
  for (std::size_t i = 0; i < old.size(); ++i) {
    int who = owner(old[i], names);
    if (who < 0) {
      require(now[i] == old[i], "a line of no name changed");
      continue;
    }
    has_line[static_cast<std::size_t>(who)] = true;
    require(now[i] == names[who] + " " + dl + archives[who], "a name's line is not its archive");
  }
  std::size_t next = old.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (has_line[i] || archives[i].empty()) continue;
    require(next < now.size() && now[next] == names[i] + " " + dl + archives[i],
            "a name without a line did not get one at the end");
    ++next;
  }
  require(next == now.size(), "unexpected lines at the end of the magic list");
  return 0;
}
