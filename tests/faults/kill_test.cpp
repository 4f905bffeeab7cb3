// The kill test: a two-week run of build/vek (a list archive arrives in week
// one, an ARC diff in week two; conversion, unpacking, apply-nodediff,
// packing, purge, cleanup, the magic names and FILES.BBS all take part) is
// killed with SIGKILL at file-changing calls chosen with a fixed seed. After
// each kill, and after the normal run that follows it, no archive is lost or
// damaged and FILES.BBS and the magic list are whole; at the end the node
// holds what an uninterrupted run leaves.
//
// VEK_KILLS (default 200) sets the number of kills, spread over the shards;
// VEK_KILL_POINT=N makes shard 0 kill at call N alone (to look at one case).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

constexpr int kShards = 10;
constexpr unsigned kSeed = 20261220;

int kills_wanted() {
  const char* v = std::getenv("VEK_KILLS");
  int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 200;
}

const std::string kFbbsHeader = "; Nodelists and nodediffs of the network";
const std::string kMagicHeader = "; magic names";

// The files of the two weeks, made once per test program.
struct Fixture {
  std::string l116, l123, l130, d130;  // nodelists and the diff, as made
  std::string z16, z23, a30;           // archives as they arrive
  bool ready = false;
  std::string why;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void make_fixture() {
  Fixture& f = fixture();
  if (f.ready || !f.why.empty()) return;
  const std::string gen = build_tool("nodelist-gen");
  if (!exists(gen)) {
    f.why = "nodelist-gen not built";
    return;
  }
  static TempDir work;
  const std::string w = work.path() + "/";
  auto gen_file = [&](const char* kind, const char* day, const std::string& out) {
    RunResult r = run_program({gen, kind, "2026", day, out}, work.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return read_file(out);
  };
  make_dir(w + "a");
  make_dir(w + "b");
  make_dir(w + "c");
  f.l116 = gen_file("list", "116", w + "a/NODELIST.116");
  f.l123 = gen_file("list", "123", w + "b/NODELIST.123");
  f.l130 = gen_file("list", "130", w + "NODELIST.130");
  f.d130 = gen_file("diff", "130", w + "c/NODEDIFF.130");
  // The archivers keep these dates, so unpacked files are dated alike in every run.
  set_date(w + "a/NODELIST.116", 2026, 4, 26);
  set_date(w + "b/NODELIST.123", 2026, 5, 3);
  set_date(w + "c/NODEDIFF.130", 2026, 5, 10);
  EXPECT_TRUE(make_archive(w + "a/NODELIST.Z16", {w + "a/NODELIST.116"}));
  EXPECT_TRUE(make_archive(w + "b/NODELIST.Z23", {w + "b/NODELIST.123"}));
  EXPECT_TRUE(make_archive(w + "c/NODEDIFF.A30", {w + "c/NODEDIFF.130"}));
  f.z16 = read_file(w + "a/NODELIST.Z16");
  f.z23 = read_file(w + "b/NODELIST.Z23");
  f.a30 = read_file(w + "c/NODEDIFF.A30");
  if (f.l116.empty() || f.l130.empty() || f.d130.empty() || f.z16.empty() || f.z23.empty() ||
      f.a30.empty()) {
    f.why = "fixture files could not be made";
    return;
  }
  f.ready = true;
}

void put(const std::string& path, const std::string& bytes, int month, int day) {
  write_file(path, bytes);
  set_date(path, 2026, month, day);
}

std::string magiclist(const Node& n) {
  return n.root() + "/magic.lst";
}

void lay_out(const Node& n) {
  const Fixture& f = fixture();
  std::string c = Node::base_config(n);
  c += "TOSSFILES\nUPDATE_FILELIST\nCONVERT\nAPPLYDIFF\n";
  c += "APPLYCOMMAND apply-nodediff " + n.nl() + " NODELIST NODEDIFF\n";
  c += "MAXLISTS 2\nMAXDIFFS 2\nCLEANUP ALL\n";
  c += "MAGICDIR " + n.magic() + "\nMAGICLIST " + magiclist(n) + "\n";
  n.write_ctl(c);
  write_file(n.dl() + "FILES.BBS", crlf(kFbbsHeader + "\nNODELIST.Z16 Nodelist for day 116\n"));
  put(n.dl() + "NODELIST.Z16", f.z16, 4, 26);
  put(n.magic() + "NODELIST.Z16", f.z16, 4, 26);
  put(n.nl() + "NODELIST.116", f.l116, 4, 26);
  write_file(magiclist(n), crlf(kMagicHeader + "\nNODELIST " + n.dl() + "NODELIST.Z16\n"));
}

void week(const Node& n, int which) {
  if (which == 1)
    put(n.in() + "NODELIST.Z23", fixture().z23, 5, 3);
  else
    put(n.in() + "NODEDIFF.A30", fixture().a30, 5, 10);
}

// The members of a zip archive, names and bytes: archives that vek packs
// carry access times, so their own bytes differ from run to run.
std::string zip_members(const std::string& path, const std::string& cwd) {
  RunResult names = run_program({"unzip", "-Z1", path}, cwd);
  RunResult bytes = run_program({"unzip", "-p", path}, cwd);
  if (names.exit_code != 0 || bytes.exit_code != 0) return "unreadable zip";
  return names.out + "\n" + bytes.out;
}

bool packed_by_vek(const std::string& name) {
  return name == "NODELIST.Z30" || name == "NODEDIFF.Z30";
}

// The node as files: relative path -> bytes (members for archives vek packs).
// Work and capture files ($$$), the log and the fault counter are left out.
std::map<std::string, std::string> snapshot(const Node& n) {
  std::map<std::string, std::string> files;
  for (const char* dir : {"in", "files", "nl", "magic"}) {
    const std::string d = n.root() + "/" + dir;
    for (const std::string& name : list_dir(d)) {
      if (name.size() >= 3 && name.substr(name.size() - 3) == "$$$") continue;
      const std::string path = d + "/" + name;
      files[std::string(dir) + "/" + name] =
          packed_by_vek(name) ? zip_members(path, n.root()) : read_file(path);
    }
  }
  // The magic list names the node's own directories.
  std::string list = read_file(magiclist(n));
  for (std::string::size_type at; (at = list.find(n.root())) != std::string::npos;)
    list.replace(at, n.root().size(), "ROOT");
  files["magic.lst"] = list;
  return files;
}

class KillRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!shim_built()) GTEST_SKIP() << "fault shim not built: " << VEK_FAULT_SHIM;
    make_fixture();
    if (!fixture().ready) GTEST_SKIP() << fixture().why;
  }

  // Problems of the node as a reader or a crash would see it now.
  std::vector<std::string> problems(const Node& n, int weeks_begun) const {
    const Fixture& f = fixture();
    std::vector<std::string> out;
    auto intact = [&](const std::string& path, const std::string& bytes) {
      std::string have = read_file(path);
      if (exists(path) && have != bytes) out.push_back(path + " is damaged");
    };
    // A file the killed run had claimed lies in inbound under its private
    // name; the next run takes it back.
    auto somewhere = [&](const std::string& name, const std::string& bytes) {
      return read_file(n.in() + name) == bytes || read_file(n.dl() + name) == bytes ||
             read_file(n.in() + "." + name + ".claim$$$") == bytes;
    };

    // Every archive that arrived is whole in the inbound or download directory.
    if (weeks_begun >= 1 && !somewhere("NODELIST.Z23", f.z23)) out.push_back("NODELIST.Z23 lost");
    if (weeks_begun >= 2 && !somewhere("NODEDIFF.A30", f.a30) &&
        zip_members(n.dl() + "NODEDIFF.Z30", n.root()) != "NODEDIFF.130\n\n" + f.d130)
      out.push_back("NODEDIFF.A30 lost (and no whole NODEDIFF.Z30)");
    if (weeks_begun < 2 && read_file(n.dl() + "NODELIST.Z16") != f.z16)
      out.push_back("NODELIST.Z16 lost before its purge");
    for (const std::string& dir : {n.in(), n.dl(), n.magic()}) {
      intact(dir + "NODELIST.Z16", f.z16);
      intact(dir + "NODELIST.Z23", f.z23);
      intact(dir + "NODEDIFF.A30", f.a30);
      if (exists(dir + "NODELIST.Z30") &&
          zip_members(dir + "NODELIST.Z30", n.root()) != "NODELIST.130\n\n" + f.l130)
        out.push_back(dir + "NODELIST.Z30 is damaged");
      if (exists(dir + "NODEDIFF.Z30") &&
          zip_members(dir + "NODEDIFF.Z30", n.root()) != "NODEDIFF.130\n\n" + f.d130)
        out.push_back(dir + "NODEDIFF.Z30 is damaged");
    }
    // Lists and the diff under their own names are whole.
    for (const auto& [name, bytes] : std::map<std::string, std::string>{{"NODELIST.116", f.l116},
                                                                        {"NODELIST.123", f.l123},
                                                                        {"NODELIST.130", f.l130},
                                                                        {"NODEDIFF.130", f.d130}}) {
      intact(n.nl() + name, bytes);
      intact(n.dl() + name, bytes);
    }

    // FILES.BBS and the magic list: present, whole lines, known lines only.
    const std::string fbbs = read_file(n.dl() + "FILES.BBS");
    if (!exists(n.dl() + "FILES.BBS")) out.push_back("FILES.BBS missing");
    if (!whole_dos_text(fbbs)) out.push_back("FILES.BBS is partial");
    const std::set<std::string> entries = {kFbbsHeader,
                                           "NODELIST.Z16 Nodelist for day 116",
                                           "NODELIST.Z23 Nodelist for day 123",
                                           "NODELIST.Z30 Nodelist for day 130",
                                           "NODEDIFF.A30 Nodediff for day 130",
                                           "NODEDIFF.Z30 Nodediff for day 130"};
    std::vector<std::string> lines = dos_lines(fbbs);
    if (lines.empty() || lines.front() != kFbbsHeader) out.push_back("FILES.BBS lost its header");
    for (const std::string& l : lines)
      if (entries.count(l) == 0) out.push_back("FILES.BBS line \"" + l + "\" is foreign");

    const std::string ml = read_file(magiclist(n));
    if (!exists(magiclist(n))) out.push_back("magic list missing");
    if (!whole_dos_text(ml)) out.push_back("magic list is partial");
    std::set<std::string> known = {kMagicHeader};
    for (const char* a : {"NODELIST.Z16", "NODELIST.Z23", "NODELIST.Z30"})
      known.insert("NODELIST " + n.dl() + a);
    for (const char* a : {"NODEDIFF.A30", "NODEDIFF.Z30"}) known.insert("NODEDIFF " + n.dl() + a);
    lines = dos_lines(ml);
    if (lines.empty() || lines.front() != kMagicHeader) out.push_back("magic list lost its header");
    for (const std::string& l : lines)
      if (known.count(l) == 0) out.push_back("magic list line \"" + l + "\" is foreign");
    return out;
  }
};

