// make bench: VEK's costs beside the floor of the same work (copying, moving,
// listing, reading its files) or a peer doing the same job, measured side by
// side in one run on fixtures made in a temporary directory, as one table:
// work, VEK, floor or peer, ratio, goal, met, peak memory. VEK and its floor
// run in turn, A B A B; the ratio is the median of the ratios pair by pair,
// with their range. Every row runs the vek program itself but the renamed
// FILES.BBS entry, VEK's own FILES.BBS code alone (vek-bench-op). Peak
// memory is the child's getrusage maximum resident size.
// Usage: vek_bench BUILD_DIR SHARED_DATA_DIR
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodediff.h"

namespace fs = std::filesystem;

namespace {

std::string build_dir, data_dir;

struct Sample {
  double ms = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs argv in `cwd` with stdout and stderr to /dev/null; times it from fork
// to its end. A forked child's peak memory counts what the bench held when
// it forked (not the bench's own peak, as a vfork child's would): the bench
// gives back what it no longer needs (malloc_trim) before it measures.
Sample run(const std::vector<std::string>& argv, const std::string& cwd = ".") {
  Sample s;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  s.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.peak_kib = ru.ru_maxrss;
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}

Sample sh(const std::string& line, const std::string& cwd = ".") {
  return run({"/bin/sh", "-c", line}, cwd);
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Row {
  std::string work;
  Sample vek;
  std::string floor_name;
  double floor_ms;
  double ratio_goal;  // VEK / floor at most this; 0: no goal
  long peak_goal_kib = 0;
  std::string goal_text;
  double max_ms = 0;  // an absolute goal; 0: none
  // Measured in turn: the median of the ratios pair by pair and their range.
  double ratio = 0, ratio_min = 0, ratio_max = 0;
  std::string unit = "ms";  // of the VEK and floor figures
};

std::vector<Row> rows;

void add_row(const std::string& work, const Sample& vek, const std::string& floor_name,
             const Sample& floor, double goal, const std::string& goal_text, long peak_goal = 0) {
  Row r{work, vek, floor_name, floor.ms, goal, peak_goal, goal_text};
  if (!floor.ok && floor.ms > 0) r.floor_name += " (failed)";
  rows.push_back(r);
  std::fprintf(stderr, "measured: %s\n", work.c_str());
}

// VEK and its floor run in turn, A B A B, each after its untimed setup,
// after one warm-up of each: the medians of both and of the ratios pair by
// pair, so that a drift of the machine's speed moves both alike.
struct Pair {
  Sample vek, floor;
  double ratio = 0, ratio_min = 0, ratio_max = 0;
};

Pair in_turn(int reps, const std::function<void()>& setup_vek, const std::function<Sample()>& vek,
             const std::function<void()>& setup_floor, const std::function<Sample()>& floor) {
  std::vector<Sample> a, b;
  std::vector<double> ratios;
  bool ok_a = true, ok_b = true;
  for (int i = -1; i < reps; ++i) {
    setup_vek();
    Sample x = vek();
    setup_floor();
    Sample y = floor();
    if (i < 0) continue;
    ok_a = ok_a && x.ok;
    ok_b = ok_b && y.ok;
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(y.ms > 0 ? x.ms / y.ms : 0);
  }
  auto mid = [](std::vector<Sample> v, bool ok) {
    std::sort(v.begin(), v.end(), [](const Sample& p, const Sample& q) { return p.ms < q.ms; });
    Sample m = v[v.size() / 2];
    for (const Sample& x : v) m.peak_kib = std::max(m.peak_kib, x.peak_kib);
    m.ok = ok;
    return m;
  };
  Pair p{mid(a, ok_a), mid(b, ok_b)};
  std::sort(ratios.begin(), ratios.end());
  p.ratio = ratios[ratios.size() / 2];
  p.ratio_min = ratios.front();
  p.ratio_max = ratios.back();
  return p;
}

void add_pair_row(const std::string& work, const Pair& p, const std::string& floor_name,
                  double goal, const std::string& goal_text) {
  add_row(work, p.vek, floor_name, p.floor, goal, goal_text);
  rows.back().ratio = p.ratio;
  rows.back().ratio_min = p.ratio_min;
  rows.back().ratio_max = p.ratio_max;
}

void print_table() {
  std::printf(
      "\n| work | VEK | floor or peer | ratio (range over pairs) | goal | met | peak memory |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    double ratio = r.ratio > 0 ? r.ratio : r.floor_ms > 0 ? r.vek.ms / r.floor_ms : 0;
    bool met = r.vek.ok;
    if (r.ratio_goal > 0) met = met && ratio <= r.ratio_goal;
    if (r.peak_goal_kib > 0) met = met && r.vek.peak_kib <= r.peak_goal_kib;
    if (r.max_ms > 0) met = met && r.vek.ms < r.max_ms;
    std::string ms = r.unit != "ms"     ? std::to_string(r.vek.ms).substr(0, 6) + " " + r.unit
                     : r.vek.ms >= 1000 ? std::to_string(r.vek.ms / 1000).substr(0, 5) + " s"
                                        : std::to_string(r.vek.ms).substr(0, 6) + " ms";
    char floor_ms[64] = "";
    if (r.floor_ms > 0)
      std::snprintf(floor_ms, sizeof floor_ms, " %.2f %s", r.floor_ms, r.unit.c_str());
    char ratio_text[64] = "-";
    if (r.ratio > 0)
      std::snprintf(ratio_text, sizeof ratio_text, "%.2fx (%.2f-%.2f)", ratio, r.ratio_min,
                    r.ratio_max);
    else if (r.floor_ms > 0)
      std::snprintf(ratio_text, sizeof ratio_text, "%.2fx", ratio);
    std::printf("| %s | %s%s | %s%s | %s | %s | %s | %.1f MiB |\n", r.work.c_str(), ms.c_str(),
                r.vek.ok ? "" : " (failed)", r.floor_name.c_str(), floor_ms, ratio_text,
                r.goal_text.c_str(), r.goal_text == "none" ? "-" : (met ? "met" : "NOT met"),
                r.vek.peak_kib / 1024.0);
  }
}

std::string files_bbs_lines(int lines, const std::string& insert_after_half = "") {
  std::string text = "-- Files of the node --\r\n";
  text.reserve(static_cast<size_t>(lines) * 60);
  for (int i = 0; i < lines; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "F%07d.ZIP  A file of the board, number %d\r\n", i, i);
    text += line;
    if (i == lines / 2 && !insert_after_half.empty()) text += insert_after_half;
  }
  return text;
}

std::string ctl_text(const std::string& dir, const std::string& extra) {
  return "INBOUNDDIR " + dir + "/in\r\nDOWNLOADDIR " + dir + "/files\r\nNODELISTDIR " + dir +
         "/nl\r\nLOGFILE " + dir +
         "/vek.log\r\n"
         "ZIP zip -j\r\nUNZIP unzip -o -j\r\nZIPVIEW unzip -Z1\r\nARC arc aw\r\nUNARC arc xwo\r\n"
         "ARCVIEW arc ln\r\nLZH vek-lzh-pack\r\nUNLZH lhasa xfi\r\nLZHVIEW lhasa "
         "l\r\nSKIPTEST\r\n" +
         extra;
}

std::string name_group(const std::string& list, const std::string& diff) {
  return "LISTNAME " + list + "\r\nDIFFNAME " + diff + "\r\nLISTDESC " + list +
         " for day ~D\r\nDIFFDESC " + diff + " for day ~D\r\n";
}

// Today's day of the year, as the run sees it.
int today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_yday + 1;
}

int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

std::string d3(int day) {
  char three[16];
  std::snprintf(three, sizeof three, "%03d", day);
  return three;
}

// Dates `path` `days` before now.
void age(const std::string& path, int days) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

// `file` packed into `archive` with the archiver of `type` (Z, A or L), bare
// names only.
bool pack(char type, const std::string& archive, const std::string& file) {
  const std::string dir = fs::path(file).parent_path().string();
  const std::string name = fs::path(file).filename().string();
  fs::remove(archive);
  Sample s = type == 'Z'   ? run({"zip", "-q", "-j", archive, file})
             : type == 'A' ? run({"arc", "aw", archive, name}, dir)
                           : run({build_dir + "/vek-lzh-pack", archive, file});
  return s.ok && fs::exists(archive);
}

// The list (or diff) `name`.`day` made by nodelist-gen in `dir`, packed as
// `archive`; the plain file is removed unless `keep`.
void make_archive(char type, const std::string& what, int day, const std::string& dir,
                  const std::string& name, const std::string& archive, bool keep = false) {
  const std::string file = dir + "/" + name + "." + d3(day);
  run({build_dir + "/nodelist-gen", what, std::to_string(this_year()), d3(day), file});
  if (!pack(type, archive, file)) std::fprintf(stderr, "cannot pack %s\n", archive.c_str());
  if (!keep) fs::remove(file);
}

// Every file under the node's directories with its size and time, and the
// bytes of FILES.BBS and the magic list: what a steady run must leave as it
// was (the log aside). Kept as a hash, and the memory given back: a child's
// peak memory counts what the bench held when it was started.
std::size_t node_state(const std::string& dir) {
  std::string state;
  for (const char* d : {"/in", "/files", "/nl", "/magic"}) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + d, ec)) {
      struct stat st;
      if (lstat(e.path().c_str(), &st) != 0) continue;
      lines.push_back(e.path().filename().string() + " " + std::to_string(st.st_size) + " " +
                      std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) state += std::string(d) + "/" + l + "\n";
  }
  std::ifstream fbbs(dir + "/files/FILES.BBS", std::ios::binary), magic(dir + "/magic.lst");
  state += std::string(std::istreambuf_iterator<char>(fbbs), std::istreambuf_iterator<char>());
  state += std::string(std::istreambuf_iterator<char>(magic), std::istreambuf_iterator<char>());
  const std::size_t hash = std::hash<std::string>()(state);
  state = std::string();
  malloc_trim(0);
  return hash;
}

