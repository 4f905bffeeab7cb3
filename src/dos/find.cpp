#include "dos/find.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <set>
#include <unordered_map>

#include "dos/ascii.h"
#include "dos/env.h"
#include "dos/path.h"
#include "dos/rundir.h"

namespace vek::dos {

namespace {

// One field (base or extension): '*' any run, '?' one character or nothing
// at the end of the field. Going back only to the last '*' keeps this linear
// in the name however many stars the pattern holds.
bool field_match(const std::string& p, const std::string& n) {
  std::string::size_type i = 0, j = 0;
  std::string::size_type star = std::string::npos, resume = 0;
  while (j < n.size()) {
    if (i < p.size() && p[i] == '*') {
      star = i++;
      resume = j;
    } else if (i < p.size() && (p[i] == '?' || ascii_upper(p[i]) == ascii_upper(n[j]))) {
      ++i;
      ++j;
    } else if (star != std::string::npos) {
      i = star + 1;
      j = ++resume;
    } else {
      return false;
    }
  }
  while (i < p.size() && (p[i] == '*' || p[i] == '?')) ++i;
  return i == p.size();
}

void split_dot(const std::string& s, std::string& base, std::string& ext) {
  std::string::size_type dot = s.rfind('.');
  if (dot == std::string::npos) {
    base = s;
    ext.clear();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// No control character, not even UTF-8's C1 controls (C2 80..C2 9F), which a
// UTF-8 terminal would obey when the name is shown.
bool dos_name(const std::string& name) {
  for (std::string::size_type i = 0; i < name.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(name[i]);
    if (u < 0x20 || u == 0x7f || name[i] == '\\') return false;
    if (u == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

// A name looked up without regard to letter case.
struct Folded {
  const std::string& name;
};

// Search order: case-insensitive by name, ties by bytes. A Folded key finds
// the run of names that are one name but for case.
struct SearchOrder {
  using is_transparent = void;
  bool operator()(const std::string& a, const std::string& b) const {
    int c = name_compare(a, b);
    return c != 0 ? c < 0 : a < b;
  }
  bool operator()(const std::string& a, const Folded& b) const {
    return name_compare(a, b.name) < 0;
  }
  bool operator()(const Folded& a, const std::string& b) const {
    return name_compare(a.name, b) < 0;
  }
};

// The names in one directory. Only names are kept: a search looks at each
// file it returns afresh, so a kept listing never shows a file that is gone
// or a date that has changed.
using Listing = std::set<std::string, SearchOrder>;

// What changes whenever an entry of a directory is added, removed or
// renamed: its identity and its change time.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const DirStamp&) const = default;
};

bool dir_stamp(const std::string& dir, DirStamp& out) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

// A change within this long before a listing was read may share its change
// time with a later one (a file system's clock moves in steps): such a
// listing serves only the step that read it.
constexpr std::int64_t racy_ns = 2000000000;

struct Kept {
  Listing names;
  DirStamp stamp;     // the directory as it was just before it was read
  bool lasting;       // may serve later steps while the stamp holds
  unsigned step = 0;  // the step it was read or last checked in
};

struct Listings {
  int steps = 0;      // ListingSteps held
  int runs = 0;       // ListingRuns held
  unsigned step = 0;  // counts the outermost ListingSteps
  std::unordered_map<std::string, Kept> dirs;
};

Listings& listings() {
  static Listings l;
  return l;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Every name in `dir` ("." and ".." left out); false when the directory
// cannot be read.
bool read_listing(const std::string& dir, Listing& out) {
  std::vector<std::string> names;
  if (!env().read_directory(dir, names)) return false;
  for (std::string& name : names) out.insert(std::move(name));
  return true;
}

// The kept listing of `dir`, read now when there is none yet or the
// directory changed since an earlier step read it; nullptr when no listing
// is kept (no step holds one) or the directory cannot be read.
const Listing* kept_listing(const std::string& dir) {
  Listings& l = listings();
  if (l.steps == 0) return nullptr;
  auto it = l.dirs.find(dir);
  if (it != l.dirs.end()) {
    Kept& k = it->second;
    if (k.step == l.step) return &k.names;
    DirStamp now;
    if (k.lasting && dir_stamp(dir, now) && now == k.stamp) {
      k.step = l.step;
      return &k.names;
    }
    l.dirs.erase(it);
  }
  Kept fresh;
  fresh.step = l.step;
  bool stamped = dir_stamp(dir, fresh.stamp);
  if (!read_listing(dir, fresh.names)) return nullptr;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::int64_t read_ns = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  fresh.lasting = stamped && l.runs > 0 && fresh.stamp.ctime_ns + racy_ns < read_ns &&
                  fresh.stamp.mtime_ns + racy_ns < read_ns;
  return &l.dirs.emplace(dir, std::move(fresh)).first->second.names;
}

// The listing of `dir`: the kept one, else one read now into `fresh`;
// nullptr when the directory cannot be read.
const Listing* listing_of(const std::string& dir, Listing& fresh) {
  if (const Listing* kept = kept_listing(dir)) return kept;
  return read_listing(dir, fresh) ? &fresh : nullptr;
}

// What every name a pattern component matches begins with, but for case:
// its letters before the first wildcard and before its last dot (an
// extension of '?' alone also matches no extension, dot and all).
std::string fixed_start(const std::string& pattern) {
  std::string::size_type end = std::min(pattern.find_first_of("*?"), pattern.rfind('.'));
  return end == std::string::npos ? pattern : pattern.substr(0, end);
}

}  // namespace

ListingStep::ListingStep() {
  if (listings().steps++ == 0) ++listings().step;
}

ListingStep::~ListingStep() {
  if (--listings().steps == 0 && listings().runs == 0) listings().dirs.clear();
}

ListingRun::ListingRun() {
  ++listings().runs;
}

ListingRun::~ListingRun() {
  if (--listings().runs == 0 && listings().steps == 0) listings().dirs.clear();
}

void forget_listings() {
  listings().dirs.clear();
}

void forget_listing(const std::string& dir) {
  std::string host = host_path(dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  listings().dirs.erase(host);
}

void listing_changed(const std::string& host) {
  Listings& l = listings();
  if (l.dirs.empty()) return;
  const int saved = errno;  // the caller's failure stays told
  std::string::size_type slash = host.rfind('/');
  if (slash == std::string::npos || slash + 1 == host.size()) return;
  auto it = l.dirs.find(slash == 0 ? "/" : host.substr(0, slash));
  if (it == l.dirs.end()) return;
  std::string name = host.substr(slash + 1);
  struct stat st;
  if (lstat(host.c_str(), &st) == 0)
    it->second.names.insert(name);
  else
    it->second.names.erase(name);
  errno = saved;
}

std::string case_variant(const std::string& dir, const std::string& name) {
  Listing fresh;
  const Listing* listing = listing_of(dir, fresh);
  if (listing == nullptr) return "";
  auto it = listing->lower_bound(Folded{name});
  return it != listing->end() && name_compare(*it, name) == 0 ? *it : "";
}

bool wild_match(const std::string& pattern, const std::string& name) {
  std::string pb, pe, nb, ne;
  split_dot(pattern, pb, pe);
  split_dot(name, nb, ne);
  return field_match(pb, nb) && field_match(pe, ne);
}

std::uint16_t date_word(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  int year = tm.tm_year + 1900;
  if (year < 1980) return 0;
  if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

int name_compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ascii_upper(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::vector<FoundFile> find_files(const std::string& pattern, int attrib) {
  std::vector<FoundFile> found;
  if (has_drive(pattern)) return found;
  std::string::size_type sep = pattern.find_last_of("/\\");
  std::string dir_part = sep == std::string::npos ? "" : pattern.substr(0, sep + 1);
  std::string last = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  std::string dir = host_path(dir_part);
  if (dir.empty()) return found;
  Listing fresh;
  const Listing* listing = listing_of(dir, fresh);
  if (listing == nullptr) return found;
  auto take = [&](const std::string& name) {
    if (!dos_name(name)) return;
    if (name[0] == '.' && !(attrib & ATTR_HIDDEN)) return;
    if (!wild_match(last, name)) return;
    struct stat st;
    if (lstat(join(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    found.push_back({name, date_word(st.st_mtime), mtime});
  };
  if (last.find_first_of("*?") == std::string::npos) {
    // One name: only its case variants can match; without an extension
    // "NAME" and "NAME." both (an empty extension either way).
    std::string base, ext;
    split_dot(last, base, ext);
    std::vector<std::string> keys{last};
    if (ext.empty()) keys = {base, base + "."};
    for (const std::string& key : keys) {
      auto range = listing->equal_range(Folded{key});
      for (auto it = range.first; it != range.second; ++it) take(*it);
    }
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return SearchOrder()(a.name, b.name); });
    return found;
  }
  // Listed in search order already; only the names that begin as the
  // pattern does can match it.
  const std::string start = fixed_start(last);
  for (auto it = listing->lower_bound(Folded{start}); it != listing->end(); ++it) {
    if (name_compare(std::string_view(*it).substr(0, start.size()), start) != 0) break;
    take(*it);
  }
  return found;
}

bool dated_ahead(const FoundFile& file) {
  // The file system's now, not VEK's clock.
  static constexpr std::int64_t ns = 1000000000;
  const std::int64_t trusted_until =
      (static_cast<std::int64_t>(env().file_system_now()) + 24 * 3600) * ns;
  return file.mtime > trusted_until;
}

std::int64_t date_key(const FoundFile& file) {
  // Below every real date, the later ones lower: a file dated ahead is the
  // less to be trusted the farther ahead it is.
  return dated_ahead(file) ? -(std::int64_t{1} << 62) - file.mtime : file.mtime;
}

}  // namespace vek::dos
