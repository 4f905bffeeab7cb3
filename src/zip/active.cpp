// Unpacking into the active directory: for each list name the arrival in the
// download directory whose contents carry the newest day is unpacked when it
// is newer than the active directory's newest copy. For each diff name every
// arrival newer than the active list that the active directory lacks is
// unpacked, oldest first, so that a node that missed weeks catches up in one
// run; a diff waits when the list of its day is already at hand. Unpack
// failures are logged by unarchive.
#include <string>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/path.h"
#include "log/log.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

// The diffs of `name` to unpack: each arrival newer than the active list
// (of day `list_day`, standing `list_rank`) that the active directory lacks;
// without a dated active list, the newest arrival when it is newer than the
// active directory's diffs.
std::vector<Arrival> diffs_to_unpack(const std::string& name, int list_day, long list_rank) {
  if (list_day <= 0) {
    long present = 0;
    find_newest_byext(cinf->nlpath + name + ".*", nullptr, &present);
    std::vector<Arrival> newer = arrivals_newer(cinf->dlpath + name + ".*", present);
    if (newer.size() > 1) newer.erase(newer.begin(), newer.end() - 1);
    return newer;
  }
  std::vector<Arrival> missing;
  for (Arrival& a : arrivals_newer(cinf->dlpath + name + ".*", list_rank)) {
    if (exist(cinf->nlpath + name + "." + day3(a.day)) == 0) missing.push_back(std::move(a));
  }
  return missing;
}

}  // namespace

void unarc_to_active() {
  const std::string target = dos::drop_sep(cinf->nlpath);

  log("Checking for LISTS to unarchive", 1, 0);
  for (const ListName& l : listnames) {
    std::string name = base_name(l.listname);
    long rank = 0;
    int present = find_newest_byext(cinf->nlpath + name + ".*", nullptr, &rank);
    // A list with no copy in the active directory yet is not unpacked by a
    // run: the node has not been set up, and every run says so.
    if (present == -1) {
      std::string waiting = latest_day_named(cinf->dlpath + name + ".*");
      if (!waiting.empty())
        fail(Failure::NoFirstList,
             strfmt("%s%s waits, but %s holds no %s yet: vek --init %s puts a first list there",
                    cinf->dlpath.c_str(), waiting.c_str(), cinf->nlpath.c_str(), name.c_str(),
                    ctlname.c_str()));
      continue;
    }
    std::vector<Arrival> newer = arrivals_newer(cinf->dlpath + name + ".*", rank);
    // The list of a day the active directory holds is not unpacked again,
    // however its copies are dated.
    std::erase_if(newer, [&](const Arrival& a) {
      return exist(cinf->nlpath + name + "." + day3(a.day)) != 0;
    });
    if (newer.empty()) continue;
    std::string pattern = cinf->dlpath + name + ".?" + day2(newer.back().day);
    unarchive(cinf->dlpath + newer.back().name, target);
    log("Unarchiving " + pattern + " to " + shown_path(target), 3, 1);
  }

  log("Checking for DIFFS to unarchive", 1, 0);
  for (std::size_t i = 0; i < diffnames.size(); ++i) {
    std::string name = base_name(diffnames[i].diffname);
    long list_rank = 0;
    int list_day = i < listnames.size()
                       ? find_newest_byext(cinf->nlpath + base_name(listnames[i].listname) + ".*",
                                           nullptr, &list_rank)
                       : -1;
    for (const Arrival& a : diffs_to_unpack(name, list_day, list_rank)) {
      std::string digits = day2(a.day);
      std::string pattern = cinf->dlpath + name + ".?" + digits;
      // The list of that day makes the diff needless.
      if (i < listnames.size() && exist(cinf->dlpath + listnames[i].listname + ".?" + digits) != 0)
        continue;
      log("Unarchiving " + pattern + " to " + shown_path(target), 3, 1);
      unarchive(cinf->dlpath + a.name, target);
    }
  }
}

}  // namespace vek
