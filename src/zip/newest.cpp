// The newest copy of a list or diff in a directory: by the day number in the
// extension (unpacked files) or by the last-write date (archives, whose names
// carry two digits only). Neither search reports anything.
#include "day/day.h"
#include "dos/find.h"
#include "misc/text.h"
#include "purg/purg.h"
#include "zip/zip.h"

namespace vek {

int find_newest_byext(const std::string& fspec) {
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  if (found.empty()) return -1;

  std::vector<int> days;
  for (const dos::FoundFile& f : found) {
    std::string dir, name, ext;
    fsplit(f.name, dir, name, ext);
    int day = read_day(text_to_int(ext));
    if (day > 0) days.push_back(day);
  }
  // Newest in the order of the run's date: early days in late December are
  // next year's, NODELIST.002 newer than NODELIST.361.
  return days.empty() ? 0 : DayOrder().newest(days);
}

namespace {

int newest_bydate(const std::string& fspec, std::string& foundname,
                  bool (*counts)(const std::string& name)) {
  bool found = false;
  std::uint16_t latest = 0;
  for (const dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    if (!counts(f.name)) continue;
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

}  // namespace

int find_newest_bydate(const std::string& fspec, std::string& foundname) {
  return newest_bydate(fspec, foundname, [](const std::string&) { return true; });
}

int find_newest_listfile(const std::string& fspec, std::string& foundname) {
  return newest_bydate(fspec, foundname,
                       [](const std::string& name) { return valid_listfile(name) != 0; });
}

}  // namespace vek
