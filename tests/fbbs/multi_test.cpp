// One entry for each file of the last move that reached the download
// directory; names whose move failed get none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "misc/fileops.h"
#include "support/node.h"

namespace vek::test {
namespace {

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class MultiUpdate : public testing::Test {
 protected:
  void SetUp() override {
    reset_config();
    cinf->dlpath = dir_.path() + "/";
    cinf->logfile = dir_.path() + "/vek.log";
    cinf->logmode = "TERSE";
    cinf->logstyle = "DBRIDGE";
    cinf->listorder = "BOTTOM";
    cinf->updatelist = 1;
    add_listname("NODELIST");
    add_diffname("NODEDIFF");
    add_ldesc("The list");
    add_ddesc("The diff");
    env_.dir = dir_.path();
    filelist.clear();
  }
  TempDir dir_;
  test::TestEnv env_;
};

TEST_F(MultiUpdate, OnlyFilesThatArrived) {
  write_file(dir_ / "FILES.BBS", crlf("AAA.ZIP      a\n"));
  write_file(dir_ / "NODELIST.Z23", "x");
  write_file(dir_ / "NODEDIFF.Z30", "y");
  // NODELIST.A23's move failed; NODELIST.Z20 was its own destination.
  write_file(dir_ / "NODELIST.Z20", "z");
  auto entry = [](const char* name, bool moved) {
    FileListEntry e;
    e.fname = name;
    e.moved = moved;
    return e;
  };
  filelist = {entry("NODELIST.Z23", true), entry("NODELIST.A23", true),
              entry("NODELIST.Z20", false), entry("NODEDIFF.Z30", true)};
  multi_update_list();
  EXPECT_EQ(read_file(dir_ / "FILES.BBS"),
            crlf("AAA.ZIP      a\nNODELIST.Z23 The list\nNODEDIFF.Z30 The diff\n"));
}

TEST_F(MultiUpdate, EmptyChainTouchesNothing) {
  const std::string before = "AAA.ZIP      a\n";  // LF only: a rewrite would add CRs
  write_file(dir_ / "FILES.BBS", before);
  multi_update_list();
  EXPECT_EQ(read_file(dir_ / "FILES.BBS"), before);
}

// Entries made in one rewrite lie exactly where one rewrite per entry puts
// them, in every order, next to headers and equal names.
TEST_F(MultiUpdate, OneRewriteMatchesOneEntryAtATime) {
  const std::string before = crlf(
      "-- Nodelists --\n"
      "AAA.ZIP      a\n"
      "NODELIST.Z20 old\n"
      "  continued\n"
      "ZZZ.ZIP      z\n");
  const std::vector<std::string> names = {"NODELIST.Z30", "NODEDIFF.Z30", "NODELIST.Z20",
                                          "nodelist.z25", "ZZZ.ZIP",      "AAB.ZIP"};
  for (const char* order : {"SORT", "TOP", "BOTTOM", "ELSEWHERE"}) {
    cinf->listorder = order;
    // An order that places nothing fails each entry it owes.
    const bool unknown = std::string(order) == "ELSEWHERE";
    const EntryResult done = unknown ? EntryResult::Failed : EntryResult::Written;
    write_file(dir_ / "FILES.BBS", before);
    for (const std::string& n : names) ASSERT_EQ(update_list(n), done) << order;
    const std::string one_by_one = read_file(dir_ / "FILES.BBS");
    write_file(dir_ / "FILES.BBS", before);
    const ino_t inode = inode_of(dir_ / "FILES.BBS");
    ASSERT_EQ(add_entries(names), done) << order;
    EXPECT_EQ(read_file(dir_ / "FILES.BBS"), one_by_one) << order;
    // ... and leaves the very file in place.
    EXPECT_EQ(one_by_one == before, unknown) << order;
    EXPECT_EQ(inode_of(dir_ / "FILES.BBS") == inode, unknown) << order;
    EXPECT_FALSE(exists(dir_ / "WORKFILE.$$$"));
  }
}

}  // namespace
}  // namespace vek::test
