// The newest copy of a list or diff in a directory: by the day number in the
// extension (unpacked files) or by the last-write date (archives, whose names
// carry two digits only). Neither search reports anything.
#include <algorithm>

#include "dos/find.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {
constexpr int kHalfYear = 183;
}  // namespace

int find_newest_byext(const std::string& fspec) {
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  if (found.empty()) return -1;

  std::vector<int> days;
  for (const dos::FoundFile& f : found) {
    std::string dir, name, ext;
    fsplit(f.name, dir, name, ext);
    int day = text_to_int(ext);
    if (day > 0) days.push_back(day);
  }
  if (days.empty()) return 0;

  // Lists from both sides of the turn of the year: the early days are the
  // next year's, so NODELIST.002 is newer than NODELIST.361.
  auto [lo, hi] = std::minmax_element(days.begin(), days.end());
  bool wraps = day_newer(*lo, *hi) != 0;
  auto key = [wraps](int day) { return wraps && day < kHalfYear ? day + 366 : day; };
  int newest = days.front();
  for (int day : days) {
    if (key(day) > key(newest)) newest = day;
  }
  return newest;
}

int find_newest_bydate(const std::string& fspec, std::string& foundname) {
  bool found = false;
  std::uint16_t latest = 0;
  for (const dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    // The first of the files written on the latest day stays chosen.
    if (!found || f.date > latest) {
      latest = f.date;
      foundname = f.name;
      found = true;
    }
  }
  if (!found) {
    foundname.clear();
    return -1;
  }
  std::string dir, name, ext;
  fsplit(fspec, dir, name, ext);
  return get_num_from_arc(dir + foundname);
}

}  // namespace vek