// True when a run of vek over the node in `dir` ends well and leaves the node
// as it was (what a steady run must do); says so on stderr otherwise, as
// `what` ("the toss") left it.
bool steady_after(const std::string& dir, const std::string& what) {
  const std::size_t left = node_state(dir);
  Sample again = run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  if (again.ok && node_state(dir) == left) return true;
  std::fprintf(stderr, "a run after %s changed the node in %s\n", what.c_str(), dir.c_str());
  return false;
}

// FILES.BBS upkeep on a FILES.BBS of `lines` lines, each row in turn with
// cp + fsync of that FILES.BBS. A run of vek that tosses one plain diff
// (no outside program reads it) and writes its SORT entry; with `all` also a
// run that purges an old plain diff and its entry (MAXDIFFS), and one entry
// renamed by VEK's own FILES.BBS code (vek-bench-op: in a run the rename
// comes with a repack, the archivers' work). The node holds today's list and
// its archive, whose day the runs remember. What each run left is steady: a
// run after it changes nothing.
void files_bbs_rows(const std::string& root, int lines, bool all, long peak_goal) {
  const std::string dir = root + "/fbbs" + std::to_string(lines), dl = dir + "/files";
  const std::string in = dir + "/in";
  for (const char* d : {"/in", "/files", "/nl", "/src"}) fs::create_directories(dir + d);
  const int day = today();
  int old_day = day - 21;
  if (old_day < 1) old_day += 365;
  const std::string archive = "NODELIST.Z" + d3(day).substr(1);
  make_archive('Z', "list", day, dir + "/src", "NODELIST", dl + "/" + archive, true);
  fs::rename(dir + "/src/NODELIST." + d3(day), dir + "/nl/NODELIST." + d3(day));
  const std::string diff = "NODEDIFF." + d3(day), old_diff = "NODEDIFF." + d3(old_day);
  run({build_dir + "/nodelist-gen", "diff", std::to_string(this_year()), d3(day), in + "/" + diff});
  run({build_dir + "/nodelist-gen", "diff", std::to_string(this_year()), d3(old_day),
       dir + "/src/" + old_diff});
  const std::string master = dir + "/FILES.master";
  write(master,
        files_bbs_lines(lines, archive + " NODELIST for day " + std::to_string(day) + "\r\n" +
                                   old_diff + " NODEDIFF for day " + std::to_string(old_day) +
                                   "\r\nNODELIST.Z23  Nodelist\r\n"));
  write(dir + "/vek.ctl", ctl_text(dir, name_group("NODELIST", "NODEDIFF") +
                                            "TOSSFILES\r\nUPDATE_FILELIST\r\nLISTORDER SORT\r\n"
                                            "MAXDIFFS 1\r\n"));
  const std::string fbbs = dl + "/FILES.BBS";
  const int reps = lines > 200000 ? 5 : 9;
  auto fresh = [&] { copy(master, fbbs); };
  auto floor = [&] {
    return run({"dd", "if=" + fbbs, "of=" + dir + "/copy", "bs=1M", "conv=fsync", "status=none"});
  };
  auto has_entry = [&](const std::string& name) {
    std::ifstream text(fbbs, std::ios::binary);
    std::string line;
    while (std::getline(text, line))
      if (line.compare(0, name.size() + 1, name + " ") == 0) return true;
    return false;
  };
  auto vek = [&](const std::function<bool()>& done) {
    Sample s = run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
    s.ok = s.ok && done();
    return s;
  };
  // The archive's day learned, as in a node that ran before.
  fresh();
  fs::rename(in + "/" + diff, dir + "/src/" + diff);
  run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  fs::rename(dir + "/src/" + diff, in + "/" + diff);
  std::string n = std::to_string(lines / 1000) + " 000";
  auto row = [&](const std::string& work, const Pair& p, double goal, const std::string& text) {
    add_pair_row(work, p, "cp + fsync", goal, text);
    rows.back().peak_goal_kib = peak_goal;
  };
  // What a run left, run again: nothing changes.
  auto check_steady = [&] {
    if (!steady_after(dir, rows.back().work)) rows.back().vek.ok = false;
  };
  row("one SORT entry into a " + n + "-line FILES.BBS (a run of vek tossing a diff)",
      in_turn(
          reps,
          [&] {
            if (fs::exists(dl + "/" + diff)) fs::rename(dl + "/" + diff, in + "/" + diff);
            fresh();
          },
          [&] { return vek([&] { return has_entry(diff) && !fs::exists(in + "/" + diff); }); },
          fresh, floor),
      all ? 2.0 : 0, all ? "2x, 8 MiB" : "8 MiB");
  check_steady();
  if (!all) {
    fs::remove_all(dir);
    return;
  }
  row("purge of one entry and its file, " + n + " lines (a run of vek)",
      in_turn(
          reps,
          [&] {
            fresh();
            copy(dir + "/src/" + old_diff, dl + "/" + old_diff);
            age(dl + "/" + old_diff, 21);
          },
          [&] {
            return vek([&] { return !has_entry(old_diff) && !fs::exists(dl + "/" + old_diff); });
          },
          fresh, floor),
      2.0, "2x");
  check_steady();
  const std::string op = build_dir + "/bench/vek-bench-op";
  row("one entry renamed, " + n + " lines (VEK's FILES.BBS code alone)",
      in_turn(
          reps, fresh,
          [&] {
            return run({op, dl, "rename", "NODELIST.Z23", "NODELIST.A23"});
          },
          fresh, floor),
      2.0, "2x");
  fs::remove_all(dir);
}

