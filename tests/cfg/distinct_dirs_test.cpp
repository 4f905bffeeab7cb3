// Directories whose roles must differ: a run over a control file that gives
// two of them one directory (by another spelling or a link) is refused
// before it touches anything, with the line that doubled it on the console
// and in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

TEST(DistinctDirectories, OneDirectoryInTwoRolesIsRefused) {
  struct Case {
    const char* label;
    std::string line;  // the control line that doubles a directory
    std::string told;  // its message, after "vek.ctl(N): "
    int at;            // N
  };
  Node node;
  ASSERT_EQ(symlink(node.dl().c_str(), (node.root() + "/dl-link").c_str()), 0);
  const std::vector<Case> cases = {
      {"active_is_download", "NODELISTDIR " + node.root() + "/files\n",
       "DOWNLOADDIR and NODELISTDIR name one directory: " + node.root() + "/files", 20},
      {"magic_through_a_link", "MAGICDIR " + node.root() + "/dl-link\n",
       "DOWNLOADDIR and MAGICDIR name one directory: " + node.root() + "/dl-link", 20},
      {"inbound_is_download", "TOSSFILES\nINBOUNDDIR " + node.dl() + "\n",
       "INBOUNDDIR and DOWNLOADDIR name one directory: " + node.root() + "/files", 21},
  };
  for (const Case& c : cases) {
    node.write_ctl(Node::base_config(node) + "CLEANUP ALL\n" + c.line);
    write_file(node.dl() + "NODEDIFF.Z30", "this week's diff");
    write_file(node.dl() + "NODELIST.Z23", "an older list");
    ::unlink(node.logpath().c_str());
    RunResult r = node.run();
    const std::string told = node.ctl() + "(" + std::to_string(c.at) + "): " + c.told;
    EXPECT_EQ(r.exit_code, 1) << c.label;
    EXPECT_EQ(r.err, told + "\n") << c.label;
    EXPECT_EQ(read_file(node.dl() + "NODEDIFF.Z30"), "this week's diff") << c.label;
    EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), "an older list") << c.label;
    EXPECT_EQ(node.log_messages(), std::vector<std::string>{told}) << c.label;
  }
  // Inbound may be anything while tossing is off.
  node.write_ctl(Node::base_config(node) + "INBOUNDDIR " + node.dl() + "\n");
  // It runs; its one failure is the list that waits for a first list.
  expect_only_waits_for_init(node, node.run());
}

}  // namespace
}  // namespace vek::test
