// The newest copy of a list or diff in a directory: by the day number in the
// extension (unpacked files), by the last-write time (archives, whose names
// carry two digits only), and the arrivals newer than a day, by the days
// their contents carry. Days are judged in the day order of the run's date.
// None of the searches reports anything.
#include <algorithm>
#include <cctype>
#include <climits>

#include "day/day.h"
#include "dos/find.h"
#include "misc/text.h"
#include "purg/purg.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The last two characters of an extension of three, when both are digits:
// the digits of the day a list, diff or archive name carries; -1 otherwise.
int name_digits(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  if (ext.size() != 3 || !std::isdigit(static_cast<unsigned char>(ext[1])) ||
      !std::isdigit(static_cast<unsigned char>(ext[2])))
    return -1;
  return (ext[1] - '0') * 10 + (ext[2] - '0');
}

// The newest day a file named with these digits can hold: NODELIST.Z23
// holds day 23, 123, 223 or 323.
long newest_possible(int digits, const DayOrder& order) {
  long best = order.rank(-1);
  for (int hundreds = 0; hundreds <= 300; hundreds += 100)
    best = std::max(best, order.rank(hundreds + digits));
  return best;
}

}  // namespace

int find_newest_byext(const std::string& fspec, std::string* foundname) {
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  if (found.empty()) return -1;

  std::vector<int> days;
  std::vector<const dos::FoundFile*> holders;
  for (const dos::FoundFile& f : found) {
    std::string dir, name, ext;
    fsplit(f.name, dir, name, ext);
    int day = read_day(text_to_int(ext));
    if (day <= 0) continue;
    days.push_back(day);
    holders.push_back(&f);
  }
  if (days.empty()) return 0;
  // Newest in the order of the run's date: early days in late December are
  // next year's, NODELIST.002 newer than NODELIST.361.
  int newest = DayOrder().newest(days);
  for (std::size_t i = 0; foundname != nullptr && i < days.size(); ++i) {
    if (days[i] != newest) continue;
    *foundname = holders[i]->name;
    break;
  }
  return newest;
}

namespace {

int newest_bydate(const std::string& fspec, std::string& foundname,
                  bool (*counts)(const std::string& name)) {
  std::vector<dos::FoundFile> found;
  for (dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    if (counts(f.name)) found.push_back(std::move(f));
  }
  if (found.empty()) {
    foundname.clear();
    return -1;
  }
  std::string dir, name, ext;
  fsplit(fspec, dir, name, ext);

  // The latest written, at the file system's full precision.
  std::int64_t latest = dos::date_key(found.front());
  for (const dos::FoundFile& f : found) latest = std::max(latest, dos::date_key(f));
  std::vector<const dos::FoundFile*> tied;
  for (const dos::FoundFile& f : found) {
    if (dos::date_key(f) == latest) tied.push_back(&f);
  }
  // Of files written at one time the newer day counts; of equal days the
  // first in search order stays chosen.
  DayOrder order;
  int newest = 0;
  for (std::size_t i = 0; i < tied.size(); ++i) {
    int day = get_num_from_arc(dir + tied[i]->name);
    if (i == 0 || order.newer(day, newest)) {
      newest = day;
      foundname = tied[i]->name;
    }
  }
  return newest;
}

}  // namespace

int find_newest_bydate(const std::string& fspec, std::string& foundname) {
  return newest_bydate(fspec, foundname, [](const std::string&) { return true; });
}

int find_newest_listfile(const std::string& fspec, std::string& foundname) {
  return newest_bydate(fspec, foundname,
                       [](const std::string& name) { return valid_listfile(name) != 0; });
}

std::vector<Arrival> arrivals_newer(const std::string& fspec, int than) {
  std::string dir, name, ext;
  fsplit(fspec, dir, name, ext);
  DayOrder order;
  const long floor = order.rank(than);

  struct Candidate {
    Arrival arrival;
    long rank;
    std::int64_t mtime;
    std::size_t index;
  };
  std::vector<Candidate> newer;
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Only names that carry a day's digits are unpacked; a name whose digits
    // cannot make a newer day is not asked.
    int digits = name_digits(found[i].name);
    if (digits < 0 || newest_possible(digits, order) <= floor) continue;
    int day = get_num_from_arc(dir + found[i].name);
    long rank = order.rank(day);
    // Contents that name no day are never unpacked.
    if (day <= 0 || rank <= floor) continue;
    newer.push_back({{found[i].name, day}, rank, dos::date_key(found[i]), i});
  }
  // Oldest day first; of one day the latest written last, and of one time
  // the first in search order.
  std::sort(newer.begin(), newer.end(), [](const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.mtime != b.mtime) return a.mtime < b.mtime;
    return a.index > b.index;
  });
  std::vector<Arrival> result;
  for (std::size_t i = 0; i < newer.size(); ++i) {
    // One archive per day: the one the order puts last.
    if (i + 1 < newer.size() && newer[i + 1].rank == newer[i].rank) continue;
    result.push_back(newer[i].arrival);
  }
  return result;
}

}  // namespace vek
