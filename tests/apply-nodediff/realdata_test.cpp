// The real FidoNet nodelist of day 362 of 1996 and the nodediff of day 003
// of 1997 from ../shared/data (absent in a user's clone: the tests skip).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodediff.h"
#include "support/node.h"

namespace vek::nodediff {
namespace {

const std::string data_dir = std::string(VEK_SHARED_DATA) + "/fidonet-1997";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on. The do/while wrapper makes it
// one statement. Only nodelist.362 is looked for, and its presence stands for the whole set.
#define REQUIRE_REAL_DATA()                                                                 \
  do {                                                                                      \
    if (!vek::test::exists(data_dir + "/nodelist.362")) {                                   \
      GTEST_SKIP() << data_dir << " is absent (only the project's own tree has ../shared)"; \
    }                                                                                       \
  } while (0)

std::string data(const std::string& name) {
  return vek::test::read_file(data_dir + "/" + name);
}

TEST(RealData, TheDiffOfDay003TurnsDay362IntoTheStoredResult) {
  REQUIRE_REAL_DATA();
  const std::string list = data("nodelist.362");
  const std::string diff = data("nodediff.003");
  StringOutput out;
  Outcome outcome = apply_diff({"nodelist.362", list}, {"nodediff.003", diff}, out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The same number as the 02616 at the end of the first line below; as an integer it loses the
  // leading zero.
  EXPECT_EQ(outcome.crc, 2616u);
  EXPECT_EQ(outcome.lines, 34788);
  EXPECT_EQ(outcome.first_line,
            ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616");
  // The stored result has LF line ends; ours is canonical, line for line the same.
  const std::vector<std::string> ours = vek::test::dos_lines(out.data);
  const std::vector<std::string> stored = vek::test::dos_lines(data("nodelist.003"));
  // The sizes must agree before the loop, which indexes both vectors with one counter. Both
  // assertions are fatal, so one shifted line does not produce thousands of reports.
  ASSERT_EQ(ours.size(), stored.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i], stored[i]) << "line " << i + 1;
  }
  EXPECT_EQ(out.data.substr(out.data.size() - 3), "\r\n\x1a");
  // The CRC over the written bytes: line 2 up to the EOF character.
  const std::size_t body = out.data.find("\r\n") + 2;
  EXPECT_EQ(crc16(std::string_view(out.data).substr(body, out.data.size() - 1 - body)), 2616u);
}

TEST(RealData, TheStoredListsCarryTheirCrcs) {
  REQUIRE_REAL_DATA();
  struct Row {
    const char* name;
    unsigned crc;
    long lines;
  };
  // The two counts show the net effect of the diff: 34904 - 34788 = 116 lines fewer.
  for (const Row& row : {Row{"nodelist.362", 21696, 34904}, Row{"nodelist.003", 2616, 34788}}) {
    Outcome outcome = check_list({row.name, data(row.name)});
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.crc, row.crc) << row.name;
    EXPECT_EQ(outcome.lines, row.lines) << row.name;
  }
}

// The names are given in upper case while the files are in lower case; the new list must take the
// lower-case spelling, nodelist.003. The missing EOF characters are reported but do not stop the
// work.
TEST(RealData, TheProgramAppliesItInADirectory) {
  REQUIRE_REAL_DATA();
  vek::test::TempDir dir;  // a scratch copy: the shared files are read-only
  vek::test::write_file(dir / "nodelist.362", data("nodelist.362"));
  vek::test::write_file(dir / "nodediff.003", data("nodediff.003"));
  vek::test::RunResult r = vek::test::run_program(
      {APPLY_NODEDIFF_BINARY, dir.path(), "NODELIST", "NODEDIFF"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  vek::test::expect_lines(
      vek::test::dos_lines(r.out),
      {"nodelist.362: no EOF character at the end (accepted)",
       "nodediff.003: no EOF character at the end (accepted)",
       "Applied nodediff.003 to nodelist.362: wrote nodelist.003, 34788 lines, CRC 02616"});
  EXPECT_EQ(vek::test::dos_lines(vek::test::read_file(dir / "nodelist.003")),
            vek::test::dos_lines(data("nodelist.003")));
}

}  // namespace
}  // namespace vek::nodediff
