// vek --status: gathers the facts of each name group from the node's
// directories, FILES.BBS, the magic list and the log, and renders them as
// text or as one JSON document. Nothing here writes to the node.
#include "stat/status.h"

#include <algorithm>
#include <cstdio>

#include "cfg/config.h"
#include "day/day.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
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

// The extension comes back without its dot, which the three-digit test in file_day relies on.
std::string ext_of(const std::string& fname) {
  std::string dir, name, ext;
  fsplit(fname, dir, name, ext);
  return ext;
}

// An empty string is not a number, so a file without an extension is never taken for a plain list
// with a day.
bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string iso_date(const Date& d) {
  return strfmt("%04d-%02d-%02d", d.year, d.month, d.day);
}

// Uses local time, so a file written shortly after local midnight shows the new day even where UTC
// is still on the day before.
std::string iso_date(std::time_t when) {
  dos::LocalTime t = dos::local_time(when);
  return strfmt("%04d-%02d-%02d", t.year, t.month, t.day);
}

// The day a list or diff file or archive stands for: a plain file by its
// extension, an archive by its listing (the view command). 0 when unknown.
int file_day(const std::string& dir, const std::string& name) {
  std::string ext = ext_of(name);
  // A plain file such as NODELIST.061 gives day 61 from its name alone; an extension such as Z61
  // is not all digits, so the archive itself has to be listed.
  if (ext.size() == 3 && all_digits(ext)) return read_day(text_to_int(ext));
  // A negative answer is folded to 0, the one value for an unknown day, so that later tests need
  // only ask for a day above 0.
  return std::max(0, read_day(get_num_from_arc(dir + name)));
}

// The name's list files and archives in `dir`, oldest first in the day
// order, equal days by date.
std::vector<ArchiveFact> archives_in(const std::string& dir, const char* where,
                                     const std::string& name, const DayOrder& order) {
  std::vector<ArchiveFact> found;
  // Without this test an unset directory would leave the bare pattern, which searches the current
  // directory. The path is put straight before the name, so it has to end in its separator.
  if (dir.empty()) return found;
  for (const dos::FoundFile& f : dos::find_files(dir + name + ".*", dos::ATTR_NORMAL)) {
    // The pattern takes every extension, so files that merely share the name are dropped here,
    // before an archive listing is spent on them.
    if (valid_listfile(f.name) == 0) continue;
    ArchiveFact a;
    a.name = f.name;
    a.where = where;
    a.day = file_day(dir, f.name);
    dos::file_time(dir + f.name, a.date);
    found.push_back(a);
  }
  // Day numbers restart each year, so a plain less-than would put day 3 before day 362 of the year
  // just ended; the order built on the run date decides instead.
  std::stable_sort(found.begin(), found.end(), [&](const ArchiveFact& a, const ArchiveFact& b) {
    int c = order.compare(a.day, b.day);
    return c != 0 ? c < 0 : a.date < b.date;
  });
  return found;
}

