// Settings that name no directory, and a start directory that cannot be
// told: the run stops before its first step, says why, and touches nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// The node's files, each with its bytes, to compare before and after.
std::vector<std::string> contents(const Node& node) {
  std::vector<std::string> paths;
  walk(node.root(), "", paths);
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(p + "=" + read_file(node.root() + "/" + p));
  return out;
}

TEST(RunDirectories, AnEmptySettingStopsTheRunBeforeAnyStep) {
  struct Case {
    const char* keyword;  // the line that is made empty
    const char* replaced;
    const char* message;
  };
  const Case cases[] = {
      // A tab after the keyword: the reader takes blanks only, so the value is empty.
      {"NODELISTDIR ", "NODELISTDIR\t",
       "NODELISTDIR is not set: a run needs the active nodelist directory\n"},
      {"DOWNLOADDIR ", "DOWNLOADDIR\t",
       "DOWNLOADDIR is not set: a run needs the download directory\n"},
      {"INBOUNDDIR ", "INBOUNDDIR\t", "INBOUNDDIR is not set: TOSSFILES needs it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    Node node;
    std::string config =
        Node::base_config(node) + "TOSSFILES\nCONVERT\nUPDATE_FILELIST\nCLEANUP ALL\nMAXLISTS 1\n";
    config.replace(config.find(c.keyword), std::string(c.keyword).size(), c.replaced);
    node.write_ctl(config);
    // This week's archives and their entries, which a cleanup of "wherever
    // VEK is" used to delete.
    write_file(node.dl() + "NODEDIFF.Z54", "diff archive");
    write_file(node.dl() + "NODELIST.A47", "list archive");
    write_file(node.dl() + "FILES.BBS",
               crlf("NODEDIFF.Z54 Nodediff for day 354\nNODELIST.A47 Nodelist for day 347\n"));
    write_file(node.nl() + "NODELIST.347", "list");
    write_file(node.in() + "NODELIST.Z54", "arrived");
    const std::vector<std::string> before = contents(node);

    RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out.find("Firing up"), std::string::npos) << r.out;
    // Nothing changed but the log, which tells the refusal.
    std::string told = c.message;
    told.pop_back();
    EXPECT_EQ(node.log_messages(), std::vector<std::string>{told});
    ::unlink(node.logpath().c_str());
    EXPECT_EQ(contents(node), before);

    RunResult check = node.run({"--check", node.ctl()});
    EXPECT_EQ(check.exit_code, 1) << check.err;
    EXPECT_NE(check.err.find(c.message), std::string::npos) << check.err;
  }
}

TEST(RunDirectories, AnEmptyInboundIsFineWithoutTossing) {
  Node node;
  std::string config = Node::base_config(node);
  config.replace(config.find("INBOUNDDIR "), 11, "INBOUNDDIR\t");
  node.write_ctl(config);
  RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Started in a directory that was deleted (a cron job's working directory
// removed under it): VEK used to take "/" and run there.
TEST(RunDirectories, AStartDirectoryThatCannotBeToldStopsTheRun) {
  Node node;
  node.write_ctl(Node::base_config(node));
  const std::string gone = node.root() + "/gone";
  make_dir(gone);
  RunResult r = run_program({"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"",
                             "sh", gone, VEK_BINARY, node.ctl()},
                            node.root());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("vek: cannot tell the directory VEK was started in: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Firing up"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(node.logpath()));
}

}  // namespace
}  // namespace vek::test
