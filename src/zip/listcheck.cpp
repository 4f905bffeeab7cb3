// The check every list passes before it takes a list's place, whatever road
// it comes by (an archive's member, a plain list from inbound, the diff
// command's output), and the place a refused list is set aside.
#include <cctype>
#include <string_view>

#include "dos/file.h"
#include "dos/path.h"
#include "log/log.h"
#include "misc/text.h"
#include "nodediff.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The N of "Day number N" in a list's first line, -1 when it has none.
int header_day(std::string_view line) {
  static constexpr std::string_view key = "day number";
  for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
    if (!iequals(std::string(line.substr(at, key.size())), std::string(key))) continue;
    std::size_t p = at + key.size();
    while (p < line.size() && line[p] == ' ') ++p;
    if (p == line.size() || !std::isdigit(static_cast<unsigned char>(line[p]))) continue;
    int n = 0;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])) && n < 100000)
      n = n * 10 + (line[p++] - '0');
    return n;
  }
  return -1;
}

}  // namespace

std::string list_refusal(std::string_view bytes, const std::string& name, int day) {
  // What a Ctrl-Z ends is not part of the text.
  std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  if (text.empty()) return "it is empty";
  if (text.find('\n') == std::string_view::npos) return "it holds no complete first line";
  std::string_view first = nodediff::first_line(text);
  int announced = header_day(first);
  if (announced >= 0 && announced != day)
    return strfmt("its first line says day number %d, not %d", announced, day);
  // A list whose first line announces no CRC is taken as it is.
  if (nodediff::header_crc(first) < 0) return "";
  nodediff::Outcome checked = nodediff::check_list({name, bytes});
  return checked.ok ? "" : checked.error;
}

std::string list_file_refusal(const std::string& path, int day) {
  dos::MadeFile file;
  std::string_view bytes;
  if (!file.open(path)) return "it cannot be read";
  if (file.size() == 0) return "it is empty";
  if (!file.view(bytes)) return "it cannot be read";
  std::string dir, name, ext;
  fsplit(path, dir, name, ext);
  return list_refusal(bytes, name + "." + ext, day);
}

std::string set_aside(const std::string& path) {
  std::string dir, name, ext;
  fsplit(path, dir, name, ext);
  const std::string bad = dir + "bad";
  const std::string to = bad + "/" + name + "." + ext;
  // The newest refused copy of a name is kept, for the sysop to look at.
  if (dos::make_dir(bad) && (!dos::exists(to) || dos::remove_file(to)) && dos::rename_new(path, to))
    return to;
  // A refused list that cannot be set aside must still not pass for one.
  dos::remove_file(path);
  return "";
}

void refuse_list(const std::string& path, const std::string& from, const std::string& why) {
  std::string aside = set_aside(path);
  std::string where = aside.empty() ? "removed" : "moved to " + aside;
  fail(Failure::Refused,
       strfmt("Bad list %s%s not taken: %s; %s", path.c_str(),
              from.empty() ? "" : (" from " + from).c_str(), why.c_str(), where.c_str()));
}

}  // namespace vek