// The active list: the file of the newest day in the active directory, as
// the unpacking step finds it.
void find_active(GroupStatus& g, const std::string& name, const DayOrder& order) {
  int best = find_newest_byext(cinf->nlpath + name + ".*", &g.active);
  if (best <= 0) return;
  g.active_day = best;
  Date date;
  // When the day cannot be placed on the calendar, the date stays empty and the age stays 0, so
  // such a list is never judged behind.
  if (day_date(best, order.today(), date)) {
    g.active_date = iso_date(date);
    // The age is negative for a list dated after today: a list for day 68 seen on day 65 gives -3,
    // which the text report turns into "dated 3 days ahead".
    g.age_days = date_serial(order.today()) - date_serial(date);
  }
  std::string bytes;
  // A list that is found but cannot be read counts as bad, the same as a failed check, and so
  // makes the group inconsistent.
  if (!dos::read_file(cinf->nlpath + g.active, bytes)) {
    g.crc = "bad";
    return;
  }
  // Asked before the full check to keep a list that carries no CRC apart from one whose CRC is
  // wrong: "none" adds no finding, "bad" does.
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

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  // An empty result stands for "no part yet", so a leading empty part would get no separator. The
  // callers here pass only nonempty parts.
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// What the next run would do for the group, in the run's order: toss,
// unpack the newest list, unpack each missing diff and apply, pack the
// resulting list when its preferred archive is not offered yet.
std::string predict(const GroupStatus& g, const std::vector<ArchiveFact>& inbound_lists,
                    const std::vector<ArchiveFact>& inbound_diffs, const std::string& list,
                    const std::string& diff, const DayOrder& order) {
  std::vector<std::string> acts;
  for (const ArchiveFact& a : inbound_lists) acts.push_back("toss " + a.name);
  for (const ArchiveFact& a : inbound_diffs) acts.push_back("toss " + a.name);
  // Without an active list there is nothing to compare days with or to apply a diff to, so the
  // forecast ends with the tosses.
  if (g.active.empty()) return acts.empty() ? "nothing to do" : "would " + join(acts, ", ");

  // Works on copies that include the inbound files, because after the toss these lie beside the
  // downloads. The copies must not change from here on: newest_list and pending hold pointers into
  // them.
  std::vector<ArchiveFact> lists = g.lists, diffs = g.diffs;
  lists.insert(lists.end(), inbound_lists.begin(), inbound_lists.end());
  diffs.insert(diffs.end(), inbound_diffs.begin(), inbound_diffs.end());
  // The day the active list would have after the steps forecast so far. The list, diff and pack
  // steps each start from it, so their order matters: with the active list at day 54, a list for
  // 61 and diffs for 61 and 68, it moves to 61 and only the diff for 68 remains.
  int result = g.active_day;
  const ArchiveFact* newest_list = nullptr;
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
  for (const ArchiveFact& a : diffs)
    if (a.day > 0 && order.newer(a.day, result) && !has_day(lists, a.day)) {
      // Of several archives for one day the first is kept. Download files come before inbound ones
      // in the copy, so the download area wins.
      bool seen = false;
      for (const ArchiveFact* p : pending) seen = seen || p->day == a.day;
      if (!seen) pending.push_back(&a);
    }
  // Needed because inbound diffs were appended after the download ones: with 68 in download and 61
  // inbound, 61 must still come first, since each diff builds on the list before it.
  std::stable_sort(pending.begin(), pending.end(), [&](const ArchiveFact* a, const ArchiveFact* b) {
    return order.compare(a->day, b->day) < 0;
  });
  for (const ArchiveFact* a : pending) {
    // Four cases follow. With applying on, an unpacked diff gives "apply NODEDIFF.061" and a
    // packed one "unpack NODEDIFF.Z61 and apply it". With applying off, a packed diff is only
    // unpacked and an unpacked one needs no action.
    bool unpacked = dos::is_file(cinf->nlpath + diff + "." + day3(a->day));
    std::string act = unpacked ? "apply " + diff + "." + day3(a->day) : "unpack " + a->name;
    if (cinf->applydiff != 0)
      act += unpacked ? "" : " and apply it";
    else if (unpacked)
      continue;
    acts.push_back(act);
    // Only an applied diff moves the list forward; with applying off, the pack step below still
    // names the earlier day.
    if (cinf->applydiff != 0) result = a->day;
  }

  if (!cinf->arcpref.empty()) {
    // The archive name is the first preference letter and the two-digit day, so Z and day 61 give
    // the extension Z61.
    std::string packed = list + "." + std::string(1, cinf->arcpref[0]) + day2(result);
    bool offered = dos::is_file(cinf->dlpath + packed);
    // An archive about to be tossed will be in the download directory by the time packing comes,
    // so it counts as offered. Case is ignored, as inbound names may be spelled otherwise.
    for (const ArchiveFact& a : inbound_lists) offered = offered || iequals(a.name, packed);
    if (!offered) acts.push_back("pack " + upper(packed));
  }
  return acts.empty() ? "nothing to do" : "would " + join(acts, ", ");
}

// FILES.BBS entries missing for an archive, and entries of the group's
// names whose file is gone.
void check_files_bbs(GroupStatus& g, const std::string& list, const std::string& diff) {
  if (cinf->updatelist == 0) return;
  std::string bbs;
  if (!find_files_bbs(bbs)) {
    // One finding replaces a complaint for each archive, and it is enough to make the group
    // inconsistent.
    g.findings.push_back("no FILES.BBS in the download directory while UPDATE_FILELIST is on");
    return;
  }
  for (const std::vector<ArchiveFact>* facts : {&g.lists, &g.diffs})
    for (const ArchiveFact& a : *facts)
      if (has_entry(cinf->dlpath + a.name) == 0) g.missing_entries.push_back(a.name);
  dos::TextReader reader;
  if (!reader.open(bbs, dos::TextReader::Kind::Edited)) return;
  std::string line;
  while (reader.getline(line, nullptr, 4096)) {
    // The file name is the first column. A line that begins with a blank, such as a continued
    // description, yields an empty name and is passed over; a line with no blank at all is taken
    // whole.
    std::string::size_type end = line.find_first_of(" \t");
    std::string name = line.substr(0, end);
    if (name.empty()) continue;
    bool ours = dos::wild_match(list + ".*", name) || dos::wild_match(diff + ".*", name);
    // Only names that could be list or diff files are judged, so an entry for some other file
    // sharing the base name is not reported as gone.
    if (ours && valid_listfile(name) != 0 && !dos::is_file(cinf->dlpath + name))
      g.orphan_entries.push_back(name);
  }
  for (const std::string& n : g.missing_entries)
    g.findings.push_back("FILES.BBS has no entry for " + n);
  for (const std::string& n : g.orphan_entries)
    g.findings.push_back("FILES.BBS describes " + n + ", which is gone");
}

// The magic list's line and the magic directory's copy of one name.
MagicFact magic_of(const std::string& configured, std::vector<std::string>& findings) {
  MagicFact m;
  m.name = configured;
  // Files are searched for under the base name, while the magic list's line further down is
  // matched against the name exactly as configured.
  std::string name = base_name(configured);
  std::string newest;
  int newest_day = find_newest_bydate(cinf->dlpath + name + ".*", newest);
  m.newest_archive = newest;

  if (!cinf->magiclist.empty() && dos::is_file(cinf->magiclist)) {
    dos::TextReader reader;
    std::string line, found;
    if (reader.open(cinf->magiclist, dos::TextReader::Kind::Edited)) {
      // The first line for the name decides; later ones are not read.
      while (!m.listed && reader.getline(line, nullptr, 4096)) {
        if (islistname(line, found) == 0 || found != configured) continue;
        m.listed = true;
        // The path is all that follows the first run of blanks, inner blanks included, less
        // trailing ones. A line with the name alone starts at its end, and one with only blanks
        // after the name finds no start; both leave the path empty, which counts as pointing at no
        // file.
        std::string::size_type blank = line.find_first_of(" \t");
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
      // The directory is compared as well as the name, so a file of the same name elsewhere does
      // not pass as the newest archive.
      m.newest = !newest.empty() && m.exists && iequals(dir, cinf->dlpath) &&
                 iequals(pname + "." + pext, newest);
      // A listed name gets one finding at most: a target that is gone hides the question whether
      // it is the newest. A name with no line yet is no fault and gets none.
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
    int copy_day = find_newest_listfile(cinf->magicdir + name + ".*", copy);
    m.copy = copy;
    // Days are compared rather than names, so a copy of the same day under another extension is
    // still the newest.
    m.copy_newest = !copy.empty() && copy_day == newest_day;
    // With no archive, or one whose day is unknown, there is nothing to hold the copy against, so
    // no finding is made.
    if (!newest.empty() && newest_day > 0 && !m.copy_newest)
      findings.push_back("the magic directory " +
                         (copy.empty() ? "has no copy of " + newest
                                       : "holds " + copy + ", not the newest " + newest));
  }
  return m;
}

GroupStatus group_status(std::size_t i, const DayOrder& order) {
  GroupStatus g;
  g.listname = listnames[i].listname;
  // There may be fewer diff names than list names; an empty one marks a group without diffs, and
  // the diff searches and its magic check are then skipped.
  g.diffname = i < diffnames.size() ? diffnames[i].diffname : "";
  std::string list = base_name(g.listname), diff = base_name(g.diffname);

  // Must come first: waiting and the forecast both compare with the active day found here.
  find_active(g, list, order);
  g.lists = archives_in(cinf->dlpath, "download", list, order);
  if (!diff.empty()) g.diffs = archives_in(cinf->dlpath, "download", diff, order);
  std::vector<ArchiveFact> inbound_lists, inbound_diffs;
  // With tossing off, a run would leave the inbound files where they are, so they count neither as
  // waiting nor in the forecast.
  if (cinf->toss != 0) {
    inbound_lists = archives_in(cinf->inpath, "inbound", list, order);
    if (!diff.empty()) inbound_diffs = archives_in(cinf->inpath, "inbound", diff, order);
  }

  // With an active list, anything newer than it waits, wherever it lies. Without one, only the
  // inbound files are shown, because archives in the download area are not unpacked until a first
  // list is in place.
  if (!g.active.empty()) {
    for (const std::vector<ArchiveFact>* facts :
         {&g.lists, &g.diffs, &inbound_lists, &inbound_diffs})
      for (const ArchiveFact& a : *facts)
        if (order.newer(a.day, g.active_day)) g.waiting.push_back(a);
  } else {
    g.waiting = inbound_lists;
    g.waiting.insert(g.waiting.end(), inbound_diffs.begin(), inbound_diffs.end());
  }
  g.next_run = predict(g, inbound_lists, inbound_diffs, list, diff, order);

  // This check and the magic ones add to the findings, so they must run before the verdict is
  // chosen.
  check_files_bbs(g, list, diff);
  g.magic.push_back(magic_of(g.listname, g.findings));
  if (!g.diffname.empty()) g.magic.push_back(magic_of(g.diffname, g.findings));

  // Takes precedence over other findings. The reason is put in front of them so that a reader
  // meets it first.
  if (g.active.empty()) {
    g.verdict = "not started";
    g.findings.insert(g.findings.begin(),
                      list + " is not unpacked until a first " + list + ".ddd is in NODELISTDIR");
    return g;
  }
  if (g.crc == "bad") g.findings.insert(g.findings.begin(), g.active + " fails its CRC");
  // Inconsistent outranks behind, and behind outranks current. Without findings, a list 9 days old
  // is behind when nothing waits, but current when a newer archive is there for the next run to
  // use.
  if (!g.findings.empty()) {
    g.verdict = "inconsistent";
  } else if (g.age_days > behind_after_days && g.waiting.empty()) {
    g.verdict = "behind";
    g.behind_days = g.age_days;
    int last = g.active_day;
    for (const std::vector<ArchiveFact>* facts : {&g.lists, &g.diffs})
      for (const ArchiveFact& a : *facts)
        if (order.newer(a.day, last)) last = a.day;
    Date date;
    if (day_date(last, order.today(), date)) g.last_day_date = iso_date(date);
  } else {
    g.verdict = "current";
  }
  return g;
}

// One line of the log in the configured style: its message, and the time
// stamp as far as the style tells (the log file's own date fills in).
bool parse_log_line(const std::string& line, const dos::LocalTime& file_date, std::string& msg,
                    std::string& when) {
  // Reads a fixed-width number, giving -1 when the line is too short or the field is not numeric.
  // A leading blank counts as zero, so " 7" is 7.
  auto digits = [&](std::string::size_type at, std::string::size_type n) {
    if (line.size() < at + n) return -1;
    std::string part = line.substr(at, n);
    if (part[0] == ' ') part[0] = '0';
    return all_digits(part) ? text_to_int(part) : -1;
  };
  if (iequals(cinf->logstyle, "DBRIDGE")) {
    int mo = digits(0, 2), d = digits(3, 2), y = digits(6, 2), h = digits(9, 2), mi = digits(12, 2);
    // The number tests come first because they prove the line has at least 14 characters, which
    // keeps the indexing and the compare at 14 within bounds. The two blanks then prove that the
    // message can start at 16.
    if (mo < 0 || d < 0 || y < 0 || h < 0 || mi < 0 || line[2] != '/' || line[5] != '/' ||
        line.compare(14, 2, "  ") != 0)
      return false;
    // Two-digit years are read as 20xx unless that lies more than a year past the log file's date:
    // for a file of 2025, 26 stays 2026 and 99 becomes 1999.
    int year = 2000 + y;
    if (year > file_date.year + 1) year -= 100;
    msg = line.substr(16);
    when = strfmt("%04d-%02d-%02dT%02d:%02d", year, mo, d, h, mi);
    return true;
  }
  if (iequals(cinf->logstyle, "BINK")) {
    // The fixed columns look like "07 Mar 14:05:09 VEK  " after the mark and its blank, with the
    // message from column 23. The length is tested first so that the compares stay inside the
    // line.
    if (line.size() < 23 || line.compare(0, 2, "\xFE ") != 0 || line.compare(17, 6, " VEK  ") != 0)
      return false;
    // The month stays 0 when no name matches, and the line is then refused.
    int d = digits(2, 2), h = digits(9, 2), mi = digits(12, 2), s = digits(15, 2), mo = 0;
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
    // The columns are the mark, a blank, hh:mm:ss, two blanks and the message from column 12, so a
    // shorter line cannot be an entry.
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
  // With any other style no line parses, and the last run is reported as not found.
  return false;
}

LastRun last_run() {
  LastRun run;
  std::time_t written;
  // The file's date is needed before the first line is read, since the styles take their missing
  // year or day from it.
  if (cinf->logfile.empty() || !dos::file_time(cinf->logfile, written)) return run;
  dos::LocalTime file_date = dos::local_time(written);
  dos::TextReader reader;
  if (!reader.open(cinf->logfile)) return run;
  std::string line, msg, when;
  const std::string failures = "Failures in this run: ";
  while (reader.getline(line, nullptr, 4096)) {
    if (!parse_log_line(line, file_date, msg, when)) continue;
    if (msg == "VEK Firing up") {
      // Each start line clears what was gathered, so the last run in the log wins and an earlier
      // run's failures or finish do not carry over. A run still going, or cut short, is left as
      // found but not finished.
      run = LastRun();
      run.found = true;
      run.started = when;
    } else if (run.found && msg.compare(0, failures.size(), failures) == 0) {
      run.failures = text_to_int(msg.substr(failures.size()));
    } else if (run.found && msg == "VEK Finished!") {
      run.finished = true;
    }
  }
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

std::string limit_text(std::size_t count, int limit, const char* keyword) {
  // A negative limit means the keyword is not set. Otherwise three files with a limit of five read
  // "3 of MAXLISTS 5".
  if (limit < 0) return strfmt("%zu, %s not set", count, keyword);
  return strfmt("%zu of %s %d", count, keyword, limit);
}

std::string verdict_text(const GroupStatus& g) {
  if (g.verdict == "behind")
    return strfmt("behind by %ld days (nothing newer than ", g.behind_days) + g.last_day_date +
           " has arrived)";
  return g.verdict;
}

// A string as JSON writes it; bytes outside ASCII (code page 437 names) as
// the characters of the same number, so the document stays valid UTF-8.
std::string js(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += strfmt("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string js_list(const std::vector<std::string>& items) {
  std::vector<std::string> parts;
  for (const std::string& s : items) parts.push_back(js(s));
  return "[" + join(parts, ", ") + "]";
}

// A day of 0 is written as it is, so a reader of the JSON must take it as unknown. The date is
// that of the file, not of the day it stands for.
std::string js_facts(const std::vector<ArchiveFact>& facts) {
  std::vector<std::string> parts;
  for (const ArchiveFact& a : facts)
    parts.push_back("{\"file\": " + js(a.name) + ", \"where\": " + js(a.where) + ", \"day\": " +
                    std::to_string(a.day) + ", \"date\": " + js(iso_date(a.date)) + "}");
  return "[" + join(parts, ", ") + "]";
}

const char* js_bool(bool b) {
  return b ? "true" : "false";
}

}  // namespace

// Expects the control file to be read already, since the directories and name groups come from it.
NodeStatus node_status() {
  NodeStatus status;
  status.control_file = ctlname;
  DayOrder order(run_date());
  status.date = iso_date(order.today());
  for (const std::string* dir : {&cinf->nlpath, &cinf->dlpath}) {
    if (!dos::is_dir(*dir)) {
      status.unknown = "cannot read the directory " + shown_path(*dir);
      // The exit code still has its initial status_unknown here, so a missing directory needs no
      // code of its own.
      return status;
    }
  }
  // A run holds each directory it works in for its whole length.
  for (const std::string* path : {&cinf->inpath, &cinf->dlpath, &cinf->nlpath, &cinf->magicdir})
    if (!path->empty() && dos::lock_held(*path)) status.locked.push_back(*path);

  // Must be set before the loop, as the initial status_unknown is the highest code and would
  // survive every max below.
  status.exit_code = status_ok;
  for (std::size_t i = 0; i < listnames.size(); ++i) {
    status.groups.push_back(group_status(i, order));
    const std::string& v = status.groups.back().verdict;
    // Not started and inconsistent both count as critical. The worst group decides, so one current
    // and one behind give status_warning.
    int code = v == "current" ? status_ok : v == "behind" ? status_warning : status_critical;
    status.exit_code = std::max(status.exit_code, code);
  }
  status.last_run = last_run();
  return status;
}

std::string status_text(const NodeStatus& s) {
  // Returns before the configuration is used, which may not have been read when the status is
  // unknown.
  if (!s.unknown.empty())
    return "VEK status of " + s.control_file + ": unknown, " + s.unknown + "\n";
  std::string out = "VEK status of " + s.control_file + " on " + s.date + "\n";
  for (const std::string& held : s.locked)
    out += "A VEK run is working on this node now (it holds " + held + ")\n";
  for (const GroupStatus& g : s.groups) {
    out += "\n" + g.listname + (g.diffname.empty() ? "" : " / " + g.diffname) + ": " +
           verdict_text(g) + "\n";
    if (g.active.empty()) {
      out += "  active list  none\n";
    } else {
      std::string age = g.age_days >= 0 ? strfmt("%ld days old", g.age_days)
                                        : strfmt("dated %ld days ahead", -g.age_days);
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
    if (cinf->updatelist != 0)
      out += std::string("  FILES.BBS    ") +
             (g.missing_entries.empty() && g.orphan_entries.empty()
                  ? "an entry for each archive, none for a file that is gone"
                  : strfmt("%zu entries missing, %zu for files that are gone",
                           g.missing_entries.size(), g.orphan_entries.size())) +
             "\n";
    if (!cinf->magiclist.empty()) {
      const char* lead = "  magic list   ";
      for (const MagicFact& m : g.magic) {
        // The order of the tests matters: exists means something only for a listed name, and
        // newest only for a file that exists.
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
  }
  const LastRun& r = s.last_run;
  out += "\nLast run: ";
  if (!r.found)
    out += "none in the log\n";
  else
    out += "started " + r.started + ", " + (r.finished ? "finished" : "did not finish") + ", " +
           (r.failures == 0 ? std::string("no failures") : strfmt("%d failures", r.failures)) +
           "\n";
  return out;
}

std::string status_json(const NodeStatus& s) {
  std::string out = "{\n  \"control_file\": " + js(s.control_file) + ",\n";
  out += "  \"date\": " + js(s.date) + ",\n";
  out += "  \"exit_code\": " + std::to_string(s.exit_code) + ",\n";
  // The document ends here with an "unknown" member and has no groups or last run, so a reader
  // must look for it before expecting them.
  if (!s.unknown.empty()) return out + "  \"unknown\": " + js(s.unknown) + "\n}\n";
  out += "  \"running\": " + js_list(s.locked) + ",\n  \"groups\": [";
  const char* sep = "\n";
  // The separator is written before each group and changes after the first, so no comma trails and
  // an empty list of groups is still valid JSON.
  for (const GroupStatus& g : s.groups) {
    out += sep;
    sep = ",\n";
    out += "    {\n      \"list_name\": " + js(g.listname) +
           ",\n      \"diff_name\": " + js(g.diffname) + ",\n";
    out += "      \"verdict\": " + js(g.verdict) + ",\n";
    out += "      \"behind_days\": " + std::to_string(g.behind_days) + ",\n";
    if (g.active.empty())
      out += "      \"active\": null,\n";
    else
      out += "      \"active\": {\"file\": " + js(g.active) +
             ", \"day\": " + std::to_string(g.active_day) + ", \"date\": " + js(g.active_date) +
             ", \"age_days\": " + std::to_string(g.age_days) + ", \"crc\": " + js(g.crc) + "},\n";
    out += "      \"waiting\": " + js_facts(g.waiting) + ",\n";
    out += "      \"next_run\": " + js(g.next_run) + ",\n";
    out += "      \"download\": {\"lists\": " + js_facts(g.lists) +
           ", \"maxlists\": " + std::to_string(cinf->maxlists) +
           ", \"diffs\": " + js_facts(g.diffs) +
           ", \"maxdiffs\": " + std::to_string(cinf->maxdiffs) + "},\n";
    // Both arrays are also empty when the file list is not maintained, a case in which the text
    // report leaves its line out.
    out += "      \"files_bbs\": {\"missing_entries\": " + js_list(g.missing_entries) +
           ", \"orphan_entries\": " + js_list(g.orphan_entries) + "},\n";
    std::vector<std::string> magic;
    for (const MagicFact& m : g.magic)
      magic.push_back(
          "{\"name\": " + js(m.name) + ", \"listed\": " + js_bool(m.listed) +
          ", \"points_at\": " + js(m.points_at) + ", \"exists\": " + js_bool(m.exists) +
          ", \"newest\": " + js_bool(m.newest) + ", \"newest_archive\": " + js(m.newest_archive) +
          ", \"copy\": " + js(m.copy) + ", \"copy_newest\": " + js_bool(m.copy_newest) + "}");
    out += "      \"magic\": [" + join(magic, ", ") + "],\n";
    out += "      \"findings\": " + js_list(g.findings) + "\n    }";
  }
  out += "\n  ],\n  \"last_run\": ";
  const LastRun& r = s.last_run;
  if (!r.found)
    out += "null\n";
  else
    out += "{\"started\": " + js(r.started) + ", \"finished\": " + js_bool(r.finished) +
           ", \"failures\": " + std::to_string(r.failures) + "}\n";
  return out + "}\n";
}

int show_status(bool json) {
  // A look at the node writes nothing: no log entry, no console echo. The
  // view commands' captures go to the run's private directory.
  set_silent(true);
  // Name and date are filled in before anything can fail, so a refused control file still gives a
  // usable report. The exit code keeps its initial status_unknown unless node_status succeeds.
  NodeStatus status;
  status.control_file = ctlname;
  status.date = iso_date(run_date());
  try {
    // The steps depend on each other: the directories are known only once the control file is
    // read, and the private directory must exist before node_status lists archives.
    if (read_control_file() == 0 || check_run_directories() == 0)
      status.unknown = "the control file is refused";
    else if (!dos::make_run_dir())
      status.unknown = "cannot create a private directory in $TMPDIR or /tmp";
    else
      status = node_status();
  } catch (const Fatal&) {
    // A Fatal raised inside node_status also lands here. Its result is assigned only on return, so
    // no half-filled status is reported.
    status.unknown = "cannot read the control file";
  }
  // Reached after success, refusal and Fatal alike, so the private directory does not outlive the
  // look.
  dos::remove_run_dir();
  set_silent(false);
  dos::write_stdout(json ? status_json(status) : status_text(status));
  return status.exit_code;
}

}  // namespace vek
