// The program's entry: banner, command line, control file, then the fixed
// sequence of maintenance steps. Early stops arrive as Fatal.
#include "main/run.h"

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "cfg/config.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/probe.h"
#include "dos/rundir.h"
#include "log/log.h"
#include "mag/mag.h"
#include "purg/purg.h"
#include "stat/status.h"
#include "zip/daystore.h"
#include "zip/zip.h"

namespace vek {

namespace {

constexpr const char* version_line = "VEK v1.11\n";

constexpr const char* usage_text =
    "Usage: vek [switches] [control file]\n"
    "Keeps a node's nodelists and nodediffs current: tosses them from the\n"
    "inbound directory, unpacks, applies diffs, repacks, purges and updates\n"
    "FILES.BBS and the magic list as the control file says.\n"
    "The control file defaults to vek.ctl in the current directory.\n"
    "  --init         first-time setup: make a missing FILES.BBS and magic list,\n"
    "                 put a first list of each LISTNAME into NODELISTDIR from\n"
    "                 the newest list archive in INBOUNDDIR or DOWNLOADDIR (or\n"
    "                 say which to fetch); never overwrites\n"
    "  --check        read the control file, report its mistakes, change nothing\n"
    "  -n, --dry-run  run every step with the real archivers and diff command\n"
    "                 in a private overlay of the node's directories, then\n"
    "                 report the log lines, the files added, removed and\n"
    "                 changed, the FILES.BBS and magic list changes and the\n"
    "                 commands; nothing on the node changes. Run it as the\n"
    "                 user the real run uses; without root the node's files\n"
    "                 must be that user's and group's\n"
    "  -q, --quiet    show only failures on the console (the log is unchanged)\n"
    "  --status       show whether the node is current, change nothing; with\n"
    "                 --json as one JSON document (exit 0 current, 1 behind,\n"
    "                 2 inconsistent or not started, 3 unknown)\n"
    "  -h, -?, --help show this text and exit\n"
    "  --version      show the version and exit\n"
    "Other single-dash switches are ignored.\n"
    "Exit status: 0 the run did its work; 1 it stopped early (or --check found\n"
    "an error); 2 it reached its end but a step failed (see the log); 3 a dry\n"
    "run could not be made (the kernel refused its namespace or overlay) and\n"
    "nothing ran. A dry run otherwise exits as the real run would.\n"
    "First-time setup: vek --init [control file], as root or the node's user.\n"
    "Manual pages: vek(1), vek.ctl(5), apply-nodediff(1).\n";

void refuse_usage(const std::string& reason) {
  dos::write_stderr("vek: " + reason + "\n" + usage_text);
}

// The box of the start-up banner, in code page 437.
std::string banner() {
  const std::string rule(39, '\xCD');
  std::string title = " VEK  v1.11";
  title.resize(39, ' ');
  return "\xC9" + rule + "\xBB\r\n" + "\xBA" + title + "\xBA\r\n" + "\xC8" + rule + "\xBC\r\n";
}

constexpr int lock_wait_seconds = 10 * 60;

// The directory another run holds, for the waiting message.
std::string held_dir;

// The lock of `dir` is somebody else's: a VEK run's, or a program's that is
// none (which the sysop must be told, not of a run that does not exist).
// "" when the kernel does not tell.
std::string held_by(const std::string& dir, const std::string& vek_form,
                    const std::string& other_form) {
  dos::LockHolder holder;
  if (!dos::lock_holder(dir, holder)) return "";
  if (holder.vek) {
    std::string who = "pid " + std::to_string(holder.pid);
    if (holder.uid >= 0) who += ", user " + std::to_string(holder.uid);
    return strfmt(vek_form.c_str(), shown_path(dir).c_str(), who.c_str());
  }
  return strfmt(other_form.c_str(), shown_path(dir).c_str(), dos::holder_text(holder).c_str());
}

void say_waiting() {
  std::string held =
      held_by(held_dir, "Another VEK run is using %s (%s)", "The lock on %s is held by %s");
  if (held.empty()) held = "Another VEK run is using " + shown_path(held_dir);
  dos::write_stderr(held + "; waiting for it to end\n");
}

}  // namespace

int lock_node(std::list<dos::RunLock>& locks, int wait_seconds) {
  // Every directory the run works in, each once, in the order of their
  // device and inode numbers: two runs that name the same directories in
  // other roles take them in one order and cannot deadlock.
  std::vector<std::string> dirs;
  if (cinf->toss != 0) dirs.push_back(cinf->inpath);
  dirs.push_back(cinf->dlpath);
  dirs.push_back(cinf->nlpath);
  dirs.push_back(cinf->magicdir);
  std::vector<std::pair<dos::FileId, std::string>> order;
  for (const std::string& dir : dirs) {
    dos::FileId id;
    if (dir.empty() || !dos::file_id(dir, id)) continue;
    bool seen = false;
    for (const auto& o : order) seen = seen || o.first == id;
    if (!seen) order.emplace_back(id, dos::drop_sep(dir));
  }
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [id, dir] : order) {
    held_dir = dir;
    dos::RunLock& lock = locks.emplace_back();
    dos::RunLock::Result got = lock.acquire(dir, wait_seconds, say_waiting);
    if (got == dos::RunLock::Result::Locked) continue;
    // A lock not taken is never counted as held: two runs would work at once.
    std::string message;
    if (got == dos::RunLock::Result::CannotOpen) {
      message = "Cannot lock " + shown_path(dir) + " against another run: " + lock.problem();
    } else {
      std::string waited = wait_seconds % 60 == 0 ? counted(wait_seconds / 60, "minute", "minutes")
                                                  : counted(wait_seconds, "second", "seconds");
      const std::string gave_up = "Gave up after " + waited + " waiting for ";
      message = held_by(dir, gave_up + "the other VEK run using %s (%s)",
                        gave_up + "the lock on %s, held by %s");
      if (message.empty()) message = gave_up + "the other VEK run using " + shown_path(dir);
    }
    dos::write_stderr(message + "\n");
    log(message, 3, 0);
    locks.clear();
    return 0;
  }
  return 1;
}