// A node of `networks` networks (their archives of type Z, A and L in turn)
// and `files` other archives of the board in the download directory: each
// network's list of today in the active directory, its archive, its diff's
// archive and its magic copies, and an older list archive whose name's
// digits could stand for a day to come (so that its day is asked in every
// run that does not remember it). Settled by two runs, the second one once
// the fixtures are old enough for their answers to be kept.
std::string steady_node(const std::string& root, int networks, int files) {
  const std::string dir = root + "/steady" + std::to_string(networks) + "x" + std::to_string(files);
  for (const char* d : {"/in", "/files", "/nl", "/magic", "/src"}) fs::create_directories(dir + d);
  const int day = today();
  // Ninety days before a day whose last two digits are ten days ahead.
  int old_day = day - 90;
  if (old_day < 1) old_day += 300;
  std::string groups, magic, fbbs;
  const std::string types = "ZAL";
  for (int n = 0; n < networks; ++n) {
    const char type = types[static_cast<size_t>(n) % 3];
    char list[16], diff[16];
    if (n == 0) {
      std::snprintf(list, sizeof list, "NODELIST");
      std::snprintf(diff, sizeof diff, "NODEDIFF");
    } else {
      std::snprintf(list, sizeof list, "NET%02dL", n);
      std::snprintf(diff, sizeof diff, "NET%02dD", n);
    }
    groups += name_group(list, diff);
    const std::string two = d3(day).substr(1), old_two = d3(old_day).substr(1);
    const std::string arc = std::string(list) + "." + type + two;
    const std::string darc = std::string(diff) + "." + type + two;
    const std::string old_arc = std::string(list) + "." + type + old_two;
    make_archive(type, "list", day, dir + "/src", list, dir + "/files/" + arc, true);
    fs::rename(dir + "/src/" + list + "." + d3(day), dir + "/nl/" + list + "." + d3(day));
    make_archive(type, "diff", day, dir + "/src", diff, dir + "/files/" + darc);
    make_archive(type, "list", old_day, dir + "/src", list, dir + "/files/" + old_arc);
    age(dir + "/files/" + old_arc, 90);
    copy(dir + "/files/" + arc, dir + "/magic/" + arc);
    copy(dir + "/files/" + darc, dir + "/magic/" + darc);
    magic += std::string(list) + " " + dir + "/files/" + arc + "\r\n";
    magic += std::string(diff) + " " + dir + "/files/" + darc + "\r\n";
    fbbs += arc + " " + list + " for day " + std::to_string(day) + "\r\n";
    fbbs += darc + " " + diff + " for day " + std::to_string(day) + "\r\n";
    fbbs += old_arc + " " + list + " for day " + std::to_string(old_day) + "\r\n";
  }
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%06d.ZIP", i);
    write(dir + "/files/" + name, "a file of the board");
    fbbs += std::string(name) + "   A file of the board\r\n";
  }
  write(dir + "/files/FILES.BBS", fbbs);
  write(dir + "/magic.lst", magic);
  fbbs = std::string();
  malloc_trim(0);
  write(dir + "/vek.ctl",
        ctl_text(dir, groups +
                          "TOSSFILES\r\nUPDATE_FILELIST\r\nAPPLYDIFF\r\nAPPLYCOMMAND "
                          "apply-nodediff --quiet " +
                          dir +
                          "/nl NODELIST NODEDIFF\r\nMAXLISTS 3\r\nMAXDIFFS 6\r\n"
                          "MAGICDIR " +
                          dir + "/magic\r\nMAGICLIST " + dir + "/magic.lst\r\n"));
  run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  // Answers about files changed within two seconds are not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  return dir;
}

