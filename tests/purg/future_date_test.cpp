// A file dated in the future (written while the clock ran ahead, or the
// clock set back since) is not trusted as the newest: the purge takes it
// first, and the archive that just arrived stays.
#include <gtest/gtest.h>

#include <string>

#include "support/node.h"

namespace vek::test {
namespace {

TEST(FutureDate, AFutureDatedArchiveIsPurgedBeforeTheOneThatJustArrived) {
  Node node;
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nMAXLISTS 1\n");
  const std::string src = node.root() + "/src";
  make_dir(src);
  write_file(src + "/NODELIST.116", sample_text(";A list for day 116", 5));
  write_file(src + "/NODELIST.123", sample_text(";A list for day 123", 5));
  ASSERT_TRUE(make_archive(node.dl() + "NODELIST.Z16", {src + "/NODELIST.116"}));
  set_date(node.dl() + "NODELIST.Z16", 2030, 1, 1);
  ASSERT_TRUE(make_archive(node.in() + "NODELIST.Z23", {src + "/NODELIST.123"}));
  write_file(node.dl() + "FILES.BBS", crlf("NODELIST.Z16 Nodelist for day 116\n"));

  RunResult r = node.run_on(2026, 5, 3);
  expect_only_waits_for_init(node, r);
  EXPECT_TRUE(exists(node.dl() + "NODELIST.Z23")) << r.out;
  EXPECT_FALSE(exists(node.dl() + "NODELIST.Z16")) << r.out;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf("NODELIST.Z23 Nodelist for day 123\n"));
}

}  // namespace
}  // namespace vek::test
