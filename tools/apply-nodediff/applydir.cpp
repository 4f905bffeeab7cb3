// Applying the diffs found in a directory, and the program's command line.
#include "applydir.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "day/day.h"
#include "dos/dos.h"
#include "nodediff.h"

#ifndef APPLY_NODEDIFF_VERSION
#define APPLY_NODEDIFF_VERSION "unknown"
#endif

namespace vek::nodediff {

namespace {

struct Numbered {
  std::string name;  // bare name as on disk
  std::string base;  // before the dot, as on disk
  std::string day;   // the three digits after the dot
};

struct Diff {
  Numbered file;
  std::string bytes;
  bool done = false;
};

struct List {
  Numbered file;
  std::string first_line;
};

bool three_digits(const std::string& ext) {
  return ext.size() == 3 && std::isdigit(static_cast<unsigned char>(ext[0])) &&
         std::isdigit(static_cast<unsigned char>(ext[1])) &&
         std::isdigit(static_cast<unsigned char>(ext[2]));
}

// The files base.nnn in `dir`, in the search's fixed order.
std::vector<Numbered> numbered_files(const std::string& dir, const std::string& base) {
  std::vector<Numbered> files;
  for (const dos::FoundFile& found : dos::find_files(dos::with_sep(dir) + base + ".*", 0)) {
    std::size_t dot = found.name.rfind('.');
    if (dot == std::string::npos || !three_digits(found.name.substr(dot + 1))) continue;
    files.push_back({found.name, found.name.substr(0, dot), found.name.substr(dot + 1)});
  }
  return files;
}

// The first line of the file `path` (without its line end), read from the
// file's head; the whole file only when that line is longer than the head.
bool read_first_line(const std::string& path, std::string& line) {
  constexpr std::size_t head = 4096;
  std::string bytes;
  if (!dos::read_head(path, head, bytes)) return false;
  if (bytes.size() == head && bytes.find_first_of("\n\x1a") == std::string::npos &&
      !dos::read_file(path, bytes)) {
    return false;
  }
  line.assign(first_line(bytes));
  return true;
}

// Hands the new list to a safe rewrite beside its name; nothing appears under
// the name before commit().
class FileOutput : public Output {
 public:
  FileOutput(const std::string& target)
      : file_(target, target + ".$$$", dos::SafeRewrite::Mode::Binary), open_(file_.open()) {}
  bool write(std::string_view bytes) override { return open_ && file_.write_bytes(bytes); }
  bool commit() { return open_ && file_.commit(); }

 private:
  dos::SafeRewrite file_;
  bool open_;
};

// The list a diff applies to, read from its file a piece at a time.
class FileInput : public Input {
 public:
  bool open(const std::string& path) { return file_.open(path); }
  long read(char* buf, std::size_t max) override { return file_.read(buf, max); }

 private:
  dos::FileReader file_;
};

class Reporter {
 public:
  Reporter(Verbosity verbosity, const Say& say, const Say& problems = nullptr)
      : verbosity_(verbosity), say_(say), problems_(problems ? problems : say) {}
  void info(const std::string& line) const {
    if (verbosity_ == Verbosity::Normal) say_(line);
  }
  void problem(const std::string& line) const { problems_(line); }
  void notices(const Outcome& outcome) const {
    for (const std::string& notice : outcome.notices) info(notice);
  }

