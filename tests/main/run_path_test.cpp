// Helpers under cron: a run started with cron's PATH (/usr/bin:/bin) names
// vek-lzh-pack and apply-nodediff bare, as the example control file does, and
// finds them beside vek; a program of the sysop's own on the PATH comes first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/node.h"

namespace vek::test {
namespace {

const std::string kGenerator = std::string(VEK_BUILD_DIR) + "/nodelist-gen";

std::string generated(const char* what, int day, const std::string& scratch) {
  std::string path = scratch + "/gen.tmp";
  RunResult r = run_program({kGenerator, what, "2019", std::to_string(day), path}, scratch);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string bytes = read_file(path);
  std::remove(path.c_str());
  return bytes;
}

// A node holding the list of day 100 with the diff of day 107 in inbound;
// the confidence test runs (it packs LZH with vek-lzh-pack) and the diff
// command names apply-nodediff bare.
struct DiffWeek {
  Node node;
  std::string new_list;

  DiffWeek() {
    const std::string scratch = node.root() + "/scratch";
    make_dir(scratch);
    write_file(node.nl() + "NODELIST.100", generated("list", 100, scratch));
    new_list = generated("list", 107, scratch);
    write_file(scratch + "/NODEDIFF.107", generated("diff", 107, scratch));
    EXPECT_TRUE(make_archive(node.in() + "NODEDIFF.Z07", {scratch + "/NODEDIFF.107"}));
    std::string config = Node::base_config(node);
    config.erase(config.find("SKIPTEST\n"));
    config += "TOSSFILES\nAPPLYDIFF\nAPPLYCOMMAND apply-nodediff " + node.nl() +
              " NODELIST NODEDIFF\nCLEANUP ALL\n";
    node.write_ctl(config);
  }
};

TEST(RunPath, HelpersBesideVekAreFoundWithCronsPath) {
  DiffWeek week;
  RunResult r = week.node.run_with_env({{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("CONFIDENCE TEST FAILED"), std::string::npos) << r.out;
  expect_lines(list_dir(week.node.nl()), {"NODELIST.107"});
  EXPECT_EQ(read_file(week.node.nl() + "NODELIST.107"), week.new_list);
}

TEST(RunPath, SysopsOwnProgramsComeFirst) {
  DiffWeek week;
  const std::string own = week.node.root() + "/own-bin";
  make_dir(own);
  write_file(own + "/apply-nodediff", "#!/bin/sh\necho \"$@\" >\"$HOME/own-applier-ran\"\n");
  chmod((own + "/apply-nodediff").c_str(), 0755);
  RunResult r = week.node.run_with_env({{"PATH", own + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(week.node.root() + "/own-applier-ran"),
            week.node.nl() + " NODELIST NODEDIFF\n");
  // The sysop's program made no list; VEK's own applier did not run.
  EXPECT_FALSE(exists(week.node.nl() + "NODELIST.107"));
}

}  // namespace
}  // namespace vek::test
