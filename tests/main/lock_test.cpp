// Two runs over one control file never interleave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "cfg/config.h"
#include "dos/file.h"
#include "main/run.h"
#include "support/node.h"

namespace vek {
namespace {

using test::Node;

TEST(RunLock, TwoRunsTogetherBothCompleteAndKeepEveryEntry) {
  Node node;
  // A slow diff command holds the first run long enough for the second to wait.
  node.write_ctl(Node::base_config(node) + "TOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\n" +
                 "APPLYCOMMAND sleep 1\nLOGMODE VERBOSE\n");
  test::write_file(node.dl() + "FILES.BBS", "");
  test::write_file(node.nl() + "NODEDIFF.123", "diff");
  test::write_file(node.in() + "NODELIST.123", "first list\r\n");
  test::write_file(node.in() + "NODEDIFF.130", "first diff\r\n");

  auto first = std::async(std::launch::async, [&] { return node.run(); });
  // The second run's inbound file arrives while the first one works.
  auto second = std::async(std::launch::async, [&] {
    for (int i = 0; i < 200 && !test::exists(node.logpath()); ++i) usleep(10000);
    test::write_file(node.in() + "NODELIST.130", "second list\r\n");
    return node.run();
  });
  test::RunResult a = first.get(), b = second.get();
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(a.err + b.err, "Another VEK run is using " + node.ctl() + "; waiting for it to end\n");

  // The runs did not interleave: each "VEK Firing up" is followed by its own
  // "VEK Finished!" before the next run starts.
  std::vector<std::string> marks;
  for (const std::string& m : node.log_messages())
    if (m == "VEK Firing up" || m == "VEK Finished!") marks.push_back(m);
  EXPECT_EQ(marks, (std::vector<std::string>{"VEK Firing up", "VEK Finished!", "VEK Firing up",
                                             "VEK Finished!"}));
  std::vector<std::string> entries = test::dos_lines(test::read_file(node.dl() + "FILES.BBS"));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"NODEDIFF.130 Nodediff for day 130",
                                               "NODELIST.123 Nodelist for day 123",
                                               "NODELIST.130 Nodelist for day 130"}));
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

TEST(RunLock, GivesUpWithAClearMessage) {
  test::TempDir dir;
  ctlname = dir / "vek.ctl";
  test::write_file(ctlname, "LISTNAME NODELIST\r\n");
  dos::RunLock held;
  ASSERT_EQ(held.acquire(ctlname, 0, nullptr), dos::RunLock::Result::Locked);
  testing::internal::CaptureStderr();
  dos::RunLock second;
  EXPECT_EQ(lock_run(second, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Another VEK run is using " + ctlname + "; waiting for it to end\n" +
                "Gave up after 2 seconds waiting for the other VEK run using " + ctlname + "\n");
}

}  // namespace
}  // namespace vek
