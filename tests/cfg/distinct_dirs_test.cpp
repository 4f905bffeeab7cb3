// Directories whose roles must differ: a run over a control file that gives
// two of them one directory (by another spelling or a link) is refused
// before it touches anything.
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
    std::string told;  // its message
  };
  Node node;
  ASSERT_EQ(symlink(node.dl().c_str(), (node.root() + "/dl-link").c_str()), 0);
  const std::vector<Case> cases = {
      {"active_is_download", "NODELISTDIR " + node.root() + "/files\n",
       "DOWNLOADDIR and NODELISTDIR name one directory: " + node.root() + "/files/\n"},
      {"magic_through_a_link", "MAGICDIR " + node.root() + "/dl-link\n",
       "DOWNLOADDIR and MAGICDIR name one directory: " + node.root() + "/dl-link/\n"},
      {"inbound_is_download", "TOSSFILES\nINBOUNDDIR " + node.dl() + "\n",
       "INBOUNDDIR and DOWNLOADDIR name one directory: " + node.dl() + "\n"},
  };
  for (const Case& c : cases) {
    node.write_ctl(Node::base_config(node) + "CLEANUP ALL\n" + c.line);
    write_file(node.dl() + "NODEDIFF.Z30", "this week's diff");
    write_file(node.dl() + "NODELIST.Z23", "an older list");
    RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 1) << c.label;
    EXPECT_EQ(r.err, c.told) << c.label;
    EXPECT_EQ(read_file(node.dl() + "NODEDIFF.Z30"), "this week's diff") << c.label;
    EXPECT_EQ(read_file(node.dl() + "NODELIST.Z23"), "an older list") << c.label;
    EXPECT_FALSE(exists(node.logpath())) << c.label;
  }
  // Inbound may be anything while tossing is off.
  node.write_ctl(Node::base_config(node) + "INBOUNDDIR " + node.dl() + "\n");
  EXPECT_EQ(node.run().exit_code, 0);
}

}  // namespace
}  // namespace vek::test
