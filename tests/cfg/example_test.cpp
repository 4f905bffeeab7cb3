// The shipped sample control file: the reader accepts it, and the README
// shows it without its comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/config.h"
#include "support/node.h"

namespace {

// VEK_SOURCE_DIR is a string literal set by the build, so the test reads the sample in the source
// tree and a change to that file is tested at once.
const std::string example = std::string(VEK_SOURCE_DIR) + "/examples/vek.ctl";

TEST(ExampleControlFile, IsAccepted) {
  vek::reset_config();
  vek::ctlname = example;
  testing::internal::CaptureStderr();
  int result = vek::read_control_file();
  std::string err = testing::internal::GetCapturedStderr();
  // -1 is the reader's answer for an accepted file. The assertion stops the test here on a
  // refusal, before fields and list entries that may not be filled are looked at.
  ASSERT_EQ(result, -1) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(vek::cinf->dlpath, "/srv/ftn/files/nodelist/");
  EXPECT_EQ(vek::cinf->zipv, "unzip -Z1");
  EXPECT_EQ(vek::cinf->lzh, "vek-lzh-pack");
  EXPECT_EQ(vek::cinf->toss, 1);
  EXPECT_EQ(vek::cinf->ctest, 1);
  EXPECT_EQ(vek::cinf->maxlists, 4);
  ASSERT_EQ(vek::listnames.size(), 1u);
  EXPECT_EQ(vek::listdesc[0].desc, "FidoNet Nodelist for day ~D");
}

TEST(ExampleControlFile, ReadmeShowsItsKeywordLines) {
  std::vector<std::string> keyword_lines;
  for (const std::string& line : vek::test::dos_lines(vek::test::read_file(example))) {
    // Comment lines and lines with a leading blank are left out, the same two kinds the reader
    // passes over.
    if (!line.empty() && line[0] != ';' && line[0] != ' ') keyword_lines.push_back(line);
  }
  // Without this a sample with no keyword lines could match an empty README block.
  ASSERT_FALSE(keyword_lines.empty());

  std::string readme = vek::test::read_file(std::string(VEK_SOURCE_DIR) + "/README.md");
  std::string::size_type at = readme.find("### A sample for a Linux node");
  ASSERT_NE(at, std::string::npos);
  // The fence is sought from the heading on, so a block higher up is not taken. The 4 below is the
  // length of the fence with its newline.
  std::string::size_type open = readme.find("```\n", at);
  ASSERT_NE(open, std::string::npos);
  std::string::size_type close = readme.find("```", open + 4);
  ASSERT_NE(close, std::string::npos);
  vek::test::expect_lines(vek::test::dos_lines(readme.substr(open + 4, close - open - 4)),
                          keyword_lines);
}

}  // namespace
