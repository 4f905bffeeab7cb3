// Unpacks on a real small disk: the active directory is a small tmpfs
// (mounted in a user and mount namespace, so no privilege is needed), and
// the archive that arrives overflows it, is a bomb of zeros or of many
// members, or its unpacker dies at the file-size limit. No list of wrong
// length or CRC takes a name, the previous list stays, the disk is as it
// was, and where the archive is sound the next run with room completes.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "misc/text.h"
#include "support/node.h"

namespace vek {
namespace {

using test::Node;
using test::RunResult;

// The words that run a command in a new mount namespace where it may mount
// a tmpfs; empty when this system allows neither a user namespace nor (for
// root) a plain one.
const std::vector<std::string>& namespace_runner() {
  static const std::vector<std::string> runner = [] {
    test::TempDir probe;
    for (std::vector<std::string> words :
         {std::vector<std::string>{"unshare", "-rm"}, std::vector<std::string>{"unshare", "-m"}}) {
      std::vector<std::string> argv = words;
      argv.insert(argv.end(),
                  {"sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", probe.path()});
      if (test::run_program(argv, probe.path()).exit_code == 0) return words;
    }
    return std::vector<std::string>{};
  }();
  return runner;
}

// Every file of a directory with its bytes.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : test::list_dir(dir)) out[name] = test::read_file(dir + "/" + name);
  return out;
}

struct DiskCase {
  const char* label;
  const char* size;     // of the tmpfs holding the active directory
  const char* arrival;  // the archive in the download directory
  const char* extra;    // control lines of the first run
  bool completes;       // a second run with room and the shipped commands takes the list
  const char* reason;   // what the log says of the unpack
};

void PrintTo(const DiskCase& c, std::ostream* os) {
  *os << c.label;
}

class SmallDisk : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override {
    if (namespace_runner().empty())
      GTEST_SKIP() << "neither a user nor a plain mount namespace can be made here, so no "
                      "small tmpfs can be mounted";
    gen = std::string(VEK_BUILD_DIR) + "/nodelist-gen";
    ASSERT_TRUE(test::exists(gen)) << "nodelist-gen not built";
  }

  // A list of `nodes` nodes of the given day, with its CRC.
  std::string make_list(int day, int nodes, const std::string& path) {
    RunResult r = test::run_program(
        {gen, "--nodes", std::to_string(nodes), "list", "2026", std::to_string(day), path},
        node.root());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return test::read_file(path);
  }

  // Packs `files` (bare names in `dir`) with zip.
  void zip(const std::string& archive, const std::string& dir,
           const std::vector<std::string>& files) {
    std::vector<std::string> argv{"zip", "-q", archive};
    argv.insert(argv.end(), files.begin(), files.end());
    ASSERT_EQ(test::run_program(argv, dir).exit_code, 0);
  }

  Node node;
  std::string gen;
};