 private:
  Verbosity verbosity_;
  const Say& say_;
  const Say& problems_;
};

bool bare_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '.' || dos::is_sep(c) ||
        static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

const char usage[] =
    "Usage: apply-nodediff [--quiet] DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]...\n"
    "       apply-nodediff [--quiet] --check FILE\n"
    "       apply-nodediff --help | --version\n"
    "\n"
    "Applies each nodediff DIFFNAME.ddd in DIR to the nodelist LISTNAME.nnn whose\n"
    "first line it copies, and writes LISTNAME.ddd once its CRC is verified.\n"
    "Names match without regard to letter case; diffs already applied are\n"
    "passed over. Several name pairs serve a node of several networks in one\n"
    "call. Progress goes to standard output; errors and diffs left alone go to\n"
    "standard error. --check verifies the CRC of one nodelist.\n"
    "\n"
    "  --quiet    no progress lines (errors and diffs left alone still show)\n"
    "  --check    verify FILE's CRC against its first line\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit code: 0 when all went well or there was nothing to do; 1 after an\n"
    "error, or when a diff is left alone and no list in DIR is at least as new\n"
    "as it (the node is not current), for any name pair.\n"
    "Manual page: apply-nodediff(1).\n";

int usage_error(const std::string& message) {
  dos::write_stderr("apply-nodediff: " + message + "\nTry 'apply-nodediff --help'.\n");
  return 1;
}

}  // namespace

int apply_dir(const std::string& dir, const std::string& listname, const std::string& diffname,
              Verbosity verbosity, const Say& say, const Say& problems) {
  Reporter report(verbosity, say, problems);
  if (!dos::is_dir(dir)) {
    report.problem(dir + ": no such directory");
    return 1;
  }
  auto path = [&](const std::string& name) { return dos::with_sep(dir) + name; };

  std::vector<List> lists;
  for (Numbered& file : numbered_files(dir, listname)) lists.push_back({std::move(file), {}});
  auto has_day = [&](const std::string& day) {
    for (const List& list : lists) {
      if (list.file.day == day) return true;
    }
    return false;
  };

  // A diff whose result is there was applied before: pass it over silently.
  std::vector<Diff> diffs;
  for (Numbered& file : numbered_files(dir, diffname)) {
    if (!has_day(file.day)) diffs.push_back({std::move(file), {}, false});
  }
  if (diffs.empty()) {
    report.info("No nodediff to apply");
    return 0;
  }

  // Only the first lines are needed here; a list is read whole once, when a
  // diff is applied to it.
  for (List& list : lists) {
    if (!read_first_line(path(list.file.name), list.first_line)) {
      report.problem(list.file.name + ": cannot be read");
      return 1;
    }
  }
  for (Diff& diff : diffs) {
    if (!dos::read_file(path(diff.file.name), diff.bytes)) {
      report.problem(diff.file.name + ": cannot be read");
      return 1;
    }
  }

  const DayOrder order;
  // Each pass may write a list that a later diff continues from.
  int applied = 0;
  for (bool progress = true; progress;) {
    progress = false;
    for (Diff& diff : diffs) {
      if (diff.done) continue;
      if (has_day(diff.file.day)) {  // a case variant of this diff made it already
        diff.done = true;
        continue;
      }
      // Every list whose first line the diff names (NODELIST.116 beside
      // nodelist.116), newest first in the day order: a damaged one must not
      // stall the node while a good one is there.
      const std::string_view header = first_line(diff.bytes);
      std::vector<std::size_t> sources;
      for (std::size_t i = 0; i < lists.size(); ++i) {
        if (!header.empty() && lists[i].first_line == header) sources.push_back(i);
      }
      if (sources.empty()) continue;
      std::stable_sort(sources.begin(), sources.end(), [&](std::size_t a, std::size_t b) {
        return order.newer(std::stoi(lists[a].file.day), std::stoi(lists[b].file.day));
      });

      const List* source = nullptr;
      std::string result;
      Outcome outcome;
      std::vector<std::string> refused;  // why the lists tried before did not do
      for (std::size_t index : sources) {
        const List& list = lists[index];
        result = list.file.base + "." + diff.file.day;
        FileInput old_list;
        if (!old_list.open(path(list.file.name))) {
          report.problem(list.file.name + ": cannot be read");
          return 1;
        }
        LineReader old_lines(old_list);
        FileOutput out(path(result));
        outcome = apply_diff(list.file.name, old_lines, {diff.file.name, diff.bytes}, out);
        report.notices(outcome);
        if (outcome.ok && !out.commit()) {
          outcome.ok = false;
          outcome.write_failed = true;
        }
        if (outcome.ok || outcome.write_failed) {
          source = &list;
          break;
        }
        refused.push_back(outcome.error);
      }
      if (source == nullptr || !outcome.ok) {
        if (outcome.write_failed) {
          report.problem(result + ": could not be written in " + dir);
        } else {
          for (const std::string& why : refused) report.problem(why);
          result = lists[sources.front()].file.base + "." + diff.file.day;
        }
        report.problem(diff.file.name + " not applied; " + result + " not written");
        return 1;
      }
      for (const std::string& why : refused) {
        report.info(why + "; " + source->file.name + " taken instead");
      }
      report.info("Applied " + diff.file.name + " to " + source->file.name + ": wrote " + result +
                  ", " + std::to_string(outcome.lines) + " lines, CRC " + crc_text(outcome.crc));
      Numbered made{result, source->file.base, diff.file.day};
      lists.push_back({std::move(made), outcome.first_line});  // may move `source`
      diff.done = true;
      progress = true;
      ++applied;
    }
  }

  int code = 0;
  bool reported = false;
  for (const Diff& diff : diffs) {
    if (diff.done) continue;
    reported = true;
    if (first_line(diff.bytes).empty()) {
      report.problem(diff.file.name + " line 1: empty file, no first line; left alone");
      code = 1;
    } else {
      report.problem(diff.file.name + " left alone: its first line matches no " + listname +
                     " list present");
      // Left alone is fine when a list at least as new is there (an old
      // diff); otherwise the node is behind.
      bool current = false;
      const int day = std::stoi(diff.file.day);
      for (const List& list : lists)
        current = current || order.compare(std::stoi(list.file.day), day) >= 0;
      if (!current) {
        report.problem("No " + listname + " list in " + dir + " is as new as " + diff.file.name +
                       ": the nodelist is not current");
        code = 1;
      }
    }
  }
  if (applied == 0 && !reported) report.info("No nodediff to apply");
  return code;
}

int check_file(const std::string& file, Verbosity verbosity, const Say& say, const Say& problems) {
  Reporter report(verbosity, say, problems);
  std::string bytes;
  if (!dos::read_file(file, bytes)) {
    report.problem(file + ": cannot be read");
    return 1;
  }
  Outcome outcome = check_list({file, bytes});
  report.notices(outcome);
  if (!outcome.ok) {
    report.problem(outcome.error);
    return 1;
  }
  report.info(file + ": CRC " + crc_text(outcome.crc) + " OK, " + std::to_string(outcome.lines) +
              " lines");
  return 0;
}

int apply_nodediff_main(int argc, char** argv) {
  Verbosity verbosity = Verbosity::Normal;
  std::string check;
  bool checking = false;
  std::vector<std::string> names;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      dos::write_stdout(usage);
      return 0;
    } else if (options && arg == "--version") {
      dos::write_stdout("apply-nodediff " APPLY_NODEDIFF_VERSION "\n");
      return 0;
    } else if (options && arg == "--quiet") {
      verbosity = Verbosity::Quiet;
    } else if (options && arg == "--check") {
      if (checking || i + 1 >= argc) return usage_error("--check needs one FILE");
      checking = true;
      check = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      names.push_back(arg);
    }
  }
  const Say say = [](const std::string& line) { dos::write_stdout(line + "\n"); };
  const Say problems = [](const std::string& line) { dos::write_stderr(line + "\n"); };
  if (checking) {
    if (!names.empty()) return usage_error("--check takes one FILE and nothing else");
    return check_file(check, verbosity, say, problems);
  }
  if (names.size() < 3 || names.size() % 2 == 0)
    return usage_error("expected DIR LISTNAME DIFFNAME [LISTNAME DIFFNAME]...");
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (!bare_name(names[i])) {
      return usage_error("'" + names[i] + "' is no bare file name (no dot, wildcard or separator)");
    }
  }
  // Every pair is tried; the result tells whether any failed.
  int code = 0;
  for (std::size_t i = 1; i + 1 < names.size(); i += 2)
    code |= apply_dir(names[0], names[i], names[i + 1], verbosity, say, problems);
  return code;
}

}  // namespace vek::nodediff