struct Reference {
  long events = 0;  // file-changing calls of the two weeks
  std::map<std::string, std::string> files;
  std::vector<std::string> fbbs;
  std::vector<std::string> leftovers;  // work files an uninterrupted run leaves
  bool ok = false;
};

// The uninterrupted two weeks, counting their file-changing calls.
const Reference& reference() {
  static Reference ref;
  static bool done = false;
  if (done) return ref;
  done = true;
  Node n;
  lay_out(n);
  const std::string counter = n.root() + "/kill.count";
  const auto env = shim_env({{"VEK_KILL_COUNTER", counter}, {"VEK_KILL_AT", "0"}});
  for (int w = 1; w <= 2; ++w) {
    week(n, w);
    RunResult r = n.run_with_env(env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (r.exit_code != 0) return ref;
  }
  std::string count = read_file(counter);
  if (count.size() < sizeof(long)) return ref;
  std::memcpy(&ref.events, count.data(), sizeof(long));
  ref.files = snapshot(n);
  ref.fbbs = dos_lines(read_file(n.dl() + "FILES.BBS"));
  ref.leftovers = work_leftovers(n.root());
  ref.ok = ref.events > 0;
  return ref;
}

// The kill points: one in each of `kills` equal spans of the run's calls.
std::vector<long> kill_points(long events, int kills) {
  std::mt19937_64 rng(kSeed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<long> points;
  for (int i = 0; i < kills; ++i) {
    double at = (i + u(rng)) * static_cast<double>(events) / kills;
    points.push_back(1 + std::min(events - 1, static_cast<long>(at)));
  }
  return points;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "\n  " + x;
  return s;
}

TEST_P(KillRun, NothingIsLost) {
  const Reference& ref = reference();
  ASSERT_TRUE(ref.ok) << "the uninterrupted run failed";
  // The uninterrupted run itself: what the fixture exercises.
  ASSERT_EQ(ref.fbbs, (std::vector<std::string>{kFbbsHeader, "NODEDIFF.Z30 Nodediff for day 130",
                                                "NODELIST.Z23 Nodelist for day 123",
                                                "NODELIST.Z30 Nodelist for day 130"}));
  ASSERT_EQ(ref.files.count("files/NODELIST.Z16"), 0u);
  ASSERT_EQ(ref.files.count("nl/NODELIST.130"), 1u);

  std::printf("uninterrupted run: %ld file-changing calls, work files left:%s\n", ref.events,
              join(ref.leftovers).c_str());
  std::vector<long> points = kill_points(ref.events, kills_wanted());
  if (const char* one = std::getenv("VEK_KILL_POINT")) points.assign(1, std::atol(one));
  int kills = 0, survived = 0, littered = 0;
  std::vector<std::string> lost;
  for (std::size_t i = GetParam(); i < points.size(); i += kShards) {
    const long at = points[i];
    Node n;
    lay_out(n);
    const std::string counter = n.root() + "/kill.count";
    const auto env = shim_env({{"VEK_KILL_COUNTER", counter}, {"VEK_KILL_AT", std::to_string(at)}});
    std::vector<std::string> found;
    bool killed = false;
    for (int w = 1; w <= 2; ++w) {
      week(n, w);
      if (killed) {
        RunResult r = n.run();
        if (r.exit_code != 0) found.push_back("week " + std::to_string(w) + " run failed");
        continue;
      }
      RunResult r = n.run_with_env(env);
      if (r.exit_code != 128 + SIGKILL) {
        if (r.exit_code != 0) found.push_back("week " + std::to_string(w) + " run failed");
        continue;
      }
      killed = true;
      ++kills;
      for (const std::string& p : problems(n, w)) found.push_back("after the kill: " + p);
      r = n.run();
      if (r.exit_code != 0) found.push_back("the run after the kill failed: " + r.out + r.err);
      for (const std::string& p : problems(n, w)) found.push_back("after the next run: " + p);
    }

    // The end state is the uninterrupted run's, FILES.BBS line for line.
    const std::map<std::string, std::string> files = snapshot(n);
    for (const auto& [name, bytes] : ref.files) {
      auto it = files.find(name);
      if (it == files.end())
        found.push_back("at the end " + name + " is missing");
      else if (it->second != bytes)
        found.push_back("at the end " + name + " differs");
    }
    for (const auto& [name, bytes] : files)
      if (ref.files.count(name) == 0) found.push_back("at the end " + name + " is extra");
    std::vector<std::string> fbbs = dos_lines(read_file(n.dl() + "FILES.BBS"));
    if (fbbs != ref.fbbs) found.push_back("at the end FILES.BBS is:" + join(fbbs));

    // Work and capture files a kill left are reused by later runs; counted, not failed.
    std::vector<std::string> left = work_leftovers(n.root());
    for (const std::string& usual : ref.leftovers)
      left.erase(std::remove(left.begin(), left.end(), usual), left.end());
    if (!left.empty()) {
      ++littered;
      std::printf("kill at call %ld left%s\n", at, join(left).c_str());
    }

    if (found.empty()) {
      if (killed) ++survived;
      continue;
    }
    std::ostringstream what;
    what << "kill at call " << at << " of " << ref.events << (killed ? "" : " (never reached)")
         << ":" << join(found);
    lost.push_back(what.str());
    ADD_FAILURE() << what.str();
  }
  std::printf(
      "kill shard %d: %d kills, %d survived whole, %zu with something lost, %d with work files "
      "left\n",
      GetParam(), kills, survived, lost.size(), littered);
  EXPECT_GT(kills, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillRun, ::testing::Range(0, kShards));

}  // namespace
}  // namespace vek::test
