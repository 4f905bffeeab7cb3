// One pass over a kept text file: lines kept, dropped and added, over files
// larger than the reader's buffer.
#include "dos/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/node.h"

namespace vek::dos {
namespace {

// The pass keeps every line it reads but each 1000th, which it drops, and
// puts a new line before each 777th. Lines end in CR LF but for a stretch of
// LF-only lines and a few lone CRs inside lines. What it writes must be the
// file's own bytes for the kept CR LF lines, CR LF for the others, and the
// new lines where they were put, whatever read or run boundary a line meets.
TEST(LinePassTest, KeptDroppedAndNewLinesAcrossManyReads) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  struct Case {
    const char* what;
    int lines;
    std::string tail;  // after the last line
  } cases[] = {
      {"a file of many reads", 120000, ""},
      {"a last line without a line end", 30000, "last"},
      {"a Ctrl-Z and junk after it", 30000, "\x1a junk\r\n"},
  };
  for (const Case& c : cases) {
    std::string bytes, expected;
    for (int i = 0; i < c.lines; ++i) {
      std::string text = "F" + std::to_string(i) + ".ZIP  A file of the board";
      if (i % 4999 == 3) text += "\rwith a lone CR";
      const bool lf_only = i >= 50000 && i < 50100;
      bytes += text + (lf_only ? "\n" : "\r\n");
      if (i % 777 == 0) expected += "NEW " + std::to_string(i) + "\r\n";
      if (i % 1000 != 999) expected += text + "\r\n";
    }
    bytes += c.tail;
    if (c.tail == "last") expected += "last\r\n";
    test::write_file(dir / "FILES.BBS", bytes);

    LinePass pass(dir / "FILES.BBS", dir / "WORK.$$$");
    ASSERT_TRUE(pass.open()) << c.what;
    std::string_view line;
    bool ended = false;
    for (int i = 0; pass.next(line, ended); ++i) {
      if (i % 777 == 0) pass.put("NEW " + std::to_string(i));
      if (i % 1000 == 999) {
        pass.changed();
        continue;
      }
      pass.keep(line, true);
    }
    ASSERT_EQ(pass.finish(), LinePass::Result::Written) << c.what;
    const std::string written = test::read_file(dir / "FILES.BBS");
    ASSERT_EQ(written.size(), expected.size()) << c.what;
    EXPECT_TRUE(written == expected) << c.what;
    EXPECT_FALSE(test::exists(dir / "WORK.$$$")) << c.what;
  }
}

}  // namespace
}  // namespace vek::dos