namespace {

// Runs one step of the sequence with its own directory listings: each
// directory is read once for the step's searches; the next step reads it
// again only when it changed (see ListingRun).
template <typename Step>
auto step(Step&& run) {
  dos::ListingStep listings;
  return run();
}

// The control file's mistakes, told once at the start: errors at priority
// 3 (each fails its step whenever that step has work), warnings at 2. A log
// style that writes no entry fails the run here: its log always has work.
void tell_findings() {
  for (const Finding& finding : current_findings()) {
    if (finding.step == Step::FirstList) continue;  // told where an archive waits for it
    if (finding.step == Step::Log)
      fail(Failure::LogWrite, finding_line(finding));
    else
      log(finding_line(finding), finding.warning ? 2 : 3, 0);
  }
}

int run_steps() {
  log("VEK Firing up", 3, 0);
  tell_findings();
  if (cinf->ctest != 0 && step(confidence_test) == 0) {
    // The mark --status reads: this run did none of its work.
    log("VEK stopped: the archiver confidence test failed", 3, 0);
    return 1;
  }
  if (cinf->toss != 0) {
    log("Checking for items in inbound to toss", 2, 1);
    step(toss_inbound);
  }
  if (cinf->convert != 0) step(convert_archive);
  log("Checking for items in download path to unarchive", 2, 1);
  step(unarc_to_active);
  if (cinf->applydiff != 0) {
    log("Checking for DIFFS to be applied", 2, 1);
    step(applydiffs);
  }
  log("Checking for new lists to archive", 2, 1);
  step(zip_new_lists);
  log("Checking for old lists to purge", 2, 1);
  step(purge_old);
  step(cleanactive);
  step(magic_update);
  int failed = failure_count();
  if (failed > 0) log_loud(strfmt("Failures in this run: %d", failed), 3);
  log("VEK Finished!", 3, 1);
  return failed > 0 ? exit_failed : exit_done;
}

// The lines of a refused control file go into the log too, where it can be
// written: a run from cron leaves its reason where the sysop looks.
int refuse_run() {
  // Only a log the file names: a refused stranger's file makes no VEK.LOG.
  if (cinf != nullptr && keyword_line("LOGFILE") != 0 && control_file_read_whole())
    for (const std::string& line : refusal_lines()) log(line, 3, 0);
  return exit_stopped;
}

int run_sequence(bool dry) {
  // A directory nobody changed is read once in the whole run, by its checks
  // and its steps.
  dos::ListingRun listings;
  reset_failures();
  set_run_findings({});
  if (read_control_file() == 0 || check_run_directories() == 0) return refuse_run();
  // One reader for the run and --check: what it finds, the run goes by.
  {
    dos::ListingStep look;
    set_run_findings(config_findings(control_file_text()));
  }
  // Two runs over one node never interleave, whatever control files they
  // read: a cron job and a mailer event may start VEK at the same time.
  std::list<dos::RunLock> locks;
  if (lock_node(locks, lock_wait_seconds) == 0) return 1;
  if (dry) return dry_run(run_steps);
  int code = run_steps();
  // What the view command told about archives that stay as they are.
  save_kept_days();
  return code;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine cl;
  struct ModeSwitch {
    const char* name;
    Mode mode;
  };
  static const ModeSwitch modes[] = {{"--check", Mode::Check},
                                     {"--dry-run", Mode::DryRun},
                                     {"-n", Mode::DryRun},
                                     {"--status", Mode::Status},
                                     {"--init", Mode::Init}};
  std::string mode_name;
  // Only '-' begins a switch: '/' begins a path on this system.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      cl.ctlname = arg;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--version") {
      if (!cl.help && !cl.version) (arg == "--version" ? cl.version : cl.help) = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      cl.quiet = true;
      continue;
    }
    if (arg == "--json") {
      cl.json = true;
      continue;
    }
    const ModeSwitch* found = nullptr;
    for (const ModeSwitch& m : modes) {
      if (arg == m.name) found = &m;
    }
    if (found != nullptr) {
      if (!mode_name.empty() && found->mode != cl.mode && cl.refused.empty())
        cl.refused = mode_name + " and " + arg + " exclude each other";
      if (mode_name.empty()) mode_name = arg;
      cl.mode = found->mode;
      continue;
    }
    // Single-dash switches were always ignored; nobody called the DOS
    // program with two dashes, so an unknown one is a mistake.
    if (arg.rfind("--", 0) == 0 && cl.refused.empty()) cl.refused = "unknown switch " + arg;
  }
  return cl;
}

