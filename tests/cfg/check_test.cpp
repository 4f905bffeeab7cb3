#include <gtest/gtest.h>

#include <string>

#include "cfg/config.h"
#include "dos/path.h"
#include "support/env.h"

namespace {

using vek::cinf;

// Returns the check's result and replaces `err` with everything it wrote to standard error. The
// capture has to be ended by GetCapturedStderr before another can begin, so calls must not be
// nested.
int check(std::string& err) {
  testing::internal::CaptureStderr();
  int result = vek::valid_config_check();
  err = testing::internal::GetCapturedStderr();
  return result;
}

// Appends the given number of entries to each chain, with distinct texts such as L0 and L1. Only
// the counts matter to the cases below.
void fill_chains(int lists, int diffs, int ldescs, int ddescs) {
  for (int i = 0; i < lists; ++i) vek::add_listname("L" + std::to_string(i));
  for (int i = 0; i < diffs; ++i) vek::add_diffname("D" + std::to_string(i));
  for (int i = 0; i < ldescs; ++i) vek::add_ldesc("ld" + std::to_string(i));
  for (int i = 0; i < ddescs; ++i) vek::add_ddesc("dd" + std::to_string(i));
}

const char* const no_lists = "No List Names Provided!\n";
const char* const no_diffs = "No List Diffnames Provided!\n";
const char* const no_ldesc = "No List Descriptions Provided!\n";
const char* const no_ddesc = "No Diff Descriptions Provided!\n";
// On a line of its own, so that the next message is not glued to it.
const char* const mismatch = "Mismatch in quantity of descriptions and names!\n";

struct CheckCase {
  int lists, diffs, ldescs, ddescs;
  std::string messages;
  int result;
};

TEST(ValidConfigCheck, MessagesTable) {
  // Empty chains and unequal counts are reported independently: four empty chains are equal in
  // number and give no mismatch, while 2, 0, 0, 0 gives three "No ..." lines and the mismatch
  // after them. The result stays 1 however many messages there are.
  const CheckCase cases[] = {
      {2, 2, 2, 2, "", 0},
      {1, 1, 1, 1, "", 0},
      {2, 2, 2, 1, mismatch, 1},
      {2, 1, 2, 2, mismatch, 1},
      {1, 2, 2, 2, mismatch, 1},
      {2, 2, 1, 2, mismatch, 1},
      {0, 0, 0, 0, std::string(no_lists) + no_diffs + no_ldesc + no_ddesc, 1},
      {2, 0, 0, 0, std::string(no_diffs) + no_ldesc + no_ddesc + mismatch, 1},
      {0, 1, 1, 1, std::string(no_lists) + mismatch, 1},
      {1, 1, 1, 0, std::string(no_ddesc) + mismatch, 1},
  };
  for (const CheckCase& c : cases) {
    vek::reset_config();
    fill_chains(c.lists, c.diffs, c.ldescs, c.ddescs);
    std::string err;
    EXPECT_EQ(check(err), c.result) << c.lists << c.diffs << c.ldescs << c.ddescs;
    EXPECT_EQ(err, c.messages) << c.lists << c.diffs << c.ldescs << c.ddescs;
  }
}

TEST(ValidConfigCheck, AppendsTheSeparatorTheFieldUses) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A trailing backslash already counts as a separator and is kept, while "/srv\files" gets a
  // slash. An empty field must stay empty, since adding a separator would turn "not set" into the
  // root directory.
  const Case cases[] = {
      {"/srv/files", "/srv/files/"},
      {"/srv/files/", "/srv/files/"},
      {"/srv/files\\", "/srv/files\\"},
      {"/srv\\files", "/srv\\files/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    vek::reset_config();
    cinf->inpath = c.in;
    cinf->dlpath = c.in;
    cinf->nlpath = c.in;
    cinf->magicdir = c.in;
    std::string err;
    // The fields are completed even though the empty chains refuse the file.
    EXPECT_EQ(check(err), 1);
    EXPECT_EQ(cinf->inpath, c.out) << c.in;
    EXPECT_EQ(cinf->dlpath, c.out) << c.in;
    EXPECT_EQ(cinf->nlpath, c.out) << c.in;
    EXPECT_EQ(cinf->magicdir, c.out) << c.in;
  }
}

TEST(ValidConfigCheck, FileFieldsGetNoSeparator) {
  vek::reset_config();
  // One entry in each chain lets the check succeed, so the two file paths are seen after a
  // complete pass.
  fill_chains(1, 1, 1, 1);
  cinf->logfile = "/var/log/vek.log";
  cinf->magiclist = "/srv/fido/magic.lst";
  std::string err;
  EXPECT_EQ(check(err), 0);
  EXPECT_EQ(cinf->logfile, "/var/log/vek.log");
  EXPECT_EQ(cinf->magiclist, "/srv/fido/magic.lst");
}

TEST(ValidConfigCheck, RelativePathsFollowTheStartDirectory) {
  // Read before the working directory is replaced below, so the expected paths rest on the
  // directory the program started in.
  const std::string start = vek::dos::start_dir();
  // Where VEK has moved to since does not matter.
  vek::test::TestEnv env;
  // If the check used the current directory instead, "in" would come out as "/in/" and the
  // comparisons would fail, unless the tests were themselves started in the root.
  env.dir = "/";
  vek::reset_config();
  fill_chains(1, 1, 1, 1);
  cinf->inpath = "in";
  cinf->dlpath = "files/";
  cinf->nlpath = "fido/nl";
  // Unset has to remain unset: an empty field must not become the start directory.
  cinf->magicdir = "";
  cinf->logfile = "VEK.LOG";
  cinf->magiclist = "fido/magic.lst";
  std::string err;
  EXPECT_EQ(check(err), 0) << err;
  EXPECT_EQ(cinf->inpath, start + "/in/");
  EXPECT_EQ(cinf->dlpath, start + "/files/");
  EXPECT_EQ(cinf->nlpath, start + "/fido/nl/");
  EXPECT_EQ(cinf->magicdir, "");
  EXPECT_EQ(cinf->logfile, start + "/VEK.LOG");
  EXPECT_EQ(cinf->magiclist, start + "/fido/magic.lst");
}

TEST(NameChains, AppendKeepsOrderAndText) {
  vek::reset_config();
  vek::add_listname("LA");
  ASSERT_EQ(vek::listnames.size(), 1u);
  EXPECT_EQ(vek::listnames[0].listname, "LA");
  vek::add_listname("LB");
  vek::add_listname("LZ");
  ASSERT_EQ(vek::listnames.size(), 3u);
  EXPECT_EQ(vek::listnames.front().listname, "LA");
  EXPECT_EQ(vek::listnames[1].listname, "LB");
  EXPECT_EQ(vek::listnames.back().listname, "LZ");
  // Three list names were added, yet the chain of diff names is still empty: the chains do not
  // share entries.
  EXPECT_TRUE(vek::diffnames.empty());

  vek::reset_config();
  EXPECT_TRUE(vek::listnames.empty());
  EXPECT_EQ(cinf->ctest, 0);
  EXPECT_EQ(cinf->logfile, "");
}

}  // namespace