// Steady runs of the four nodes beside listing each node's directories and
// reading its FILES.BBS and magic list, all in turn (A B for each node, then
// again), so that the rows that compare nodes compare runs made at one time.
// A node's row fails when its runs changed it.
void steady_rows(const std::string& root) {
  const int nets[2] = {3, 20}, counts[2] = {2000, 20000};
  struct Node {
    std::string dir;
    std::size_t before = 0;
    std::vector<Sample> vek, floor;
  };
  std::vector<Node> nodes;
  for (int n = 0; n < 2; ++n)
    for (int c = 0; c < 2; ++c) {
      Node node;
      node.dir = steady_node(root, nets[n], counts[c]);
      node.before = node_state(node.dir);
      nodes.push_back(node);
    }
  const int reps = 11;
  for (int i = -1; i < reps; ++i)
    for (Node& node : nodes) {
      Sample v = run({build_dir + "/vek", node.dir + "/vek.ctl"}, node.dir);
      Sample f = sh("ls files in nl magic > /dev/null && cat files/FILES.BBS magic.lst > /dev/null",
                    node.dir);
      if (i < 0) continue;
      node.vek.push_back(v);
      node.floor.push_back(f);
    }
  auto median_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // A row from one figure per round, VEK's and its floor's.
  auto figure_row = [&](const std::string& work, const std::vector<double>& a,
                        const std::vector<double>& b, const std::string& floor_name, bool ok,
                        double goal, const std::string& goal_text, const std::string& unit) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    Sample x, y;
    x.ms = median_of(a);
    x.ok = ok;
    y.ms = median_of(b);
    y.ok = true;
    add_row(work, x, floor_name, y, goal, goal_text);
    Row& r = rows.back();
    r.ratio = median_of(ratios);
    r.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    r.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    r.unit = unit;
  };
  auto ms_of = [](const std::vector<Sample>& v) {
    std::vector<double> out;
    for (const Sample& s : v) out.push_back(s.ms);
    return out;
  };
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    Node& node = nodes[k];
    bool ok = node_state(node.dir) == node.before;
    if (!ok) std::fprintf(stderr, "the steady runs changed the node in %s\n", node.dir.c_str());
    for (const Sample& s : node.vek) ok = ok && s.ok;
    const int n = static_cast<int>(k / 2), c = static_cast<int>(k % 2);
    figure_row("steady run, " + std::to_string(nets[n]) + " networks, " +
                   (c == 0 ? "2 000" : "20 000") + " archives",
               ms_of(node.vek), ms_of(node.floor), "ls + cat FILES.BBS", ok, n == 0 ? 1.5 : 2.0,
               n == 0 ? "1.5x" : "2x", "ms");
    for (const Sample& s : node.vek)
      rows.back().vek.peak_kib = std::max(rows.back().vek.peak_kib, s.peak_kib);
  }
  // The cost of one more archive (µs), round by round: beside the floor's,
  // and with 20 networks beside 3.
  auto per_archive = [&](int n, bool vek) {
    const Node& small = nodes[static_cast<std::size_t>(n) * 2];
    const Node& big = nodes[static_cast<std::size_t>(n) * 2 + 1];
    std::vector<double> out;
    for (int i = 0; i < reps; ++i) {
      const auto& s = vek ? small.vek : small.floor;
      const auto& b = vek ? big.vek : big.floor;
      out.push_back((b[static_cast<std::size_t>(i)].ms - s[static_cast<std::size_t>(i)].ms) *
                    1000.0 / (counts[1] - counts[0]));
    }
    return out;
  };
  for (int n = 0; n < 2; ++n)
    figure_row("cost per archive, " + std::to_string(nets[n]) + " networks", per_archive(n, true),
               per_archive(n, false), "ls + cat", true, n == 0 ? 1.5 : 2.0, n == 0 ? "1.5x" : "2x",
               "us");
  figure_row("cost per archive, 20 networks over 3", per_archive(1, true), per_archive(0, true),
             "3 networks", true, 1.5, "1.5x", "us");
  for (const Node& node : nodes) fs::remove_all(node.dir);
}

