// vek --status: gathers the facts of each name group from the node's
// directories, FILES.BBS, the magic list and the log, and renders them as
// text or as one JSON document. Nothing here writes to the node.
#include "stat/status.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/ascii.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/identity.h"
#include "dos/probe.h"
#include "dos/rundir.h"
#include "fbbs/fbbs.h"
#include "log/log.h"
#include "mag/mag.h"
#include "misc/text.h"
#include "nodediff.h"
#include "purg/purg.h"
#include "zip/zip.h"

namespace vek {

namespace {

// A list older than this many days with nothing newer waiting is behind
// (lists come weekly).
constexpr long behind_after_days = 8;

// The extension comes back without its dot, which file_day relies on when it tests for exactly
// three characters.
std::string ext_of(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  return ext;
}

// An empty text is refused explicitly: find_first_not_of finds no offending character in it and
// would otherwise let it pass as a number.
bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string iso_date(const Date& d) {
  return strfmt("%04d-%02d-%02d", d.year, d.month, d.day);
}

// Works in local time, so a file written just after midnight gets the day that the node's clock
// showed and not the UTC day.
std::string iso_date(std::time_t when) {
  dos::LocalTime t = dos::local_time(when);
  return strfmt("%04d-%02d-%02d", t.year, t.month, t.day);
}

// Puts a file time into the same form as the start of a run in take_log_line. The log's stamps are
// local wall-clock times, so the file time has to become local as well before the two numbers can
// be compared.
long long time_key(std::time_t when) {
  dos::LocalTime t = dos::local_time(when);
  return local_key(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Why `path` cannot be read, "" when it can (opened and closed again).
std::string unreadable(const std::string& path) {
  // The reader is opened for the test alone and closes when it goes out of scope. The error text
  // is fetched straight after the failed open, before another call can replace it.
  dos::TextReader reader;
  if (reader.open(path, dos::TextReader::Kind::Edited)) return "";
  std::string why = dos::error_text();
  return "cannot read " + shown_path(path) + (why.empty() ? "" : ": " + why);
}

// The day a list or diff file or archive stands for: a plain file by its
// extension, an archive by its listing (the view command). 0 when unknown.
int file_day(const std::string& dir, const std::string& name) {
  // NODELIST.121 takes the first path and needs no look inside. NODELIST.Z21 has a letter in its
  // extension, so its listing has to tell the day. A negative answer from the listing becomes 0,
  // the value that callers testing for a day above 0 treat as unknown.
  std::string ext = ext_of(name);
  if (ext.size() == 3 && all_digits(ext)) return read_day(text_to_int(ext));
  return std::max(0, read_day(get_num_from_arc(dir + name)));
}

// The name's list files and archives in `dir`, oldest first in the day
// order, equal days by date.
std::vector<ArchiveFact> archives_in(const std::string& dir, const char* where,
                                     const std::string& name, const DayOrder& order) {
  std::vector<ArchiveFact> found;
  // Without this an unset directory would turn the pattern into a bare file name, and the search
  // would run in the current directory.
  if (dir.empty()) return found;
  for (const dos::FoundFile& f : dos::find_files(dir + name + ".*", dos::ATTR_NORMAL)) {
    if (valid_listfile(f.name) == 0) continue;
    ArchiveFact a;
    a.name = f.name;
    a.where = where;
    a.day = file_day(dir, f.name);
    dos::file_time(dir + f.name, a.date);
    // The day number alone has no year; day_date settles it against today's date. When the day is
    // unknown or gives no date, day_date stays empty and facts_json writes null.
    Date date;
    if (a.day > 0 && day_date(a.day, order.today(), date)) a.day_date = iso_date(date);
    dos::FileIdentity id;
    // The arrival is taken from the inode change time, not from the file date. A transfer can keep
    // the sender's file date, while the change time is set when the file is put here. The division
    // turns nanoseconds into the seconds that time_key takes.
    if (dos::file_identity(dir + f.name, id)) a.arrived = time_key(id.ctime_ns / 1000000000);
    found.push_back(a);
  }
  // Days go through the order object and not through a plain number comparison, because day
  // numbers start again at the turn of the year. Files equal in both day and date keep their
  // search order.
  std::stable_sort(found.begin(), found.end(), [&](const ArchiveFact& a, const ArchiveFact& b) {
    int c = order.compare(a.day, b.day);
    return c != 0 ? c < 0 : a.date < b.date;
  });
  return found;
}

// The active list: the file of the newest day in the active directory, as
// the unpacking step finds it.
void find_active(GroupStatus& g, const std::string& name, const DayOrder& order) {
  // The search fills g.active with the file's name and returns its day. With no usable day the
  // function leaves at once, and the rest of the status takes an empty g.active to mean that the
  // group has no list yet.
  int best = find_newest_byext(cinf->nlpath + name + ".*", &g.active);
  if (best <= 0) return;
  g.active_day = best;
  Date date;
  if (day_date(best, order.today(), date)) {
    // The age is today minus the list's day in whole days, so a list dated five days ago gives 5
    // and one dated three days ahead gives -3. status_text prints the negative case as "dated 3
    // days ahead".
    g.active_date = iso_date(date);
    g.age_days = date_serial(order.today()) - date_serial(date);
  }
  std::time_t written;
  if (dos::file_time(cinf->nlpath + g.active, written)) g.active_file_date = iso_date(written);
  std::string bytes;
  if (!dos::read_file(cinf->nlpath + g.active, bytes)) {
    // Not read, so not judged: no CRC verdict from a file never seen.
    std::string why = dos::error_text();
    g.crc = "unknown";
    g.unreadable.push_back("cannot read " + shown_path(cinf->nlpath + g.active) +
                           (why.empty() ? "" : ": " + why));
    return;
  }
  // A first line without a CRC is a state of its own: "none" is shown but raises no finding,
  // whereas "bad" makes the group inconsistent in group_status.
  if (nodediff::header_crc(nodediff::first_line(bytes)) < 0) {
    g.crc = "none";
    return;
  }
  g.crc = nodediff::check_list({g.active, bytes}).ok ? "good" : "bad";
}

bool has_day(const std::vector<ArchiveFact>& facts, int day) {
  for (const ArchiveFact& a : facts)
    if (a.day == day) return true;
  return false;
}

// The separator depends on whether anything has been written so far, not on the position, so an
// empty first part leaves no leading separator.
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// What the next run would do for the group, in the run's order: toss,
// unpack the newest list, unpack each missing diff and apply, pack the
// resulting list when its preferred archive is not offered yet.
std::string predict(const GroupStatus& g, const std::vector<ArchiveFact>& inbound_lists,
                    const std::vector<ArchiveFact>& inbound_diffs, const std::string& list,
                    const std::string& diff, const DayOrder& order) {
  // Nothing is carried out here. The function works on facts gathered earlier plus a few file
  // tests, and moves `result`, the day of the list at hand, forward as each predicted step would.
  std::vector<std::string> acts;
  for (const ArchiveFact& a : inbound_lists) acts.push_back("toss " + a.name);
  for (const ArchiveFact& a : inbound_diffs) acts.push_back("toss " + a.name);
  // With no active list there is nothing for a diff to be applied to, so the prediction ends with
  // the tosses.
  if (g.active.empty()) return acts.empty() ? "nothing to do" : "would " + join(acts, ", ");

  // Tossing comes first in a run, so inbound archives are treated as if they were in the download
  // directory already. newest_list and `pending` keep pointers into these two copies, so neither
  // vector may grow after this point.
  std::vector<ArchiveFact> lists = g.lists, diffs = g.diffs;
  lists.insert(lists.end(), inbound_lists.begin(), inbound_lists.end());
  diffs.insert(diffs.end(), inbound_diffs.begin(), inbound_diffs.end());
  int result = g.active_day;
  const ArchiveFact* newest_list = nullptr;
  // Only the newest list is unpacked, however many wait. With day 100 active and lists of 107 and
  // 114 offered, `result` goes to 107 and then to 114, and the one act is to unpack 114. Of two
  // lists of the same day the first one met is kept.
  for (const ArchiveFact& a : lists)
    if (order.newer(a.day, result)) {
      result = a.day;
      newest_list = &a;
    }
  if (newest_list != nullptr) acts.push_back("unpack " + newest_list->name);

  // Diffs newer than the list at hand, oldest first, one per day; a diff
  // whose day's list is offered is not needed. A diff already unpacked is
  // applied.
  std::vector<const ArchiveFact*> pending;
  // The comparison is with `result`, which may already stand at a newly unpacked list, so diffs
  // which that list makes superfluous drop out.
  for (const ArchiveFact& a : diffs)
    if (a.day > 0 && order.newer(a.day, result) && !has_day(lists, a.day)) {
      bool seen = false;
      // When the same day's diff lies in both directories, the download copy is named, because the
      // inbound ones were appended behind it.
      for (const ArchiveFact* p : pending) seen = seen || p->day == a.day;
      if (!seen) pending.push_back(&a);
    }
  // The two directories were sorted separately and then joined, so the days can be out of order
  // here: a 121 from download may stand before a 114 from inbound. A diff fits only the list
  // before it, so the older must be applied first.
  std::stable_sort(pending.begin(), pending.end(), [&](const ArchiveFact* a, const ArchiveFact* b) {
    return order.compare(a->day, b->day) < 0;
  });
  for (const ArchiveFact* a : pending) {
    // A plain diff already in the list directory has been unpacked before. The act is then "apply
    // NODEDIFF.114" where it would otherwise be "unpack NODEDIFF.Z14 and apply it". With applying
    // switched off, an unpacked diff leaves nothing to do and is passed over.
    bool unpacked = dos::is_file(cinf->nlpath + diff + "." + day3(a->day));
    std::string act = unpacked ? "apply " + diff + "." + day3(a->day) : "unpack " + a->name;
    if (cinf->applydiff != 0)
      act += unpacked ? "" : " and apply it";
    else if (unpacked)
      continue;
    acts.push_back(act);
    // The list moves on to the diff's day only when diffs are applied. Otherwise it stays where it
    // is, and the pack step below must name the old day.
    if (cinf->applydiff != 0) result = a->day;
  }

  // The archive name is built from the first letter of the preferred archiver and the last two
  // digits of the day: a preference starting with z and a result of day 121 give NODELIST.Z21. An
  // archive about to be tossed counts as offered, so packing is not predicted for it.
  if (!cinf->arcpref.empty()) {
    std::string packed =
        list + "." + std::string(1, dos::ascii_upper(cinf->arcpref[0])) + day2(result);
    bool offered = dos::is_file(cinf->dlpath + packed);
    for (const ArchiveFact& a : inbound_lists) offered = offered || iequals(a.name, packed);
    if (!offered) acts.push_back("pack " + upper(packed));
  }
  return acts.empty() ? "nothing to do" : "would " + join(acts, ", ");
}

// FILES.BBS entries missing for an archive, and entries of the group's
// names whose file is gone.
void check_files_bbs(GroupStatus& g, const std::string& list, const std::string& diff) {
  // With the file list switched off FILES.BBS is not maintained, so gaps in it are no finding.
  if (cinf->updatelist == 0) return;
  std::string bbs;
  if (!find_files_bbs(bbs)) {
    g.findings.push_back("no FILES.BBS in the download directory while UPDATE_FILELIST is on");
    return;
  }
  // Readability is settled before any entry is looked up, so that a file which cannot be opened is
  // reported as unknown and not as a row of missing entries. The cleared flag makes status_text
  // say "not read".
  std::string why = unreadable(bbs);
  if (!why.empty()) {
    g.unreadable.push_back(why);
    g.files_bbs_read = false;
    return;
  }
  // Inbound archives are left out, since an entry describes a file in the download directory. Only
  // a result of exactly 0 from has_entry counts as a missing entry.
  for (const std::vector<ArchiveFact>* facts : {&g.lists, &g.diffs})
    for (const ArchiveFact& a : *facts)
      if (has_entry(cinf->dlpath + a.name) == 0) g.missing_entries.push_back(a.name);
  dos::TextReader reader;
  if (!reader.open(bbs, dos::TextReader::Kind::Edited)) return;
  std::string line;
  while (reader.getline(line, nullptr, 4096)) {
    // The name is the text up to the first blank. A line that begins with a blank, such as a
    // continued description, yields an empty name and is skipped.
    std::string::size_type end = line.find_first_of(" \t");
    std::string name = line.substr(0, end);
    if (name.empty()) continue;
    // The pattern alone would also catch names like NODELIST.TXT. The valid_listfile test limits
    // orphans to names that carry a day number, the same rule by which archives_in picks its
    // files.
    bool ours = dos::wild_match(list + ".*", name) || dos::wild_match(diff + ".*", name);
    if (ours && valid_listfile(name) != 0 && !dos::is_file(cinf->dlpath + name))
      g.orphan_entries.push_back(name);
  }
  for (const std::string& n : g.missing_entries)
    g.findings.push_back("FILES.BBS has no entry for " + n);
  for (const std::string& n : g.orphan_entries)
    g.findings.push_back("FILES.BBS describes " + n + ", which is gone");
}

// The magic list's line and the magic directory's copy of one name.
MagicFact magic_of(const std::string& configured, std::vector<std::string>& findings,
                   std::vector<std::string>& unknown) {
  MagicFact m;
  m.name = configured;
  std::string name = base_name(configured);
  std::string newest;
  // The newest archive on offer is the yardstick for both checks below: the magic list must point
  // at this very file, the magic directory must hold a copy of the same day.
  int newest_day = find_newest_bydate(cinf->dlpath + name + ".*", newest);
  m.newest_archive = newest;

  if (!cinf->magiclist.empty() && dos::is_file(cinf->magiclist)) {
    dos::TextReader reader;
    std::string line, found;
    if (!reader.open(cinf->magiclist, dos::TextReader::Kind::Edited)) {
      std::string why = dos::error_text();
      unknown.push_back("cannot read " + shown_path(cinf->magiclist) +
                        (why.empty() ? "" : ": " + why));
      // Leaving here also skips the magic directory, so its fields keep their initial values. The
      // caller sees the failure in `unknown`.
      return m;
    } else {
      while (!m.listed && reader.getline(line, nullptr, 4096)) {
        // The name must match the configured one exactly, case included. The loop ends at the
        // first line that does, so a later line of the same name has no effect.
        if (islistname(line, found) == 0 || found != configured) continue;
        m.listed = true;
        std::string::size_type blank = line.find_first_of(" \t");
        // Cuts the target out of the line: "NODELIST   /dl/NODELIST.Z21  " gives
        // "/dl/NODELIST.Z21". A line without a blank starts at its own end, and one with only
        // blanks after the name finds no start. Both give an empty target, which is later reported
        // as "no file".
        std::string::size_type start =
            blank == std::string::npos ? line.size() : line.find_first_not_of(" \t", blank);
        m.points_at = start == std::string::npos ? "" : line.substr(start);
        while (!m.points_at.empty() && (m.points_at.back() == ' ' || m.points_at.back() == '\t'))
          m.points_at.pop_back();
      }
    }
    if (m.listed) {
      m.exists = !m.points_at.empty() && dos::is_file(m.points_at);
      std::string dir, pname, pext;
      fsplit(m.points_at, dir, pname, pext);
      // Directory and name must both match, so a file of the same name elsewhere is not the
      // newest. Case is ignored in both comparisons.
      m.newest = !newest.empty() && m.exists && iequals(dir, cinf->dlpath) &&
                 iequals(pname + "." + pext, newest);
      // A target that is gone is reported before the question of age comes up. A name with no line
      // at all raises no finding, and neither does an existing target when the download directory
      // offers nothing to compare it with.
      if (!m.exists)
        findings.push_back("the magic list's " + configured + " line points at " +
                           (m.points_at.empty() ? "no file" : m.points_at + ", which is gone"));
      else if (!newest.empty() && !m.newest)
        findings.push_back("the magic list's " + configured + " line points at " + m.points_at +
                           ", not at the newest " + newest);
    }
  }

  if (!cinf->magicdir.empty()) {
    std::string copy;
    // The copy is judged by its day and not by its name, so one packed with another archiver still
    // counts. The finding further needs a known day for the newest archive, because an unknown day
    // cannot show that the copy is out of date.
    int copy_day = find_newest_listfile(cinf->magicdir + name + ".*", copy);
    m.copy = copy;
    m.copy_newest = !copy.empty() && copy_day == newest_day;
    if (!newest.empty() && newest_day > 0 && !m.copy_newest)
      findings.push_back("the magic directory " +
                         (copy.empty() ? "has no copy of " + newest
                                       : "holds " + copy + ", not the newest " + newest));
  }
  return m;
}

GroupStatus group_status(std::size_t i, const DayOrder& order, const LastRun& last) {
  GroupStatus g;
  g.listname = listnames[i].listname;
  // Lists and diffs are paired by their position in the configuration. There may be fewer diff
  // names than list names; a group without one has an empty name, and the searches for diffs are
  // skipped for it.
  g.diffname = i < diffnames.size() ? diffnames[i].diffname : "";
  std::string list = base_name(g.listname), diff = base_name(g.diffname);

  find_active(g, list, order);
  g.lists = archives_in(cinf->dlpath, "download", list, order);
  if (!diff.empty()) g.diffs = archives_in(cinf->dlpath, "download", diff, order);
  std::vector<ArchiveFact> inbound_lists, inbound_diffs;
  // Inbound is looked at only when tossing is on, since otherwise a run would not take anything
  // from there.
  if (cinf->toss != 0) {
    inbound_lists = archives_in(cinf->inpath, "inbound", list, order);
    if (!diff.empty()) inbound_diffs = archives_in(cinf->inpath, "inbound", diff, order);
  }

  if (!g.active.empty()) {
    // Waiting means newer than the active list, wherever the archive lies. Without an active list
    // there is no day to compare with, and the branch below takes the inbound archives alone.
    for (const std::vector<ArchiveFact>* facts :
         {&g.lists, &g.diffs, &inbound_lists, &inbound_diffs})
      for (const ArchiveFact& a : *facts)
        if (order.newer(a.day, g.active_day)) g.waiting.push_back(a);
  } else {
    g.waiting = inbound_lists;
    g.waiting.insert(g.waiting.end(), inbound_diffs.begin(), inbound_diffs.end());
  }
  g.next_run = predict(g, inbound_lists, inbound_diffs, list, diff, order);

  check_files_bbs(g, list, diff);
  // magic_of appends to the group's findings and unreadable notes, so it has to run before the
  // verdict is chosen from them.
  g.magic.push_back(magic_of(g.listname, g.findings, g.unreadable));
  // The diff's line is looked up only while nothing of the group was unreadable. A magic list that
  // cannot be opened is thereby noted once and not a second time for the diff name.
  if (!g.diffname.empty() && g.unreadable.empty())
    g.magic.push_back(magic_of(g.diffname, g.findings, g.unreadable));

  if (g.active.empty()) {
    g.verdict = "not started";
    // Set-up is one command; name the archive that it would take.
    std::string from;
    int from_day = -1;
    // Looks for the newest list of a known day in both places; a diff cannot start a group. The
    // test for an empty `from` comes first, so the -1 in from_day is never compared with a real
    // day.
    for (const std::vector<ArchiveFact>* facts : {&g.lists, &inbound_lists})
      for (const ArchiveFact& a : *facts)
        if (a.day > 0 && (from.empty() || order.newer(a.day, from_day))) {
          from =
              a.name + " waits in " + (a.where == "inbound" ? "inbound" : "the download directory");
          from_day = a.day;
        }
    // Put in front of the findings collected so far, because nothing else in the group can move
    // until this is done. The return leaves out the judgement by age, for which there is no list.
    g.findings.insert(g.findings.begin(),
                      list + " is not unpacked until a first " + list + ".ddd is in NODELISTDIR: " +
                          (from.empty() ? "fetch a " + list + " archive, then " : from + "; ") +
                          "vek --init " + ctlname + " puts a first list there");
    return g;
  }
  if (g.crc == "bad") g.findings.insert(g.findings.begin(), g.active + " fails its CRC");
  // An archive that came after the last run started may be what the next
  // run takes up; one the last run saw already excuses nothing.
  bool arrived_since = false;
  // Both sides are local_key numbers. With a run started at 20240510030000, an archive that
  // arrived at 20240510041500 is newer than the run and may still be taken up. When no run was
  // found, any waiting archive counts as new.
  for (const ArchiveFact& a : g.waiting)
    arrived_since = arrived_since || !last.found || a.arrived > last.started_key;
  // A failed run with archives still waiting counts as behind whatever the list's age, and also
  // when an archive has arrived since.
  const bool stuck = last.found && last.failed() && !g.waiting.empty();
  // The limit itself is still in time: a list eight days old passes, one nine days old is old.
  const bool old = g.age_days > behind_after_days;
  // The order of the branches is the rank of the verdicts. A known contradiction outweighs
  // something unreadable, and both outweigh the age. A finding added further up therefore changes
  // the verdict, while the one added in the "behind" branch comes too late to do so.
  if (!g.findings.empty()) {
    g.verdict = "inconsistent";
  } else if (!g.unreadable.empty()) {
    g.verdict = "unknown";
  } else if (old && !g.waiting.empty() && !last.unknown.empty()) {
    // Whether the waiting archives are new needs the log.
    g.verdict = "unknown";
    g.unreadable.push_back(last.unknown);
  } else if ((old && !arrived_since) || stuck) {
    g.verdict = "behind";
    // A stuck group can have a list dated today or ahead, whose age may be negative; the days
    // behind then read 0.
    g.behind_days = std::max(0L, g.age_days);
    // Starts at the active day and moves up through the download directory, so that the verdict
    // text can name the last day for which the node has anything at all, be it a list or a diff.
    int newest = g.active_day;
    for (const std::vector<ArchiveFact>* facts : {&g.lists, &g.diffs})
      for (const ArchiveFact& a : *facts)
        if (order.newer(a.day, newest)) newest = a.day;
    Date date;
    if (day_date(newest, order.today(), date)) g.last_day_date = iso_date(date);
    if (stuck)
      g.findings.push_back(std::string("the last run ") +
                           (last.stopped.empty() ? "had failures" : "stopped early") + " and " +
                           counted(static_cast<long long>(g.waiting.size()), "archive still waits",
                                   "archives still wait"));
  } else {
    g.verdict = "current";
  }
  return g;
}

// One line of the log in the configured style: its message, and the time
// stamp as far as the style tells (the log file's own date fills in).
bool parse_log_line(const std::string& line, const dos::LocalTime& file_date, std::string& msg,
                    std::string& when) {
  // Reads a fixed-width number and gives -1 when the line is too short or holds anything but
  // digits. A blank in the first place stands for a zero, so " 5" reads as 5. The callers refuse
  // negative parts, but ranges such as months above 12 are not looked at.
  auto digits = [&](std::string::size_type at, std::string::size_type n) {
    if (line.size() < at + n) return -1;
    std::string part = line.substr(at, n);
    if (part[0] == ' ') part[0] = '0';
    return all_digits(part) ? text_to_int(part) : -1;
  };
  if (iequals(cinf->logstyle, "DBRIDGE")) {
    // The layout is "mm/dd/yy hh:mm" and two blanks, with the message from column 16. The
    // short-circuit matters: once the minutes at 12 and 13 have been read, the line has at least
    // 14 characters, so the accesses that follow stay inside it.
    int mo = digits(0, 2), d = digits(3, 2), y = digits(6, 2), h = digits(9, 2), mi = digits(12, 2);
    if (mo < 0 || d < 0 || y < 0 || h < 0 || mi < 0 || line[2] != '/' || line[5] != '/' ||
        line.compare(14, 2, "  ") != 0)
      return false;
    // The two-digit year is taken as 20yy unless that lies more than a year past the log file's
    // date. For a file of 2024, 25 stays 2025, while 99 would be 2099 and becomes 1999.
    int year = 2000 + y;
    if (year > file_date.year + 1) year -= 100;
    msg = line.substr(16);
    when = strfmt("%04d-%02d-%02dT%02d:%02d", year, mo, d, h, mi);
    return true;
  }
  if (iequals(cinf->logstyle, "BINK")) {
    // The length is tested first, so the fixed columns and the substr at 23 are within the line.
    // The " VEK  " tag keeps out lines that another program wrote to the same log.
    if (line.size() < 23 || line.compare(0, 2, "\xFE ") != 0 || line.compare(17, 6, " VEK  ") != 0)
      return false;
    int d = digits(2, 2), h = digits(9, 2), mi = digits(12, 2), s = digits(15, 2), mo = 0;
    // The month is a three-letter name, found by comparing with each of the twelve. When none
    // fits, mo stays 0 and the line is refused.
    for (int m = 1; m <= 12; ++m)
      if (line.compare(5, 3, getmonth(m)) == 0) mo = m;
    if (d < 0 || h < 0 || mi < 0 || s < 0 || mo == 0) return false;
    // The style has no year: the log file's, or the year before when the
    // month lies after the file's.
    int year = mo > file_date.month ? file_date.year - 1 : file_date.year;
    msg = line.substr(23);
    when = strfmt("%04d-%02d-%02dT%02d:%02d:%02d", year, mo, d, h, mi, s);
    return true;
  }
  if (iequals(cinf->logstyle, "FRONTDOOR")) {
    if (line.size() < 12 || line.compare(0, 2, "\xFE ") != 0 || line.compare(10, 2, "  ") != 0)
      return false;
    int h = digits(2, 2), mi = digits(5, 2), s = digits(8, 2);
    if (h < 0 || mi < 0 || s < 0) return false;
    // No date at all: the day the log was last written.
    msg = line.substr(12);
    when = strfmt("%04d-%02d-%02dT%02d:%02d:%02d", file_date.year, file_date.month, file_date.day,
                  h, mi, s);
    return true;
  }
  // With any other log style no line can be read, so last_run finds no start of a run.
  return false;
}

// Takes one log line into `run`: a run's first line begins a new last run.
void take_log_line(const std::string& line, const dos::LocalTime& file_date, LastRun& run,
                   bool& any) {
  static const std::string failures = "Failures in this run: ";
  static const std::string stopped = "VEK stopped: ";
  std::string msg, when;
  if (!parse_log_line(line, file_date, msg, when)) return;
  // Everything gathered from an earlier run is thrown away here, and just the log's name survives.
  // Since the file is read from top to bottom, what remains at its end describes the last run in
  // it.
  if (msg == "VEK Firing up") {
    std::string log = run.log;
    run = LastRun();
    run.log = log;
    run.found = true;
    any = true;
    run.started = when;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Five fields are enough because one log style has no seconds: "2024-05-10T03:00" fills five
    // and leaves sec at 0, for a key of 20240510030000.
    if (std::sscanf(when.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec) >= 5)
      run.started_key = local_key(y, mo, d, h, mi, sec);
  } else if (run.found && msg.compare(0, failures.size(), failures) == 0) {
    // The test for run.found keeps out the tail of a run whose start is not in this file.
    run.failures = text_to_int(msg.substr(failures.size()));
  } else if (run.found && msg.compare(0, stopped.size(), stopped) == 0) {
    run.stopped = msg.substr(stopped.size());
  } else if (run.found && msg == "VEK Finished!") {
    run.finished = true;
  }
}

// The last run as the log tells it; a log rotated since then is looked at
// in its first rotation, plain or compressed, as logrotate leaves it.
LastRun last_run() {
  LastRun run;
  if (cinf->logfile.empty()) return run;
  const std::string& log = cinf->logfile;
  // The files are tried from the newest to the oldest, and the first that holds the start of a run
  // ends the search. The gap from .1 to .2.gz covers a rotation that leaves its first old log
  // uncompressed.
  for (const std::string& path : {log, log + ".1", log + ".1.gz", log + ".2.gz"}) {
    std::time_t written;
    if (!dos::exists(path)) continue;
    if (!dos::file_time(path, written)) continue;
    dos::LocalTime file_date = dos::local_time(written);
    bool any = false;
    run.log = path;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
      // When reading breaks off after a start was seen, the run is kept as far as it was read.
      // Without a start the result is unknown. Older files are not tried in either case, since
      // they could pass off an earlier run as the last.
      if (!dos::each_gzip_line(
              path, [&](const std::string& line) { take_log_line(line, file_date, run, any); })) {
        if (!any) run.unknown = "cannot read " + shown_path(path);
        return run;
      }
    } else {
      dos::TextReader reader;
      if (!reader.open(path)) {
        std::string why = dos::error_text();
        run.unknown = "cannot read " + shown_path(path) + (why.empty() ? "" : ": " + why);
        return run;
      }
      std::string line;
      while (reader.getline(line, nullptr, 4096)) take_log_line(line, file_date, run, any);
    }
    if (any) return run;
  }
  // No run was found anywhere, so the name of the last file tried must not stay behind as if the
  // run came from it.
  run.log.clear();
  return run;
}

std::string day_text(const ArchiveFact& a) {
  return a.name + (a.day > 0 ? strfmt(" (day %d)", a.day) : " (day unknown)");
}

std::string facts_text(const std::vector<ArchiveFact>& facts) {
  std::vector<std::string> parts;
  for (const ArchiveFact& a : facts) parts.push_back(day_text(a));
  return parts.empty() ? "none" : join(parts, ", ");
}

// A negative limit means that none is set, as in purge. Three files give "3, MAXLISTS not set"
// without a limit and "3 of MAXLISTS 5" with a limit of 5.
std::string limit_text(std::size_t count, int limit, const char* keyword) {
  if (limit < 0) return strfmt("%zu, %s not set", count, keyword);
  return strfmt("%zu of %s %d", count, keyword, limit);
}

std::string verdict_text(const GroupStatus& g) {
  if (g.verdict == "behind")
    return "behind by " + counted(g.behind_days, "day", "days") + " (nothing newer than " +
           g.last_day_date + " has arrived since the last run started)";
  return g.verdict;
}

using Json = nlohmann::ordered_json;

// The length of the valid UTF-8 sequence at `s[i]`, 0 when there is none.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // The lead byte tells the length. Continuation bytes (80 to BF), C0 and C1, which could only
  // begin overlong forms, and anything from F5 up give 0. A sequence cut off by the end of the
  // text is refused before its bytes are read.
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  const unsigned char d = byte(i + 1);
  // For these four lead bytes the second byte has a narrower range. ED A0 80, for example, would
  // be the surrogate U+D800 and is refused, while ED 9F BF is U+D7FF and passes.
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d > 0x8F))
    return 0;
  return n;
}

