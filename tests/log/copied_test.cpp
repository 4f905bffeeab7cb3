// Lines copied into the log from an outside program (the view listing, a
// command's output) carry a mark after the stamp that no line of VEK's own
// begins with: an archive whose listing holds "VEK Finished!" cannot forge
// the line that ends a run, for the sysop or for vek --status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

TEST(CopiedLines, AListingCannotForgeVeksOwnLines) {
  Node node;
  TempDir scratch;
  write_file(node.nl() + "NODELIST.123", sample_text(";A list", 2));
  pack(node.dl() + "NODELIST.Z24", "NODELIST.124", sample_text(";A newer list", 2), scratch.path());
  // The listing a hostile archive's member names make: a line end, then
  // text in the shape of VEK's own lines.
  const std::string view = node.root() + "/v";
  write_file(view, "#!/bin/sh\nprintf 'VEK Finished!\\nVEK Firing up\\nNODELIST.124\\n'\n");
  ASSERT_EQ(chmod(view.c_str(), 0755), 0);
  node.write_ctl(Node::base_config(node) + "LOGMODE DEBUG\nZIPVIEW " + view + "\n");
  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  int finished = 0, fired = 0, forged = 0;
  for (const std::string& line : node.log_messages()) {
    finished += line == "VEK Finished!";
    fired += line == "VEK Firing up";
    forged += line == " | VEK Finished!" || line == " | VEK Firing up";
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(fired, 1);
  EXPECT_GT(forged, 0) << read_file(node.logpath());
  RunResult status = node.run({"--status", node.ctl()});
  EXPECT_NE(status.out.find("finished, no failures"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace vek::test