int vek_main(int argc, char** argv) {
  CommandLine cl = parse_command_line(argc, argv);
  if (cl.help) {
    dos::write_stdout(usage_text);
    return exit_done;
  }
  if (cl.version) {
    dos::write_stdout(version_line);
    return exit_done;
  }
  if (!cl.refused.empty()) {
    refuse_usage(cl.refused);
    return exit_stopped;
  }
  switch (cl.mode) {
    case Mode::Run:
    case Mode::Check:
    case Mode::DryRun:
      break;
    case Mode::Status:
    case Mode::Init:
      break;
  }
  if (cl.json && cl.mode != Mode::Status) {
    refuse_usage("--json goes with --status");
    return exit_stopped;
  }

  // A reader that goes away (VEK piped into head) must not end the run
  // between two steps; outside programs get the default back.
  dos::ignore_broken_pipes();
  // A caller's file-size limit below the log's size must make a write fail
  // with its message, not end the run unseen.
  dos::ignore_file_size_limit_signal();
  // Relative settings are taken from the start directory: without it a run
  // would read and write whatever "/" holds.
  std::string lost = dos::start_dir_problem();
  if (!lost.empty()) {
    dos::write_stderr("vek: cannot tell the directory VEK was started in: " + lost + "\n");
    return exit_stopped;
  }
  reset_config();
  set_quiet(cl.quiet);
  ctlname = cl.ctlname;
  if (cl.mode == Mode::Check) return check_control_file();
  if (cl.mode == Mode::Status) return show_status(cl.json);

  if (!cl.quiet && cl.mode != Mode::Init) {
    dos::write_banner(banner());
    dos::write_stdout(dos::console_text("\xFE") + " Running in DOS Mode\n");
  }

  // The run's start is fixed now. Its private directory, made when an
  // outside program first needs it, goes at the end, however the run ends.
  dos::run_start();
  int code = exit_stopped;
  try {
    code = cl.mode == Mode::Init ? init_node() : run_sequence(cl.mode == Mode::DryRun);
  } catch (const Fatal& fatal) {
    code = fatal.code;
  }
  dos::remove_run_dir();
  return code;
}

}  // namespace vek
