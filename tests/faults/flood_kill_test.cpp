// The kill test over a flood: 50 list archives arrive at once and one run
// tosses, describes and purges them (each name's files in one FILES.BBS
// rewrite). The run is killed with SIGKILL at file-changing calls spread over
// it. After each kill no archive the uninterrupted run keeps is lost or
// damaged, FILES.BBS is whole and names each file there at most once; after
// the run that follows, the node holds exactly what the uninterrupted run
// leaves, one entry per file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/node.h"

namespace vek::test {
namespace {

constexpr int kLists = 50;
constexpr int kKeep = 3;
constexpr int kShards = 5;
constexpr int kKillsPerShard = 5;
const std::string kHeader = "-- Nodelists --";
// The flooded node has no first list: a run that reaches its end fails on
// the list archive that waits for one (vek --init), and on nothing else.
constexpr int kWaitsForInit = 2;

std::string arc_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "NODELIST.Z%02d", i + 1);
  return name;
}

// The flood's archives, made once per test program.
const std::vector<std::string>& archives() {
  static std::vector<std::string> made = [] {
    std::vector<std::string> out;
    static TempDir work;
    for (int i = 0; i < kLists; ++i) {
      char list[32];
      std::snprintf(list, sizeof list, "NODELIST.%03d", i + 1);
      write_file(work / list, sample_text(";A Nodelist for day " + std::to_string(i + 1), 5 + i));
      if (!make_archive(work / arc_name(i), {work / list})) return std::vector<std::string>{};
      out.push_back(read_file(work / arc_name(i)));
    }
    return out;
  }();
  return made;
}

void lay_out(const Node& n) {
  n.write_ctl(Node::base_config(n) + "TOSSFILES\nUPDATE_FILELIST\nMAXLISTS " +
              std::to_string(kKeep) + "\n");
  write_file(n.dl() + "FILES.BBS", crlf(kHeader + "\n"));
  for (int i = 0; i < kLists; ++i) {
    write_file(n.in() + arc_name(i), archives()[i]);
    set_date(n.in() + arc_name(i), 2026, 1 + i / 28, 1 + i % 28);
  }
}

// The inbound and download directories as files, work files aside.
std::map<std::string, std::string> snapshot(const Node& n) {
  std::map<std::string, std::string> files;
  for (const auto& [dir, tag] : {std::pair{n.in(), "in/"}, std::pair{n.dl(), "files/"}})
    for (const std::string& name : list_dir(dir))
      if (name.size() < 3 || name.substr(name.size() - 3) != "$$$")
        files[tag + name] = read_file(dir + name);
  return files;
}

struct Reference {
  long events = 0;
  std::map<std::string, std::string> files;
  std::set<std::string> kept;  // archives the uninterrupted run keeps
  bool ok = false;
};

const Reference& reference() {
  static Reference ref = [] {
    Reference r;
    Node n;
    lay_out(n);
    const std::string counter = n.root() + "/kill.count";
    RunResult run = n.run_with_env(shim_env({{"VEK_KILL_COUNTER", counter}, {"VEK_KILL_AT", "0"}}));
    EXPECT_EQ(run.exit_code, kWaitsForInit) << run.out << run.err;
    EXPECT_TRUE(waits_for_init(n)) << run.out;
    std::string count = read_file(counter);
    if (run.exit_code != kWaitsForInit || count.size() < sizeof(long)) return r;
    std::memcpy(&r.events, count.data(), sizeof(long));
    r.files = snapshot(n);
    for (int i = 0; i < kLists; ++i)
      if (r.files.count("files/" + arc_name(i)) != 0) r.kept.insert(arc_name(i));
    r.ok = r.events > 0;
    return r;
  }();
  return ref;
}

class FloodKill : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!shim_built()) GTEST_SKIP() << "fault shim not built: " << VEK_FAULT_SHIM;
    ASSERT_EQ(archives().size(), static_cast<size_t>(kLists)) << "the archives could not be made";
  }
};

// What a reader or a crash would find wrong with the node now: a damaged
// archive, a kept one gone (a held one waits in the inbound directory under
// its private name), FILES.BBS partial or without its header, an entry of a
// file that is not there, a file with two entries.
std::vector<std::string> problems(const Node& n, const Reference& ref) {
  std::vector<std::string> out;
  for (int i = 0; i < kLists; ++i) {
    const std::string name = arc_name(i), bytes = archives()[i];
    const std::string held = n.in() + "." + name + ".claim$$$";
    for (const std::string& path : {n.in() + name, held, n.dl() + name})
      if (exists(path) && read_file(path) != bytes) out.push_back(path + " damaged");
    if (ref.kept.count(name) != 0 && read_file(n.in() + name) != bytes &&
        read_file(held) != bytes && read_file(n.dl() + name) != bytes)
      out.push_back(name + " lost");
  }
  const std::string fbbs = read_file(n.dl() + "FILES.BBS");
  if (!exists(n.dl() + "FILES.BBS")) out.push_back("FILES.BBS missing");
  if (!whole_dos_text(fbbs)) out.push_back("FILES.BBS is partial");
  std::vector<std::string> lines = dos_lines(fbbs);
  if (lines.empty() || lines.front() != kHeader) out.push_back("FILES.BBS lost its header");
  std::set<std::string> named;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find(' '));
    if (!named.insert(name).second) out.push_back("two entries of " + name);
    if (!exists(n.dl() + name)) out.push_back("an entry of " + name + ", which is not there");
  }
  return out;
}

