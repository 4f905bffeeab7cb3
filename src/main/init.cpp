// First-time setup of a node (vek --init): makes the missing FILES.BBS and
// magic list, and puts a first list of each list name into the active
// directory from the newest list archive at hand, through the same member and
// CRC checks as a run's unpack. Nothing that is there is changed; what it
// made belongs to the owner and group of the directory it is in.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "main/run.h"
#include "misc/fileops.h"
#include "misc/text.h"
#include "zip/zip.h"

namespace vek {

namespace {

struct InitReport {
  int missing = 0;  // what the node still lacks after --init
  void did(const std::string& what) { dos::write_stdout("made     " + what + "\n"); }
  void had(const std::string& what) { dos::write_stdout("kept     " + what + "\n"); }
  void lacks(const std::string& what) {
    ++missing;
    dos::write_stdout("missing  " + what + "\n");
  }
};

// Makes the empty text file `path` unless something of its name is there.
void make_file(InitReport& r, const std::string& path, const std::string& text,
               const std::string& what) {
  if (dos::exists(path)) {
    r.had(path + " (there already)");
    return;
  }
  if (!dos::create_text(path, text)) {
    r.lacks(what + " " + path + ": it cannot be made: " + dos::error_text());
    return;
  }
  if (!dos::give_to_dir_owner(path)) {
    r.lacks(path + " was made but cannot be given its directory's owner: " + dos::error_text());
    return;
  }
  r.did(path + " (" + what + ", owned as its directory)");
}

// FILES.BBS in any letter case, or the sysop's link to one, counts.
bool files_bbs_there() {
  return !dos::find_files(cinf->dlpath + "FILES.BBS", dos::ATTR_NORMAL).empty() ||
         dos::exists(cinf->dlpath + "FILES.BBS");
}

struct Candidate {
  std::string dir;  // the directory, ending in its separator
  Arrival arrival;
};

// The list archives of `name` in inbound and the download directory, newest
// day first (of one day, the download directory's first). Plain lists are
// left where they are: taking one would move it.
std::vector<Candidate> list_archives(const std::string& name) {
  std::vector<Candidate> found;
  for (const std::string* dir : {&cinf->dlpath, &cinf->inpath}) {
    if (dir->empty() || !dos::is_dir(*dir)) continue;
    for (Arrival& a : arrivals_newer(*dir + name + ".*", -1)) {
      std::string::size_type dot = a.name.rfind('.');
      if (dot == std::string::npos || dot + 1 >= a.name.size() ||
          (a.name[dot + 1] >= '0' && a.name[dot + 1] <= '9'))
        continue;
      found.push_back({*dir, std::move(a)});
    }
  }
  DayOrder order;
  std::stable_sort(found.begin(), found.end(), [&](const Candidate& a, const Candidate& b) {
    return order.newer(a.arrival.day, b.arrival.day);
  });
  return found;
}

void first_list(InitReport& r, const ListName& l) {
  const std::string name = base_name(l.listname);
  std::string present;
  if (find_newest_byext(cinf->nlpath + name + ".*", &present) >= 0) {
    r.had(cinf->nlpath + present + " (a list of " + name + " is there)");
    return;
  }
  const std::string target = dos::drop_sep(cinf->nlpath);
  for (const Candidate& c : list_archives(name)) {
    std::string taken;
    if (unarchive(c.dir + c.arrival.name, target, &taken) == 1) {
      if (!dos::give_to_dir_owner(taken)) {
        r.lacks(taken +
                " was unpacked but cannot be given its directory's owner: " + dos::error_text());
        return;
      }
      r.did(taken + " (the first " + name + ", day " + day3(c.arrival.day) + ", from " + c.dir +
            c.arrival.name + ")");
      return;
    }
    dos::write_stdout("refused  " + c.dir + c.arrival.name + " (the log tells why)\n");
  }
  r.lacks("a first " + name + ": no list archive of " + name + " in " +
          (cinf->inpath.empty() ? "" : "INBOUNDDIR " + cinf->inpath + " or ") + "DOWNLOADDIR " +
          cinf->dlpath + " passed; fetch the newest " + name + " archive (" + name + ".Z" +
          "dd, .Add or .Ldd) into " + cinf->dlpath + " and run vek --init " + ctlname + " again");
}

// A FILES.BBS made here describes the list and diff archives that the
// download directory already holds, as the runs that brought them would have.
void describe_download(InitReport& r) {
  if (!files_bbs_there()) return;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    for (const std::string* name : {&listnames[i].listname, &diffnames[i].diffname}) {
      for (const Arrival& a : arrivals_newer(cinf->dlpath + base_name(*name) + ".*", -1))
        names.push_back(a.name);
    }
  }
  if (names.empty()) return;
  if (add_entries(names) == EntryResult::Written)
    r.did(strfmt("%zu entries in ", names.size()) + cinf->dlpath +
          "FILES.BBS, one per archive there");
  else
    r.lacks("the entries of the archives in " + cinf->dlpath + " (FILES.BBS could not be written)");
}

}  // namespace

int init_node() {
  reset_failures();
  if (read_control_file() == 0 || check_run_directories() == 0) return exit_stopped;
  std::list<dos::RunLock> locks;
  if (lock_node(locks, 10 * 60) == 0) return exit_stopped;
  const bool log_there = cinf->logfile.empty() || dos::exists(cinf->logfile);
  const std::string bad = cinf->nlpath + "bad";
  const bool bad_there = dos::exists(bad);

  InitReport r;
  for (const std::string* dir : {&cinf->dlpath, &cinf->nlpath}) {
    if (!dos::is_dir(*dir))
      r.lacks("the directory " + *dir + ": make it, owned by the node's user");
  }
  if (r.missing == 0) {
    if (cinf->updatelist != 0) {
      if (files_bbs_there()) {
        r.had(cinf->dlpath + "FILES.BBS (there already)");
      } else {
        make_file(r, cinf->dlpath + "FILES.BBS", "", "the download directory's file list");
        describe_download(r);
      }
    }
    if (!cinf->magiclist.empty()) make_file(r, cinf->magiclist, "\n", "the magic list");
    for (const ListName& l : listnames) first_list(r, l);
  }
  // The entries the unpacks logged must not leave a log the node's user
  // cannot append to.
  if (!log_there && dos::exists(cinf->logfile)) dos::give_to_dir_owner(cinf->logfile);
  // Nor the directory a refused list was set aside in.
  if (!bad_there && dos::is_dir(bad)) {
    dos::give_to_dir_owner(bad);
    for (const std::string& name : dos::entry_names(bad)) dos::give_to_dir_owner(bad + "/" + name);
  }

  if (r.missing == 0) {
    dos::write_stdout("The node is set up: run vek --check " + ctlname +
                      " as the node's user, then enable its cron line or units.\n");
    return exit_done;
  }
  dos::write_stdout(
      strfmt("Still missing: %d (see above); nothing that was there changed.\n", r.missing));
  return exit_failed;
}

}  // namespace vek
