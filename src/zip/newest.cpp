// The newest copy of a list or diff in a directory and the arrivals newer
// than a day, all in one order: the day a file carries (an unpacked file's
// extension, an archive's contents), read from the file's own date, and then
// the file's date. None of the searches reports anything.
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

int file_day(const std::string& dir, const std::string& name) {
  std::string unused, base, ext;
  fsplit(name, unused, base, ext);
  if (!ext.empty() && std::isdigit(static_cast<unsigned char>(ext[0])))
    return read_day(text_to_int(ext));
  return read_day(get_num_from_arc(dir + name));
}

long day_rank(const dos::FoundFile& f, int day, const DayOrder& order) {
  // A file's own date tells the year of its day unless it is unknown (the
  // DOS date word of a time before 1980) or ahead of the run.
  if (f.date == 0 || dos::dated_ahead(f)) return order.rank(day);
  Date own{1980 + (f.date >> 9), (f.date >> 5) & 15, f.date & 31};
  return order.rank_near(day, own);
}

Standing standing(const dos::FoundFile& f, int day, const DayOrder& order) {
  return {day_rank(f, day, order), dos::date_key(f)};
}

int find_newest_byext(const std::string& fspec, std::string* foundname, long* rank) {
  DayOrder order;
  if (rank != nullptr) *rank = order.rank(-1);
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  if (found.empty()) return -1;
  if (rank != nullptr) *rank = order.rank(0);

  // Newest in the one order: early days in late December are next year's,
  // NODELIST.002 newer than NODELIST.361, and last year's NODELIST.010 older
  // than both; of one day the later file, and of one time the first found.
  // A list installed in this run is the newest whatever its date says, as
  // for the cleanup.
  std::string dir, unused_name, unused_ext;
  fsplit(fspec, dir, unused_name, unused_ext);
  int newest = 0;
  const dos::FoundFile* chosen = nullptr;
  Standing best{};
  bool best_installed = false;
  for (const dos::FoundFile& f : found) {
    std::string d, name, ext;
    fsplit(f.name, d, name, ext);
    int day = read_day(text_to_int(ext));
    if (day <= 0) continue;
    Standing s = standing(f, day, order);
    bool installed = installed_in_run(dir + f.name);
    if (chosen != nullptr && !(installed != best_installed ? installed : s > best)) continue;
    chosen = &f;
    best = s;
    best_installed = installed;
    newest = day;
  }
  if (chosen == nullptr) return 0;
  if (foundname != nullptr) *foundname = chosen->name;
  if (rank != nullptr) *rank = best.day;
  return newest;
}

namespace {

int newest_bydate(const std::string& fspec, std::string& foundname, long* rank,
                  bool (*counts)(const std::string& name)) {
  if (rank != nullptr) *rank = DayOrder().rank(-1);
  std::vector<dos::FoundFile> found;
  for (dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE)) {
    if (counts(f.name)) found.push_back(std::move(f));
  }
  foundname.clear();
  if (found.empty()) return -1;
  std::string dir, name, ext;
  fsplit(fspec, dir, name, ext);

  // The newest in the one order; of one standing the first in search order.
  // An archive its view command cannot read, or whose list was refused, is
  // never the newest.
  DayOrder order;
  int newest = 0;
  bool any = false;
  Standing best{};
  for (const dos::FoundFile& f : found) {
    if (refused_in_run(dir + f.name) || unreadable_archive(dir + f.name)) continue;
    int day = file_day(dir, f.name);
    Standing s = standing(f, day, order);
    if (any && !(s > best)) continue;
    any = true;
    best = s;
    newest = day;
    foundname = f.name;
  }
  if (any && rank != nullptr) *rank = best.day;
  return any ? newest : -1;
}

}  // namespace

int find_newest_bydate(const std::string& fspec, std::string& foundname, long* rank) {
  return newest_bydate(fspec, foundname, rank, [](const std::string&) { return true; });
}

std::string latest_day_named(const std::string& fspec) {
  std::string latest;
  std::int64_t when = 0;
  for (const dos::FoundFile& f : dos::find_files(fspec, dos::ATTR_NORMAL)) {
    if (name_digits(f.name) < 0) continue;
    if (latest.empty() || dos::date_key(f) > when) {
      latest = f.name;
      when = dos::date_key(f);
    }
  }
  return latest;
}

int find_newest_listfile(const std::string& fspec, std::string& foundname, long* rank) {
  return newest_bydate(fspec, foundname, rank,
                       [](const std::string& name) { return valid_listfile(name) != 0; });
}

std::vector<Arrival> arrivals_newer(const std::string& fspec, long floor) {
  std::string dir, name, ext;
  fsplit(fspec, dir, name, ext);
  DayOrder order;

  struct Candidate {
    Arrival arrival;
    Standing standing;
    std::size_t index;
  };
  std::vector<Candidate> newer;
  std::vector<dos::FoundFile> found = dos::find_files(fspec, dos::ATTR_NORMAL);
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Only names that carry a day's digits are unpacked; a name whose digits
    // cannot make a newer day is not asked.
    int digits = name_digits(found[i].name);
    if (digits < 0 || newest_possible(digits, order) <= floor) continue;
    int day = file_day(dir, found[i].name);
    Standing s = standing(found[i], day, order);
    // Contents that name no day are never unpacked.
    if (day <= 0 || s.day <= floor) continue;
    newer.push_back({{found[i].name, day}, s, i});
  }
  // Oldest first; of one standing the first in search order last.
  std::sort(newer.begin(), newer.end(), [](const Candidate& a, const Candidate& b) {
    if (a.standing != b.standing) return a.standing < b.standing;
    return a.index > b.index;
  });
  std::vector<Arrival> result;
  for (std::size_t i = 0; i < newer.size(); ++i) {
    // One archive per day: the one the order puts last.
    if (i + 1 < newer.size() && newer[i + 1].arrival.day == newer[i].arrival.day) continue;
    result.push_back(newer[i].arrival);
  }
  return result;
}

}  // namespace vek