TEST_P(FloodKill, NothingIsLostAndOneEntryPerFile) {
  const Reference& ref = reference();
  ASSERT_TRUE(ref.ok) << "the uninterrupted run failed";
  ASSERT_EQ(ref.kept.size(), static_cast<size_t>(kKeep));
  // The uninterrupted run: the kept archives, each with one entry.
  std::vector<std::string> entries = dos_lines(ref.files.at("files/FILES.BBS"));
  ASSERT_EQ(entries.size(), 1u + kKeep) << ref.files.at("files/FILES.BBS");

  const int kills = kShards * kKillsPerShard;
  for (int k = GetParam(); k < kills; k += kShards) {
    const long at = 1 + (ref.events - 1) * k / kills + (ref.events / kills) / 2;
    Node n;
    lay_out(n);
    const std::string counter = n.root() + "/kill.count";
    RunResult r = n.run_with_env(
        shim_env({{"VEK_KILL_COUNTER", counter}, {"VEK_KILL_AT", std::to_string(at)}}));
    std::vector<std::string> found;
    if (r.exit_code == 128 + SIGKILL) {
      for (const std::string& p : problems(n, ref)) found.push_back("after the kill: " + p);
    } else {
      found.push_back("the kill at call " + std::to_string(at) + " never came");
    }
    // On the clock the uninterrupted run had, and with nothing killed.
    r = n.run_with_env(
        shim_env({{"VEK_KILL_COUNTER", n.root() + "/after.count"}, {"VEK_KILL_AT", "0"}}));
    if (r.exit_code != kWaitsForInit)
      found.push_back("the run after the kill failed: " + r.out + r.err);
    for (const std::string& p : problems(n, ref)) found.push_back("after the next run: " + p);
    const std::map<std::string, std::string> files = snapshot(n);
    for (const auto& [name, bytes] : ref.files)
      if (files.count(name) == 0 || files.at(name) != bytes)
        found.push_back("at the end " + name + " differs:\n" +
                        (files.count(name) != 0 ? files.at(name) : std::string("(missing)")));
    for (const auto& [name, bytes] : files)
      if (ref.files.count(name) == 0) found.push_back("at the end " + name + " is extra");
    std::string all;
    for (const std::string& f : found) all += "\n  " + f;
    EXPECT_TRUE(found.empty()) << "kill at call " << at << " of " << ref.events << ":" << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, FloodKill, ::testing::Range(0, kShards));

// FILES.BBS is rewritten as often for a flood as for one arrival: the toss
// of a name writes its files' entries in one rewrite, the purge removes its
// victims' entries in one.
TEST(FloodRewrites, AsManyForFiftyListsAsForOne) {
  if (!shim_built()) GTEST_SKIP() << "fault shim not built: " << VEK_FAULT_SHIM;
  ASSERT_EQ(archives().size(), static_cast<size_t>(kLists)) << "the archives could not be made";
  auto rewrites = [](int lists) {
    Node n;
    lay_out(n);
    for (int i = lists; i < kLists; ++i) ::unlink((n.in() + arc_name(i)).c_str());
    const std::string report = n.root() + "/shim.report";
    // A fault far past any call: every close of a FILES.BBS work file
    // (WORKFILE.$$$, the purge's TEMPFILE.$$$) is only counted.
    RunResult r = n.run_with_env(shim_env({{"VEK_FAULT_PATH", "FILE.$$$"},
                                           {"VEK_FAULT_CALL", "close"},
                                           {"VEK_FAULT_ERRNO", "EIO"},
                                           {"VEK_FAULT_NTH", "1000000"},
                                           {"VEK_FAULT_REPORT", report}}));
    expect_only_waits_for_init(n, r);
    EXPECT_EQ(dos_lines(read_file(n.dl() + "FILES.BBS")).size(),
              1u + static_cast<size_t>(std::min(lists, kKeep)));
    return read_report(report).seen();
  };
  EXPECT_EQ(rewrites(1), 1);       // the toss
  EXPECT_EQ(rewrites(kLists), 2);  // and the purge
}

// Each archive's day number is asked once in the run: when its entry is
// described, and the unpacking and the purge use that answer.
TEST(FloodQueries, EachArchiveIsAskedOnce) {
  ASSERT_EQ(archives().size(), static_cast<size_t>(kLists)) << "the archives could not be made";
  Node n;
  lay_out(n);
  const std::string asked = n.root() + "/asked", view = n.root() + "/view";
  write_file(view, "#!/bin/sh\nfor a; do echo \"${a##*/}\" >> " + asked +
                       "; done\nexec unzip -Z1 \"$@\"\n");
  ASSERT_EQ(::chmod(view.c_str(), 0755), 0);
  std::string ctl =
      Node::base_config(n) + "TOSSFILES\nUPDATE_FILELIST\nMAXLISTS " + std::to_string(kKeep) + "\n";
  const std::string unzip_view = "ZIPVIEW unzip -Z1\n";
  ASSERT_NE(ctl.find(unzip_view), std::string::npos);
  ctl.replace(ctl.find(unzip_view), unzip_view.size(), "ZIPVIEW " + view + "\n");
  n.write_ctl(ctl);
  RunResult r = n.run();
  expect_only_waits_for_init(n, r);
  std::map<std::string, int> times;
  for (const std::string& name : dos_lines(read_file(asked))) ++times[name];
  EXPECT_EQ(times.size(), static_cast<size_t>(kLists));
  for (const auto& [name, count] : times) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(dos_lines(read_file(n.dl() + "FILES.BBS")).size(), 1u + kKeep);
}

}  // namespace
}  // namespace vek::test