TEST_P(SmallDisk, NothingPartialTakesANameAndTheDiskIsAsBefore) {
  const DiskCase& c = GetParam();
  const std::string src = node.root() + "/src";
  test::make_dir(src);
  const std::string seed = node.root() + "/seed";
  test::make_dir(seed);
  make_list(116, 1000, seed + "/NODELIST.116");
  // The node published that list a week ago.
  ASSERT_TRUE(test::make_archive(node.dl() + "NODELIST.Z16", {seed + "/NODELIST.116"}));
  test::set_date(node.dl() + "NODELIST.Z16", 2026, 4, 26);
  std::string list = make_list(123, 3000, src + "/NODELIST.123");
  ASSERT_GT(list.size(), 150000u);

  const std::string label = c.label;
  if (label == "zeros_bomb") {
    // Three members of 30 MB of zeros: a small archive that fills 64 MB.
    for (const char* name : {"NODEDIFF.123", "FILL.1", "FILL.2"})
      ASSERT_EQ(test::run_program({"sh", "-c", "head -c 31457280 /dev/zero >\"$0\"", name}, src)
                    .exit_code,
                0);
    zip(node.dl() + c.arrival, src, {"NODEDIFF.123", "FILL.1", "FILL.2"});
    test::run_program({"rm", "-f", "FILL.1", "FILL.2", "NODEDIFF.123"}, src);
    ASSERT_LT(test::read_file(node.dl() + c.arrival).size(), 200000u);
  } else if (label == "many_members") {
    std::vector<std::string> names{"NODELIST.123"};
    for (int i = 0; i < 1500; ++i) {
      names.push_back("M" + std::to_string(i) + ".TXT");
      test::write_file(src + "/" + names.back(), "x");
    }
    zip(node.dl() + c.arrival, src, names);
  } else if (label == "file_size_limit") {
    ASSERT_TRUE(test::make_archive(node.dl() + c.arrival, {src + "/NODELIST.123"}));
  } else {
    zip(node.dl() + c.arrival, src, {"NODELIST.123"});
  }

  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\n" + c.extra);
  const std::string nl = node.nl().substr(0, node.nl().size() - 1);
  const std::string snap1 = node.root() + "/snap1", snap2 = node.root() + "/snap2";
  test::make_dir(snap1);
  test::make_dir(snap2);
  // Both runs inside one namespace, so that the tmpfs lives on between them;
  // the second run has room and the shipped commands.
  std::string second_ctl = node.root() + "/second.ctl";
  test::write_file(second_ctl, test::crlf(Node::base_config(node)));
  std::string script =
      "set -u\n"
      "mount -t tmpfs -o size=" +
      std::string(c.size) +
      " tmpfs \"$NL\" || exit 90\n"
      "cp -p \"$SEED\"/* \"$NL\"/ || exit 91\n"
      "stat -f -c %a \"$NL\" >\"$ROOT/free0\"\n"
      "\"$VEK\" \"$ROOT/vek.ctl\" >\"$ROOT/out1\" 2>&1; echo $? >\"$ROOT/rc1\"\n"
      "stat -f -c %a \"$NL\" >\"$ROOT/free1\"\n"
      "ls -A \"$NL\" >\"$ROOT/names1\"\n"
      "cp -p \"$NL\"/* \"$SNAP1\"/ 2>/dev/null\n"
      "mount -o remount,size=64m tmpfs \"$NL\" || exit 92\n"
      "\"$VEK\" \"$ROOT/second.ctl\" >\"$ROOT/out2\" 2>&1; echo $? >\"$ROOT/rc2\"\n"
      "cp -p \"$NL\"/* \"$SNAP2\"/ 2>/dev/null\n"
      "exit 0\n";
  std::vector<std::string> argv = namespace_runner();
  argv.insert(argv.end(), {"sh", "-c", script});
  RunResult r = test::run_program(argv, node.root(),
                                  {{"NL", nl},
                                   {"SEED", seed},
                                   {"ROOT", node.root()},
                                   {"VEK", VEK_BINARY},
                                   {"SNAP1", snap1},
                                   {"SNAP2", snap2}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string out1 = test::read_file(node.root() + "/out1");
  // The run says it failed, and why.
  EXPECT_EQ(test::read_file(node.root() + "/rc1"), "2\n") << out1;
  EXPECT_NE(out1.find("ERROR! Unarchiving Failure"), std::string::npos) << out1;
  std::string log = test::read_file(node.logpath());
  // One of the reasons the case allows ('|' between them) is logged.
  bool told = false;
  std::string reasons = c.reason;
  for (std::string::size_type at = 0; at != std::string::npos;) {
    std::string::size_type bar = reasons.find('|', at);
    told = told || log.find(reasons.substr(at, bar == std::string::npos ? bar : bar - at)) !=
                       std::string::npos;
    at = bar == std::string::npos ? bar : bar + 1;
  }
  EXPECT_TRUE(told) << c.reason << "\n" << log;
  // The active directory holds what it held, byte for byte, and nothing else
  // (no scratch directory); the disk has its free space back.
  EXPECT_EQ(test::read_file(node.root() + "/names1"), "NODELIST.116\n");
  EXPECT_EQ(files_of(snap1), files_of(seed));
  EXPECT_EQ(test::read_file(node.root() + "/free1"), test::read_file(node.root() + "/free0"));

  std::map<std::string, std::string> second = files_of(snap2);
  if (c.completes) {
    ASSERT_TRUE(second.count("NODELIST.123")) << test::read_file(node.root() + "/out2");
    EXPECT_EQ(second["NODELIST.123"], list);
    EXPECT_EQ(test::read_file(node.root() + "/rc2"), "0\n")
        << test::read_file(node.root() + "/out2");
  } else {
    // A bomb stays a bomb: the next run refuses it again.
    EXPECT_EQ(second, files_of(seed));
  }
}

const DiskCase kDiskCases[] = {
    // unzip reports the full disk (status 50), unless the watch sees the
    // free space fall first.
    {"disk_full", "128k", "NODELIST.Z23", "", true,
     "the unpacker failed, exit status 50|Command stopped, free space below"},
    {"zeros_bomb", "64m", "NODEDIFF.Z23", "", false,
     "Command stopped, free space below|the unpacker failed, exit status 50"},
    {"many_members", "64m", "NODELIST.Z23", "", false, "Command stopped, more than 1000 files"},
    // The unpacker itself dies of SIGXFSZ past a file-size limit (a small
    // one, set by the command, so that the test need not write a gigabyte):
    // sh reports 128 + 25.
    {"file_size_limit", "64m", "NODELIST.A23", "UNARC sh -c 'ulimit -f 64; exec arc xwo \"$0\"'\n",
     true, "the unpacker failed, exit status 153"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmallDisk, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace vek