std::string base64(const std::string& bytes) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes become four digits of six bits. The condition adds to i and does not subtract from
  // the size, which is unsigned and would wrap round for a text of fewer than two bytes. The casts
  // keep bytes from 80 up from being sign-extended into the others.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 63];
  }
  // One or two bytes are left over and are padded to four characters: "M" becomes "TQ==" and "fo"
  // becomes "Zm8=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Sets `obj[name]` to the text `s`: as it is when it is UTF-8; otherwise
// with U+FFFD for each byte that is not, and its bytes beside it in
// `name`_bytes (base64), so that nothing of a CP437 name is lost.
void put_text(Json& obj, const std::string& name, const std::string& s) {
  // The library's dump throws on a string that is not valid UTF-8, so invalid bytes must be
  // replaced before the text is stored. A lone byte 81 is shown as U+FFFD and kept as "gQ==" in
  // the _bytes member.
  std::string shown;
  bool valid = true;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_length(s, i);
    if (n == 0) {
      shown += "\xEF\xBF\xBD";
      valid = false;
      // Moves on by a single byte, so that a valid character right after a bad byte is still
      // recognised.
      ++i;
    } else {
      shown.append(s, i, n);
      i += n;
    }
  }
  obj[name] = shown;
  if (!valid) obj[name + "_bytes"] = base64(s);
}

