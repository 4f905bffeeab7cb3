// One entry for each file of the last move that reached the download
// directory; names whose move failed get none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "misc/fileops.h"
#include "support/node.h"

namespace vek::test {
namespace {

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
    dos::set_current_dir_for_tests(dir_.path());
    filelist.clear();
  }
  TempDir dir_;
};

TEST_F(MultiUpdate, OnlyFilesThatArrived) {
  write_file(dir_ / "FILES.BBS", crlf("AAA.ZIP      a\n"));
  write_file(dir_ / "NODELIST.Z23", "x");
  write_file(dir_ / "NODEDIFF.Z30", "y");
  filelist = {{"NODELIST.Z23", 0}, {"NODELIST.A23", 0}, {"NODEDIFF.Z30", 0}};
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

}  // namespace
}  // namespace vek::test
