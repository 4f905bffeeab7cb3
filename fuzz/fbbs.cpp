// Fuzzes the FILES.BBS insertion (update_list) and renaming
// (modify_fbbs_entry). Input: one byte of settings, the file's name and a
// second name each ended by a line feed, then the bytes of FILES.BBS. Every
// old line must come through unchanged and in order, with exactly one entry
// line added where the order puts it, or the renamed lines changed in their
// name field alone; nothing may be left beside FILES.BBS.
#include "fbbs/fbbs.h"

#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/file.h"
#include "dos/shell.h"
#include "fuzz_support.h"
#include "misc/text.h"

namespace {

using vek::fuzz::require;

const char* const kOrders[] = {"TOP", "SORT", "BOTTOM", "sort"};

// A name as a directory search could return it: no separators, no control
// characters, at most 40 bytes.
std::string bare_name(const std::string& raw, const char* fallback) {
  std::string name;
  for (char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') continue;
    if (name.size() < 40) name += c;
  }
  return name.empty() ? fallback : name;
}

std::string take_line(std::string& rest) {
  std::string::size_type nl = rest.find('\n');
  std::string line = rest.substr(0, nl);
  rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
  return line;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::string text;
  require(vek::dos::read_edited_text(path, text), "FILES.BBS unreadable");
  return vek::dos::split_lines(text);
}

std::string pad13(const std::string& name) {
  return name.size() >= 13 ? name : name + std::string(13 - name.size(), ' ');
}

// a-z as A-Z, then unsigned bytes; the shorter is smaller when it begins the other.
int key_compare(const std::string& a, const std::string& b) {
  std::string::size_type n = a.size() < b.size() ? a.size() : b.size();
  for (std::string::size_type i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// `now` is `old` with the entry line for `name` added once, where `order` says.
void check_added(const std::vector<std::string>& old, const std::vector<std::string>& now,
                 const std::string& name, const std::string& order) {
  std::string desc;
  vek::getdesc(name, desc);
  const std::string added = pad13(name) + desc;
  require(now.size() == old.size() + 1, "not exactly one line added");
  std::size_t p = 0;
  while (p < old.size() && now[p] == old[p]) ++p;
  require(now[p] == added, "the added line is not the entry line");
  for (std::size_t i = p; i < old.size(); ++i)
    require(now[i + 1] == old[i], "an old line changed or moved");
  if (order == "TOP") require(p == 0 || now[0] == added, "TOP entry not first");
  if (order == "BOTTOM") require(p == old.size() || now.back() == added, "BOTTOM entry not last");
  if (order == "SORT") {
    // No entry line before the insertion point sorts after the new entry.
    for (std::size_t i = 0; i < p; ++i) {
      if (old[i].empty() || !letter(old[i][0])) continue;
      require(key_compare(pad13(name), (old[i] + "\n").substr(0, 13)) >= 0,
              "SORT entry placed after a line that sorts after it");
    }
  }
}

// The index of the first line that is an entry of `name` (its name field, 13
// columns or the name's width, is the name, case aside); -1 when none.
long first_entry(const std::vector<std::string>& lines, const std::string& name) {
  std::string::size_type width = name.size() > 13 ? name.size() : 13;
  std::string wanted = name;
  wanted.resize(width, ' ');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string field = lines[i].substr(0, width);
    field.resize(width, ' ');
    if (vek::fuzz::same_text(field, wanted)) return static_cast<long>(i);
  }
  return -1;
}

// A file with an entry keeps it: `now` is `old` with that first entry's
// description replaced, its name field as it was.
void check_replaced(const std::vector<std::string>& old, const std::vector<std::string>& now,
                    const std::string& name, std::size_t at) {
  std::string desc;
  vek::getdesc(name, desc);
  std::string field = old[at].substr(0, pad13(name).size());
  field.resize(pad13(name).size(), ' ');
  require(now.size() == old.size(), "an entry was added beside the file's entry");
  for (std::size_t i = 0; i < old.size(); ++i)
    require(now[i] == (i == at ? field + desc : old[i]), "more than the file's entry changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vek::fuzz::Scratch in_scratch = vek::fuzz::fresh({"dl"});
  vek::fuzz::base_config();
  const unsigned settings = data[0];
  const std::string order = kOrders[settings & 3];
  const bool rename = (settings & 4) != 0;
  const bool updating = (settings & 8) == 0;
  const bool present = (settings & 16) == 0;
  const bool lower_file = (settings & 32) != 0;

  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string first = bare_name(take_line(rest), "NODELIST.Z23");
  const std::string second = bare_name(take_line(rest), "NODELIST.A23");

  vek::cinf->listorder = order;
  vek::cinf->updatelist = updating ? 1 : 0;
  vek::add_listname("NODELIST");
  vek::add_diffname("NODEDIFF");
  vek::add_ldesc("Nodelist for day ~D");
  vek::add_ddesc("Nodediff ~D, apply to the list");
  static vek::fuzz::ScriptedInterpreter shell;
  shell.output = "Archive: NODELIST.Z23\n  1234  NODELIST.123\n";
  vek::fuzz::script_commands(shell);

  const std::string on_disk = lower_file ? "files.bbs" : "FILES.BBS";
  const std::string fbbs = vek::cinf->dlpath + on_disk;
  if (present) vek::fuzz::put_file(fbbs, rest);

  std::vector<std::string> old = present ? lines_of(fbbs) : std::vector<std::string>();
  if (rename)
    vek::modify_fbbs_entry(first, second);
  else
    vek::update_list(first);

  const std::vector<std::string> left = vek::fuzz::entries(vek::cinf->dlpath);
  if (!present) {
    require(left.empty(), "a missing FILES.BBS was created");
    return 0;
  }
  require(left == std::vector<std::string>{on_disk}, "something left beside FILES.BBS");
  std::string after;
  require(vek::fuzz::get_file(fbbs, after), "FILES.BBS gone");
  std::vector<std::string> now = lines_of(fbbs);

  // The entry the rewrite adds, when it adds one.
  std::string entry = first;
  if (rename) {
    std::string::size_type flen = first.size() > second.size() ? first.size() : second.size();
    std::string oldname = first, newname = second;
    oldname.resize(flen, ' ');
    newname.resize(flen, ' ');
    newname = vek::upper(newname);
    bool any = false;
    for (const std::string& line : old)
      if (line.size() >= flen && vek::fuzz::same_text(line.substr(0, flen), oldname)) any = true;
    if (any) {
      require(now.size() == old.size(), "renaming changed the number of lines");
      for (std::size_t i = 0; i < old.size(); ++i) {
        bool match = old[i].size() >= flen && vek::fuzz::same_text(old[i].substr(0, flen), oldname);
        require(now[i] == (match ? newname + old[i].substr(flen) : old[i]),
                "renaming changed more than the name field");
      }
      return 0;
    }
    entry = vek::upper(second);
  }

  if (!updating) {
    require(now == old, "FILES.BBS changed with updating off");
    return 0;
  }
  if (order == "sort") {
    require(now == old, "an unknown order changed FILES.BBS");
    return 0;
  }
  long at = first_entry(old, entry);
  if (at >= 0) {
    check_replaced(old, now, entry, static_cast<std::size_t>(at));
    // An entry that says what it said already leaves the file untouched.
    if (now == old) {
      require(after == rest, "an unchanged FILES.BBS was rewritten");
      return 0;
    }
  } else {
    check_added(old, now, entry, order);
  }
  std::string expected;
  for (const std::string& line : now) expected += line + "\n";
  require(after == vek::dos::to_dos_text(expected), "rewritten FILES.BBS is not DOS text");
  return 0;
}