// Sets `obj[name]` to a list of texts, each as put_text writes one; when
// any is not UTF-8, `name`_bytes lists the bytes of each (null for those
// that are).
void put_list(Json& obj, const std::string& name, const std::vector<std::string>& items) {
  // The two arrays are filled in step, so an index means the same item in both. The small object
  // serves only to reuse put_text's check and replacement for one item.
  Json texts = Json::array(), bytes = Json::array();
  bool any = false;
  for (const std::string& item : items) {
    Json one = Json::object();
    put_text(one, "t", item);
    texts.push_back(one["t"]);
    any = any || one.contains("t_bytes");
    bytes.push_back(one.contains("t_bytes") ? one["t_bytes"] : Json());
  }
  obj[name] = texts;
  if (any) obj[name + "_bytes"] = bytes;
}

Json facts_json(const std::vector<ArchiveFact>& facts) {
  Json out = Json::array();
  for (const ArchiveFact& a : facts) {
    Json f = Json::object();
    put_text(f, "file", a.name);
    f["where"] = a.where;
    f["day"] = a.day;
    // Here "date" is the file's own date, the same as "file_date", whereas in the "active" object
    // of status_json it is the date of the list's day. Readers who want the day's date in either
    // place should take "day_date".
    f["date"] = iso_date(a.date);
    f["day_date"] = a.day_date.empty() ? Json() : Json(a.day_date);
    f["file_date"] = iso_date(a.date);
    out.push_back(f);
  }
  return out;
}

}  // namespace