// A 64 MB archive tossed by a run of vek from the inbound to the download
// directory on one file system, beside mv and then sync -f (two whole
// processes); and the same toss while another program holds 512 MiB not yet
// written on that file system, beside VEK's quiet toss.
void toss_rows(const std::string& root) {
  const std::string dir = root + "/toss", in = dir + "/in", dl = dir + "/files";
  for (const char* d : {"/in", "/files", "/nl", "/src"}) fs::create_directories(dir + d);
  const int day = today();
  const std::string name = "NODELIST.Z" + d3(day).substr(1);
  // A real archive of today's list (the toss asks its view command first),
  // 64 MiB with a member beside the list, stored as it is.
  const std::string list = dir + "/src/NODELIST." + d3(day);
  run({build_dir + "/nodelist-gen", "list", std::to_string(this_year()), d3(day), list});
  {
    // Written a MiB at a time: the bench stays small, and a child's peak
    // memory counts what its parent held when it was forked.
    std::ofstream out(dir + "/src/FILLER.BIN", std::ios::binary);
    std::string piece(1 << 20, '\0');
    for (int mib = 0; mib < 64; ++mib) {
      for (size_t i = 0; i < piece.size(); i += 4096)
        piece[i] = static_cast<char>((static_cast<size_t>(mib) * piece.size() + i) >> 12);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  run({"zip", "-q", "-0", "-j", in + "/" + name, list, dir + "/src/FILLER.BIN"});
  fs::remove(dir + "/src/FILLER.BIN");
  fs::rename(list, dir + "/nl/NODELIST." + d3(day));
  run({"sync", "-f", in});
  write(dir + "/vek.ctl", ctl_text(dir, name_group("NODELIST", "NODEDIFF") + "TOSSFILES\r\n"));
  auto back = [&] {
    if (fs::exists(dl + "/" + name)) fs::rename(dl + "/" + name, in + "/" + name);
  };
  auto vek = [&] {
    Sample s = run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
    s.ok = s.ok && fs::exists(dl + "/" + name) && !fs::exists(in + "/" + name);
    return s;
  };
  Pair quiet = in_turn(9, back, vek, back, [&] {
    Sample mv = run({"mv", in + "/" + name, dl + "/"});
    Sample sync = run({"sync", "-f", dl});
    mv.ms += sync.ms;
    mv.ok = mv.ok && sync.ok;
    return mv;
  });
  add_pair_row("toss one 64 MiB archive, one file system", quiet, "mv, then sync -f", 1.5, "1.5x");
  // The other program's data: 512 MiB written and not synced, removed
  // (unwritten) after the timed toss.
  const std::string big = dir + "/src/other-program.dat";
  Pair busy = in_turn(
      5,
      [&] {
        back();
        run({"dd", "if=/dev/zero", "of=" + big, "bs=1M", "count=512", "status=none"});
      },
      vek,
      [&] {
        fs::remove(big);
        back();
      },
      vek);
  add_pair_row("the same toss while 512 MiB of another program's are unwritten", busy,
               "VEK's quiet toss", 2.0, "2x");
  // What the toss left is steady: a run after it changes nothing.
  if (!steady_after(dir, "the toss"))
    for (std::size_t i = rows.size() - 2; i < rows.size(); ++i) rows[i].vek.ok = false;
  fs::remove_all(dir);
}

// The real list and diff, "" when the shared data is absent.
std::string real_list() {
  const std::string list = data_dir + "/fidonet-1997/nodelist.362";
  const std::string diff = data_dir + "/fidonet-1997/nodediff.003";
  if (fs::exists(list) && fs::exists(diff)) return list;
  std::fprintf(stderr, "the real list and diff are absent from %s\n", data_dir.c_str());
  return "";
}

// A fresh directory `dir` holding copies of `list` and `diff` (named as the
// real pair) and a configuration for nlpatch.
void nodediff_fixture(const std::string& dir, const std::string& list, const std::string& diff) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  copy(list, dir + "/nodelist.362");
  copy(diff, dir + "/nodediff.003");
  write(dir + "/nlpatch.cfg", "address 2:999/999\noutbound " + dir + "/out\n");
}

Sample apply_nodediff_in(const std::string& dir) {
  return run({build_dir + "/apply-nodediff", dir, "NODELIST", "NODEDIFF"}, dir);
}

// apply-nodediff on the real list and diff, beside cat of the list (one
// program reading it, no shell) and Debian's nlpatch, each in turn, on tmpfs
// where neither waits for the disk.
void nodediff_rows(const std::string& root) {
  (void)root;
  const std::string list = real_list();
  if (list.empty()) return;
  const std::string diff = data_dir + "/fidonet-1997/nodediff.003";
  const std::string dir = "/dev/shm/vek-bench-nd-" + std::to_string(getpid());
  auto fixture = [&] { nodediff_fixture(dir, list, diff); };
  auto vek = [&] { return apply_nodediff_in(dir); };
  Pair beside_cat = in_turn(11, fixture, vek, fixture, [&] {
    return run({"cat", dir + "/nodelist.362"});
  });
  add_pair_row("apply-nodediff, real 2.9 MB list and diff, tmpfs", beside_cat, "cat of the list",
               4.0, "4x");
  Pair peer = in_turn(11, fixture, vek, fixture, [&] {
    return run(
        {"/usr/lib/ifmail/nlpatch", "-I", dir + "/nlpatch.cfg", "nodelist.362", "nodediff.003"},
        dir);
  });
  if (peer.floor.ok)
    add_pair_row("apply-nodediff, real list and diff, tmpfs", peer, "nlpatch (ifcico)", 1.0,
                 "faster");
  else
    add_row("apply-nodediff, real list and diff, tmpfs", peer.vek, "nlpatch failed", Sample{}, 0,
            "none");
  fs::remove_all(dir);
}

// The same on a disk: the new list's fsync is the price of never leaving a
// partial list, so the row has no goal.
void nodediff_disk_row(const std::string& root) {
  const std::string list = real_list();
  if (list.empty()) return;
  const std::string diff = data_dir + "/fidonet-1997/nodediff.003";
  const std::string dir = root + "/nodediff-disk";
  auto fixture = [&] { nodediff_fixture(dir, list, diff); };
  Pair p = in_turn(
      11, fixture, [&] { return apply_nodediff_in(dir); }, fixture,
      [&] {
        return run({"cat", dir + "/nodelist.362"});
      });
  add_pair_row("apply-nodediff, real list and diff, disk (fsync)", p, "cat of the list", 0, "none");
  fs::remove_all(dir);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text without their CR LF (a final Ctrl-Z ends it).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0, end = text.find('\x1a');
  if (end == std::string::npos) end = text.size();
  while (start < end) {
    std::string::size_type nl = text.find('\n', start);
    if (nl == std::string::npos || nl > end) nl = end;
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

std::string crlf_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A list `copies` times the real one (its nodes over and over) and the diff
// that does to each copy what the real diff does to the real list, its new
// first line carrying the CRC of the large result. False when the real diff
// does not begin the new list with an added line.
bool scaled_pair(const std::string& list, const std::string& diff, int copies,
                 const std::string& big_list, const std::string& big_diff) {
  const std::vector<std::string> old_lines = lines_of(read_all(list));
  const std::vector<std::string> diff_lines = lines_of(read_all(diff));
  struct Command {
    char kind;
    long count;
    std::vector<std::string> added;
  };
  std::vector<Command> commands;
  for (std::size_t i = 1; i < diff_lines.size();) {
    Command c{diff_lines[i][0], std::atol(diff_lines[i].c_str() + 1), {}};
    ++i;
    if (c.kind == 'A')
      for (long k = 0; k < c.count && i < diff_lines.size(); ++k)
        c.added.push_back(diff_lines[i++]);
    commands.push_back(c);
  }
  if (commands.empty() || old_lines.empty()) return false;
  // The new list, and the command that adds its first line.
  std::vector<std::string> new_lines;
  std::size_t at = 0;
  long header_command = -1;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    if (c.kind == 'A') {
      if (new_lines.empty()) header_command = static_cast<long>(i);
      new_lines.insert(new_lines.end(), c.added.begin(), c.added.end());
    } else if (c.kind == 'C') {
      for (long k = 0; k < c.count && at < old_lines.size(); ++k)
        new_lines.push_back(old_lines[at++]);
    } else {
      at += static_cast<std::size_t>(c.count);
    }
  }
  if (header_command < 0 || new_lines.empty()) return false;
  const std::string body(
      crlf_text(std::vector<std::string>(new_lines.begin() + 1, new_lines.end())));
  std::uint16_t crc = 0;
  for (int i = 0; i < copies; ++i) crc = vek::nodediff::crc16(body, crc);
  std::string header = new_lines[0];
  header = header.substr(0, header.size() - 5) + vek::nodediff::crc_text(crc);

  // Each further copy lacks the old first line and the new one.
  std::vector<Command> rest;
  bool drop_old = true, drop_new = true;
  for (Command c : commands) {
    if (c.kind == 'C' && drop_old) {
      --c.count;
      drop_old = drop_new = false;
    } else if (c.kind == 'D' && drop_old) {
      --c.count;
      drop_old = false;
    } else if (c.kind == 'A' && drop_new) {
      c.added.erase(c.added.begin());
      --c.count;
      drop_new = false;
    }
    if (c.count > 0) rest.push_back(c);
  }
  auto text_of = [](const std::vector<Command>& cs) {
    std::vector<std::string> out;
    for (const Command& c : cs) {
      out.push_back(std::string(1, c.kind) + std::to_string(c.count));
      out.insert(out.end(), c.added.begin(), c.added.end());
    }
    return crlf_text(out);
  };
  commands[static_cast<std::size_t>(header_command)].added[0] = header;
  std::string big_diff_text = crlf_text({old_lines[0]}) + text_of(commands);
  const std::string rest_text = text_of(rest);
  const std::string old_body =
      crlf_text(std::vector<std::string>(old_lines.begin() + 1, old_lines.end()));
  std::string big_list_text = crlf_text({old_lines[0]}) + old_body;
  for (int i = 1; i < copies; ++i) {
    big_diff_text += rest_text;
    big_list_text += old_body;
  }
  write(big_list, big_list_text);
  write(big_diff, big_diff_text);
  return true;
}

// apply-nodediff's growth: a list ten times the real one beside the real
// one, and beside cat of the large list, on tmpfs.
void nodediff_growth_rows(const std::string& root) {
  const std::string list = real_list();
  if (list.empty()) return;
  const std::string diff = data_dir + "/fidonet-1997/nodediff.003";
  const std::string big_list = root + "/nodelist.big", big_diff = root + "/nodediff.big";
  // Made in a child: a child's peak memory counts what its parent held when
  // it was forked, so the bench itself stays small.
  pid_t maker = fork();
  if (maker == 0) _exit(scaled_pair(list, diff, 10, big_list, big_diff) ? 0 : 1);
  int status = 1;
  waitpid(maker, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the real diff does not start by adding the new first line\n");
    return;
  }
  const std::string dir = "/dev/shm/vek-bench-ndx-" + std::to_string(getpid());
  const std::string small = dir + "-real";
  auto big_fixture = [&] { nodediff_fixture(dir, big_list, big_diff); };
  const std::string mb = std::to_string(fs::file_size(big_list) / 1000000);
  // Beside reading that list alone, for scale: writing a list this size to
  // tmpfs costs about as much again (cp of it), so this row carries no goal;
  // the goal is the growth below.
  Pair beside_cat = in_turn(
      11, big_fixture, [&] { return apply_nodediff_in(dir); }, big_fixture,
      [&] {
        return run({"cat", dir + "/nodelist.362"});
      });
  add_pair_row("apply-nodediff, a " + mb + " MB list (10x the real one), tmpfs", beside_cat,
               "cat of that list", 0, "none");
  Pair growth = in_turn(
      11, big_fixture, [&] { return apply_nodediff_in(dir); },
      [&] { nodediff_fixture(small, list, diff); }, [&] { return apply_nodediff_in(small); });
  add_pair_row("apply-nodediff growth, 10x list over the real one", growth, "the real list", 11.0,
               "11x");
  fs::remove_all(small);
  fs::remove_all(dir);
}

// 10 000 inbound lists tossed, described and purged in one run.
void flood_row(const std::string& root, int count) {
  const std::string dir = root + "/flood";
  for (const char* d : {"/in", "/files", "/nl", "/src"}) fs::create_directories(dir + d);
  // A ZIP and an ARC archive of one list: each name gets the archive its
  // type letter says (one of another type is refused); the other letters
  // name no archiver, and no command reads them.
  const std::string zip = dir + "/src/NODELIST.Z23", arc = dir + "/src/NODELIST.A23";
  make_archive('Z', "list", 123, dir + "/src", "NODELIST", zip, true);
  make_archive('A', "list", 123, dir + "/src", "NODELIST", arc, true);
  // The node's first list.
  fs::rename(dir + "/src/NODELIST.123", dir + "/nl/NODELIST.123");
  write(dir + "/files/FILES.BBS", "-- Nodelists --\r\n");
  write(dir + "/vek.ctl", ctl_text(dir, name_group("NODELIST", "NODEDIFF") +
                                            "TOSSFILES\r\nUPDATE_FILELIST\r\nMAXLISTS 2\r\n"));
  const std::string letters = "ZABCDEFGHIJKMNOPQRSTUVWXY";
  int made = 0;
  for (char suffix = 0; made < count && suffix <= 'Z'; suffix = suffix == 0 ? 'A' : suffix + 1)
    for (char c : letters)
      for (int d = 0; d < 100 && made < count; ++d, ++made) {
        char name[32];
        std::snprintf(name, sizeof name, "NODELIST.%c%02d%s", c, d,
                      suffix == 0 ? "" : std::string(1, suffix).c_str());
        copy(c == 'A' ? arc : zip, dir + "/in/" + name);
      }
  Sample mv = sh("mkdir -p moved && mv in/* moved/ && sync -f moved && mv moved/* in/", dir);
  Sample vek = run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  add_row("flood: " + std::to_string(made) + " inbound lists tossed, described, purged", vek,
          "mv of them + sync -f", mv, 0, "under 20 s");
  rows.back().max_ms = 20000;
  // What the flood left settles: among ten thousand archives of one day the
  // purge keeps the two tossed last, so the next run packs the list's own
  // archive again, and a run two seconds later keeps its day (an answer
  // about a file changed within two seconds is not kept). A run after that
  // changes nothing.
  Sample settle = run({build_dir + "/vek", dir + "/vek.ctl"}, dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  settle.ok = settle.ok && run({build_dir + "/vek", dir + "/vek.ctl"}, dir).ok;
  if (!settle.ok || !steady_after(dir, "the flood")) rows.back().vek.ok = false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vek_bench BUILD_DIR SHARED_DATA_DIR [ROWS...]\n");
    return 2;
  }
  build_dir = fs::absolute(argv[1]).string();
  data_dir = argv[2];
  // The helpers beside vek (vek-lzh-pack) are found as in an installed node.
  std::string path =
      build_dir + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
  // ext4 passes over an inode freed in the last 30 seconds when it makes a
  // file, and looking past many slows every file made: a bench right after
  // another (which removed its fixtures) waits for those to age.
  const std::string last = "/tmp/vek-bench.last";
  struct stat marker;
  if (stat(last.c_str(), &marker) == 0) {
    const long since = static_cast<long>(std::time(nullptr) - marker.st_mtime);
    if (since >= 0 && since < 35) {
      std::fprintf(stderr, "waiting %ld s: the last bench's fixtures were removed %ld s ago\n",
                   35 - since, since);
      std::this_thread::sleep_for(std::chrono::seconds(35 - since));
    }
  }
  char tmpl[] = "/tmp/vek-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  std::fprintf(stderr, "fixtures in %s\n", root.c_str());

  // Each group of rows by its name; naming some runs only those.
  const std::vector<std::pair<std::string, std::function<void()>>> groups = {
      {"fbbs", [&] { files_bbs_rows(root, 100000, true, 8 << 10); }},
      {"fbbs-large", [&] { files_bbs_rows(root, 1000000, false, 8 << 10); }},
      {"toss", [&] { toss_rows(root); }},
      {"steady", [&] { steady_rows(root); }},
      {"nodediff", [&] { nodediff_rows(root); }},
      {"nodediff-growth", [&] { nodediff_growth_rows(root); }},
      {"nodediff-disk", [&] { nodediff_disk_row(root); }},
      {"flood", [&] { flood_row(root, 10000); }},
  };
  std::vector<std::string> wanted(argv + 3, argv + argc);
  for (const auto& [name, rows_of] : groups) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    // What the groups before left unwritten (the toss's other program, the
    // flood's removals) is on disk before this group measures.
    ::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rows_of();
  }
  print_table();
  fs::remove_all(root);
  ::sync();  // the removals on disk before the next bench's wait begins
  write(last, "");
  return 0;
}
