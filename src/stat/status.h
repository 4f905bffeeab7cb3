// vek --status: one look at the node, changing nothing (no file written in
// the node, no date touched, no lock taken, no wait; only view commands run):
// per name group the active list, what waits, the download area, FILES.BBS,
// the magic names and a verdict; then the last run as the log tells it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace vek {

// Exit codes of vek --status, as monitoring systems read them.
constexpr int status_ok = 0;        // every group current and consistent
constexpr int status_warning = 1;   // a group is behind
constexpr int status_critical = 2;  // inconsistent, not started, or a bad CRC
constexpr int status_unknown = 3;   // the control file or the node cannot be read

// An archive (or a plain list or diff file) of one of the group's names.
struct ArchiveFact {
  std::string name;   // bare name as on disk
  std::string where;  // "download" or "inbound"
  int day = 0;        // its contents' day; 0 when unknown
  std::time_t date = 0;
  std::string day_date;   // ISO 8601 date the day stands for ("" unknown)
  long long arrived = 0;  // when it arrived (change time), as local_key()
};

// What the magic list and the magic directory hold for one name.
struct MagicFact {
  std::string name;            // as configured
  bool listed = false;         // the magic list has a line for it
  std::string points_at;       // that line's path
  bool exists = false;         // points_at names a file
  bool newest = false;         // points_at is the newest archive of the name
  std::string newest_archive;  // the newest archive in the download directory
  std::string copy;            // the magic directory's copy ("" none)
  bool copy_newest = false;
};

struct GroupStatus {
  std::string listname, diffname;
  std::string active;  // the active list's name ("" when there is none)
  int active_day = -1;
  std::string active_date;       // ISO 8601 date the day stands for
  std::string active_file_date;  // ISO 8601 date of the file itself
  long age_days = 0;
  std::string crc;  // "good", "bad", "none", or "unknown" when unreadable
  std::vector<ArchiveFact> waiting;
  std::string next_run;                   // "would unpack NODEDIFF.Z61 and apply it"
  std::vector<ArchiveFact> lists, diffs;  // download area, oldest first
  std::vector<std::string> missing_entries, orphan_entries;
  bool files_bbs_read = true;    // false: FILES.BBS could not be read
  std::vector<MagicFact> magic;  // the list name's, then the diff name's
  std::string verdict;           // current, behind, not started, inconsistent, unknown
  long behind_days = 0;
  std::string last_day_date;  // behind: the date of the newest day that arrived
  std::vector<std::string> findings;
  std::vector<std::string> unreadable;  // files the verdict needs that could not be read
};

struct LastRun {
  bool found = false;         // the log holds a run's first line
  std::string started;        // ISO 8601, as far as the style tells
  long long started_key = 0;  // the same as local_key()
  bool finished = false;
  int failures = 0;
  std::string stopped;  // why it stopped early ("" when it did not)
  std::string log;      // the file it was found in (the log or a rotated one)
  std::string unknown;  // why the logs could not be read ("" when they could)
  // Failures, or an early stop: its work is not done.
  bool failed() const { return failures > 0 || !stopped.empty(); }
};

// A local time as one comparable number, YYYYMMDDHHMMSS.
long long local_key(int year, int month, int day, int hour, int minute, int second);

struct NodeStatus {
  std::string control_file;
  std::string date;                 // the run's date, ISO 8601
  std::vector<std::string> locked;  // what a running VEK holds
  // Beside each of `locked`: its holder when that is no VEK run ("pid 4242
  // (flock), user 1001, not a VEK run"), else "".
  std::vector<std::string> locked_by;
  std::vector<GroupStatus> groups;
  LastRun last_run;
  std::string unknown;  // why the node cannot be read ("" when it can)
  int exit_code = status_unknown;
};

// Reads the control file `ctlname` names and the node. Changes nothing.
NodeStatus node_status();
std::string status_text(const NodeStatus& status);
std::string status_json(const NodeStatus& status);
// vek --status [--json]: prints the report; returns its exit code.
int show_status(bool json);

}  // namespace vek