// Lays the parts side by side as decimal digits, so that comparing two keys compares the times: 10
// May 2024, 03:00:00 gives 20240510030000. The year is widened first because the result does not
// fit in 32 bits.
long long local_key(int year, int month, int day, int hour, int minute, int second) {
  return ((((static_cast<long long>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 +
          minute) *
             100 +
         second;
}

NodeStatus node_status() {
  NodeStatus status;
  status.control_file = ctlname;
  DayOrder order(run_date());
  status.date = iso_date(order.today());
  // Without the list and download directories no group can be judged, so the status ends here with
  // a reason and no groups.
  for (const std::string* dir : {&cinf->nlpath, &cinf->dlpath}) {
    if (!dos::is_dir(*dir)) {
      status.unknown = "cannot read the directory " + shown_path(*dir);
      return status;
    }
  }
  // A run holds each directory it works in for its whole length.
  for (const std::string* path : {&cinf->inpath, &cinf->dlpath, &cinf->nlpath, &cinf->magicdir}) {
    dos::LockHolder holder;
    // `locked` and `locked_by` grow together and share their indexes. An empty holder text marks a
    // VEK run, which is how both renderers tell a run at work from a foreign lock.
    if (!path->empty() && dos::lock_holder(*path, holder)) {
      status.locked.push_back(*path);
      status.locked_by.push_back(holder.vek ? "" : dos::holder_text(holder));
    }
  }

  // Read once, before the groups, because each group's verdict weighs its waiting archives against
  // the start and outcome of this run.
  status.last_run = last_run();
  // Critical before unknown before a warning: what is known to be wrong
  // is told first.
  bool critical = false, unknown = false, behind = false;
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    status.groups.push_back(group_status(i, order, status.last_run));
    const std::string& v = status.groups.back().verdict;
    critical = critical || v == "inconsistent" || v == "not started";
    unknown = unknown || v == "unknown";
    behind = behind || v == "behind";
  }
  // The worst verdict decides for the whole node: with one group behind and another not started,
  // the code is the critical one. A group that is current sets none of the flags.
  status.exit_code = critical  ? status_critical
                     : unknown ? status_unknown
                     : behind  ? status_warning
                               : status_ok;
  return status;
}

std::string status_text(const NodeStatus& s) {
  if (!s.unknown.empty())
    return "VEK status of " + s.control_file + ": unknown, " + s.unknown + "\n";
  std::string out = "VEK status of " + s.control_file + " on " + s.date + "\n";
  for (std::size_t i = 0; i < s.locked.size(); ++i) {
    const std::string& held = s.locked[i];
    // The index is checked against locked_by before use; a lock without a holder text is reported
    // as a VEK run.
    if (i < s.locked_by.size() && !s.locked_by[i].empty())
      out += "No VEK run holds " + held + ", but it is locked by " + s.locked_by[i] + "\n";
    else
      out += "A VEK run is working on this node now (it holds " + held + ")\n";
  }
  for (const GroupStatus& g : s.groups) {
    out += "\n" + g.listname + (g.diffname.empty() ? "" : " / " + g.diffname) + ": " +
           verdict_text(g) + "\n";
    if (g.active.empty()) {
      out += "  active list  none\n";
    } else {
      std::string age = g.age_days >= 0 ? counted(g.age_days, "day", "days") + " old"
                                        : "dated " + counted(-g.age_days, "day", "days") + " ahead";
      out += strfmt("  active list  %s, day %d (", g.active.c_str(), g.active_day) + g.active_date +
             "), " + age + ", CRC " + g.crc + "\n";
    }
    out += "  waiting      " + facts_text(g.waiting) + "\n";
    out += "  next run     " + g.next_run + "\n";
    out += "  download     lists " + facts_text(g.lists) + "; " +
           limit_text(g.lists.size(), cinf->maxlists, "MAXLISTS") + "\n";
    if (!g.diffname.empty())
      out += "               diffs " + facts_text(g.diffs) + "; " +
             limit_text(g.diffs.size(), cinf->maxdiffs, "MAXDIFFS") + "\n";
    // Shown under the same setting that makes check_files_bbs do its work; with it off, the empty
    // lists of entries would read as if all were in order.
    if (cinf->updatelist != 0)
      out +=
          std::string("  FILES.BBS    ") +
          (!g.files_bbs_read ? std::string("not read")
           : g.missing_entries.empty() && g.orphan_entries.empty()
               ? "an entry for each archive, none for a file that is gone"
               : counted(static_cast<long long>(g.missing_entries.size()), "entry missing",
                         "entries missing") +
                     ", " + std::to_string(g.orphan_entries.size()) + " for files that are gone") +
          "\n";
    if (!cinf->magiclist.empty()) {
      // The label stands before the first name, and blanks of the same width before those that
      // follow, so the names line up.
      const char* lead = "  magic list   ";
      for (const MagicFact& m : g.magic) {
        // The order of the questions matters: whether the target exists means nothing without a
        // line, and whether it is the newest means nothing for a file that is gone.
        out += lead + m.name + " -> " +
               (!m.listed   ? std::string("no line yet")
                : !m.exists ? m.points_at + " (gone)"
                : m.newest  ? m.points_at + " (the newest)"
                            : m.points_at + " (not the newest)") +
               "\n";
        lead = "               ";
      }
    }
    if (!cinf->magicdir.empty()) {
      std::vector<std::string> copies;
      for (const MagicFact& m : g.magic)
        copies.push_back(m.copy.empty()
                             ? "no copy of " + m.name
                             : m.copy + (m.copy_newest ? " (the newest)" : " (not the newest)"));
      out += "  magic dir    " + join(copies, ", ") + "\n";
    }
    for (const std::string& f : g.findings) out += "  finding      " + f + "\n";
    for (const std::string& f : g.unreadable) out += "  unknown      " + f + "\n";
  }
  // A run that was found is shown even if a reason for an unreadable log is set. The log's name is
  // added only when it differs from the configured one, that is, when the run was found in a
  // rotated log.
  const LastRun& r = s.last_run;
  out += "\nLast run: ";
  if (!r.unknown.empty() && !r.found)
    out += "unknown, " + r.unknown + "\n";
  else if (!r.found)
    out += "none in the log\n";
  else
    out += "started " + r.started + ", " +
           (!r.stopped.empty() ? "stopped: " + r.stopped
            : r.finished       ? std::string("finished")
                               : std::string("did not finish")) +
           ", " +
           (r.failures == 0 ? std::string("no failures")
                            : counted(r.failures, "failure", "failures")) +
           (r.log != cinf->logfile ? " (in " + r.log + ")" : "") + "\n";
  return out;
}

std::string status_json(const NodeStatus& s) {
  // The object type keeps members in the order they are added, so moving a statement below moves
  // the member in the output.
  Json doc = Json::object();
  put_text(doc, "control_file", s.control_file);
  doc["date"] = s.date;
  doc["exit_code"] = s.exit_code;
  // A status that could not be gathered has neither groups nor a last run. Those members are left
  // out, so that a reader does not take empty ones for facts.
  if (!s.unknown.empty()) {
    put_text(doc, "unknown", s.unknown);
    return doc.dump(2) + "\n";
  }
  // Only what a VEK run holds is a run; a lock of anybody else's is named.
  std::vector<std::string> running, others;
  for (std::size_t i = 0; i < s.locked.size(); ++i) {
    if (i < s.locked_by.size() && !s.locked_by[i].empty())
      others.push_back(s.locked[i] + ": " + s.locked_by[i]);
    else
      running.push_back(s.locked[i]);
  }
  put_list(doc, "running", running);
  put_list(doc, "locked_by_others", others);
  Json groups = Json::array();
  for (const GroupStatus& g : s.groups) {
    Json j = Json::object();
    put_text(j, "list_name", g.listname);
    put_text(j, "diff_name", g.diffname);
    j["verdict"] = g.verdict;
    j["behind_days"] = g.behind_days;
    if (g.active.empty()) {
      // The member is written as null and not omitted, so that "no active list" can be told from a
      // missing field.
      j["active"] = nullptr;
    } else {
      Json a = Json::object();
      put_text(a, "file", g.active);
      a["day"] = g.active_day;
      // "date" is the day's date here, as vek(1) has always said.
      a["date"] = g.active_date;
      a["day_date"] = g.active_date;
      a["file_date"] = g.active_file_date;
      a["age_days"] = g.age_days;
      a["crc"] = g.crc;
      j["active"] = a;
    }
    j["waiting"] = facts_json(g.waiting);
    put_text(j, "next_run", g.next_run);
    // The braces make an object because each element is a pair that starts with a string. Adding
    // an element of any other shape would turn the whole into an array.
    j["download"] = {{"lists", facts_json(g.lists)},
                     {"maxlists", cinf->maxlists},
                     {"diffs", facts_json(g.diffs)},
                     {"maxdiffs", cinf->maxdiffs}};
    Json bbs = Json::object();
    put_list(bbs, "missing_entries", g.missing_entries);
    put_list(bbs, "orphan_entries", g.orphan_entries);
    j["files_bbs"] = bbs;
    Json magic = Json::array();
    for (const MagicFact& m : g.magic) {
      Json one = Json::object();
      put_text(one, "name", m.name);
      one["listed"] = m.listed;
      put_text(one, "points_at", m.points_at);
      one["exists"] = m.exists;
      one["newest"] = m.newest;
      put_text(one, "newest_archive", m.newest_archive);
      put_text(one, "copy", m.copy);
      one["copy_newest"] = m.copy_newest;
      magic.push_back(one);
    }
    j["magic"] = magic;
    put_list(j, "findings", g.findings);
    put_list(j, "unknown", g.unreadable);
    groups.push_back(j);
  }
  doc["groups"] = groups;
  const LastRun& r = s.last_run;
  // "last_run" takes three forms: an object holding just "unknown" when the log could not be read,
  // null when no start of a run was found, and the full object otherwise.
  if (!r.found && !r.unknown.empty()) {
    Json run = Json::object();
    put_text(run, "unknown", r.unknown);
    doc["last_run"] = run;
  } else if (!r.found) {
    doc["last_run"] = nullptr;
  } else {
    Json run = Json::object();
    run["started"] = r.started;
    run["finished"] = r.finished;
    run["failures"] = r.failures;
    run["failed"] = r.failed();
    run["stopped"] = r.stopped.empty() ? Json() : Json(r.stopped);
    put_text(run, "log", r.log);
    doc["last_run"] = run;
  }
  return doc.dump(2) + "\n";
}

int show_status(bool json) {
  // A look at the node writes nothing: no log entry, no console echo. The
  // view commands' listings go to files with no name. VEK's own reads leave
  // the access times as they were.
  set_silent(true);
  dos::set_keep_access_times(true);
  NodeStatus status;
  // Name and date are set beforehand because the refusals below never reach node_status, which
  // would fill them in. When it is reached, its result replaces this whole object.
  status.control_file = ctlname;
  status.date = iso_date(run_date());
  // The control file has to be read before the directories it names can be checked, and the
  // short-circuit keeps to that order. Catching Fatal here lets the lines after the block run in
  // the failing cases too.
  try {
    // A look needs no right to write: a monitoring user may only read.
    if (read_control_file() == 0 || check_run_directories(false) == 0)
      status.unknown = "the control file is refused";
    else
      status = node_status();
  } catch (const Fatal&) {
    status.unknown = "cannot read the control file";
  }
  // The run directory and both switches are put back before anything is printed, whichever way the
  // block above ended.
  dos::remove_run_dir();
  dos::set_keep_access_times(false);
  set_silent(false);
  // The report goes to standard output in one piece, and the exit code is the same for text and
  // JSON.
  dos::write_stdout(json ? status_json(status) : status_text(status));
  return status.exit_code;
}

}  // namespace vek
