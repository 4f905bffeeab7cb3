// The store's text: a first line naming its form, one line per answer, and a
// last line with their count, so that a store cut short is told from a
// whole one. Every string is written in hexadecimal ("-" when empty):
// names and listing lines come from the network and may hold any byte.
#include "zip/daystore.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/file.h"
#include "dos/ownfile.h"
#include "dos/path.h"
#include "dos/rundir.h"

namespace vek {

namespace {

constexpr const char* kName = ".vek-days";
constexpr const char* kFirst = "VEK kept days 2";
constexpr std::size_t kMaxBytes = 1 << 20;
constexpr std::size_t kMaxAnswers = 4096;
constexpr std::size_t kMaxText = 4096;  // of any one string
// An answer about a file changed this shortly before the store is written is
// not kept: a later change within the same tick of the file system's clock
// would leave its times as they are.
constexpr std::int64_t kRacyNs = 2000000000;

struct Kept {
  DayQuestion q;
  std::string host;
  dos::FileIdentity id;
  ViewAnswer a;
};

struct Store {
  std::string nlpath;  // the active directory as configured
  std::string path;    // the store these answers are of; "" for none
  bool read = false;
  bool replace = false;  // something unusable is there
  bool changed = false;
  std::vector<Kept> kept;
};

Store& store() {
  static Store s;
  return s;
}

std::string hex(const std::string& s) {
  if (s.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unhex(std::string_view h, std::string& out) {
  out.clear();
  if (h == "-") return true;
  if (h.empty() || h.size() % 2 != 0 || h.size() / 2 > kMaxText) return false;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    int hi = hex_digit(h[i]), lo = hex_digit(h[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

template <typename N>
bool number(std::string_view s, N& n) {
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), n);
  return err == std::errc() && end == s.data() + s.size();
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t sp = line.find(' ', at);
    if (sp == std::string_view::npos) sp = line.size();
    out.push_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  return out;
}

// One answer's line; false when it is not one.
bool parse(std::string_view line, Kept& k) {
  std::vector<std::string_view> f = fields(line);
  if (f.size() != 12 || f[0] != "D") return false;
  int twice = 0;
  if (!number(f[1], k.id.dev) || !number(f[2], k.id.ino) || !number(f[3], k.id.size) ||
      !number(f[4], k.id.mtime_ns) || !number(f[5], k.id.ctime_ns) || !number(f[6], twice) ||
      !number(f[7], k.a.day))
    return false;
  if ((twice != 0 && twice != 1) || k.id.size < 0 || read_day(k.a.day) != k.a.day) return false;
  k.a.listed_twice = twice == 1;
  return unhex(f[8], k.q.program) && unhex(f[9], k.q.name) && unhex(f[10], k.host) &&
         !k.host.empty() && k.host[0] == '/' && unhex(f[11], k.a.entry);
}

// The answers of a whole store; false (none) when any line is not as it is
// written.
bool parse_store(const std::string& text, std::vector<Kept>& out) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;  // cut short
    lines.push_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  if (lines.size() < 2 || lines.front() != kFirst) return false;
  std::size_t count = 0;
  std::vector<std::string_view> last = fields(lines.back());
  if (last.size() != 2 || last[0] != "end" || !number(last[1], count) ||
      count != lines.size() - 2 || count > kMaxAnswers)
    return false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    Kept k;
    if (!parse(lines[i], k)) return false;
    out.push_back(std::move(k));
  }
  return true;
}

std::string text_of(const std::vector<Kept>& kept) {
  std::string out = std::string(kFirst) + "\n";
  for (const Kept& k : kept)
    out += "D " + std::to_string(k.id.dev) + " " + std::to_string(k.id.ino) + " " +
           std::to_string(k.id.size) + " " + std::to_string(k.id.mtime_ns) + " " +
           std::to_string(k.id.ctime_ns) + " " + (k.a.listed_twice ? "1" : "0") + " " +
           std::to_string(k.a.day) + " " + hex(k.q.program) + " " + hex(k.q.name) + " " +
           hex(k.host) + " " + hex(k.a.entry) + "\n";
  return out + "end " + std::to_string(kept.size()) + "\n";
}

bool same_question(const DayQuestion& a, const DayQuestion& b) {
  return a.program == b.program && a.name == b.name;
}

// The store of this run's active directory, read once.
Store& current() {
  Store& s = store();
  if (s.read && s.nlpath == cinf->nlpath) return s;
  s = Store{};
  s.nlpath = cinf->nlpath;
  s.path = day_store_path(cinf->nlpath);
  const std::string& path = s.path;
  s.read = true;
  if (path.empty()) return s;
  std::string bytes;
  if (!dos::read_own_file(path, kMaxBytes, bytes) || !parse_store(bytes, s.kept)) {
    s.kept.clear();
    s.replace = dos::exists(path);
  }
  return s;
}

}  // namespace

std::string day_store_path(const std::string& nlpath) {
  if (nlpath.empty()) return "";
  std::string dir = dos::host_path(dos::drop_sep(nlpath));
  if (dir.empty()) return "";
  return (dir == "/" ? "" : dir) + "/" + kName;
}

bool kept_day(const DayQuestion& q, const std::string& host, const dos::FileIdentity& id,
              ViewAnswer& answer) {
  for (const Kept& k : current().kept) {
    if (k.id == id && k.host == host && same_question(k.q, q)) {
      answer = k.a;
      return true;
    }
  }
  return false;
}

void keep_day(const DayQuestion& q, const std::string& host, const dos::FileIdentity& id,
              const ViewAnswer& answer) {
  if (answer.failed) return;
  Store& s = current();
  // The run's own scratch files (the confidence test's archives) are never
  // asked about again.
  const std::string& scratch = dos::made_run_dir();
  if (!scratch.empty() && host.compare(0, scratch.size() + 1, scratch + "/") == 0) return;
  if (s.path.empty() || host.empty() || host[0] != '/' || host.size() > kMaxText ||
      answer.entry.size() > kMaxText || q.program.size() > kMaxText || q.name.size() > kMaxText)
    return;
  for (const Kept& k : s.kept)
    if (k.host == host && k.id == id && same_question(k.q, q) && k.a.day == answer.day &&
        k.a.entry == answer.entry && k.a.listed_twice == answer.listed_twice)
      return;  // kept already
  // What the name was asked about before is of no more use.
  std::erase_if(s.kept, [&](const Kept& k) { return k.host == host && same_question(k.q, q); });
  ViewAnswer kept;
  kept.day = answer.day;
  kept.entry = answer.entry;
  kept.listed_twice = answer.listed_twice;
  s.kept.push_back({q, host, id, kept});
  s.changed = true;
}

void save_kept_days() {
  Store& s = current();
  if (s.path.empty()) return;
  // Answers about files that are gone or changed are dropped.
  const std::size_t before = s.kept.size();
  std::erase_if(s.kept, [](const Kept& k) {
    dos::FileIdentity now;
    return !dos::file_identity(k.host, now) || !(now == k.id);
  });
  if (s.kept.size() > kMaxAnswers) s.kept.erase(s.kept.begin(), s.kept.end() - kMaxAnswers);
  if (!s.changed && !s.replace && s.kept.size() == before) return;
  const bool there = s.replace || dos::exists(s.path);
  dos::write_own_file(s.path, [&](std::int64_t now_ns, std::string& bytes) {
    std::erase_if(s.kept, [&](const Kept& k) {
      return k.id.mtime_ns + kRacyNs > now_ns || k.id.ctime_ns + kRacyNs > now_ns;
    });
    // Nothing to keep and no store there: none is made.
    if (s.kept.empty() && !there) return false;
    bytes = text_of(s.kept);
    return true;
  });
  s.changed = s.replace = false;
}

}  // namespace vek
