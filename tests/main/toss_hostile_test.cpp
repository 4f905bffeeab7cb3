// Inbound file names come from remote systems: whatever they spell, they stay
// file names through tossing, descriptions and the later steps, and special
// files named like a list are left alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

struct Hostile {
  std::string name;    // the inbound file's name
  std::string inside;  // the list packed into it
  std::string desc;    // its FILES.BBS description afterwards
};

// Each archive's name spells a command that would leave a marker file; the
// order is the directory search's.
const std::vector<Hostile> kHostile = {
    {"NODELIST.$(touch RAN2)", "NODELIST.102", "Nodelist for day 0"},
    {"NODELIST.Z'$(touch RAN4)'", "NODELIST.104", "Nodelist for day 104"},
    {"NODELIST.Z23;touch RAN1", "NODELIST.101", "Nodelist for day 101"},
    {"NODELIST.Z56 && touch RAN5", "NODELIST.105", "Nodelist for day 105"},
    {"NODELIST.Z`touch RAN3`", "NODELIST.103", "Nodelist for day 103"},
};

TEST(TossHostile, NamesStayFileNames) {
  Node node;
  std::string c = Node::base_config(node);
  // A second name group whose list name begins with a dash.
  c += "LISTNAME -NL\nDIFFNAME -ND\nLISTDESC Dash list ~D\nDIFFDESC Dash diff ~D\n";
  c += "TOSSFILES\nUPDATE_FILELIST\nFILELIST_ORDER BOTTOM\nLOGMODE DEBUG\n";
  node.write_ctl(c);
  write_file(node.dl() + "FILES.BBS", "");

  std::string src = node.root() + "/src/";
  make_dir(src);
  for (const Hostile& h : kHostile) {
    write_file(src + h.inside, sample_text(";A " + h.inside, 2));
    ASSERT_TRUE(make_archive(src + "x.Z00", {src + h.inside}));
    ASSERT_EQ(std::rename((src + "x.Z00").c_str(), (node.in() + h.name).c_str()), 0);
  }
  write_file(src + "-NL.145", sample_text(";A dash list", 2));
  ASSERT_TRUE(make_archive(node.in() + "-NL.Z45", {src + "-NL.145"}));

  // Never found by the search, so never moved.
  write_file(node.in() + "NODELIST.Z2\n9;touch RAN6", "newline\r\n");
  // Special files named like lists.
  write_file(node.root() + "/secret.txt", "not for download\r\n");
  ASSERT_EQ(symlink((node.root() + "/secret.txt").c_str(), (node.in() + "NODELIST.Z88").c_str()),
            0);
  ASSERT_EQ(mkfifo((node.in() + "NODELIST.Z77").c_str(), 0644), 0);

  RunResult r = node.run();
  // The dash list waits for a first list (vek --init): the run's one failure.
  expect_only_waits_for_init(node, r);

  std::vector<std::string> all;
  walk(node.root(), "", all);
  for (const std::string& p : all) {
    std::string last = p.substr(p.find_last_of('/') + 1);
    EXPECT_NE(last.rfind("RAN", 0), 0u) << "ran: " << p;
  }
  for (const std::string& p : list_dir(".")) EXPECT_NE(p.rfind("RAN", 0), 0u) << p;

  std::vector<std::string> dl_expected{"-NL.Z45", "FILES.BBS"};
  for (const Hostile& h : kHostile) dl_expected.push_back(h.name);
  std::sort(dl_expected.begin(), dl_expected.end());
  EXPECT_EQ(list_dir(node.dl()), dl_expected);
  EXPECT_EQ(list_dir(node.in()), (std::vector<std::string>{"NODELIST.Z2\n9;touch RAN6",
                                                           "NODELIST.Z77", "NODELIST.Z88"}));
  struct stat st {};
  ASSERT_EQ(lstat((node.in() + "NODELIST.Z88").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((node.in() + "NODELIST.Z77").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(read_file(node.root() + "/secret.txt"), "not for download\r\n");

  // BOTTOM keeps the order of the moves: the search's order, then the second group.
  std::string fbbs;
  for (const Hostile& h : kHostile) {
    std::string field =
        h.name.size() >= 13 ? h.name : h.name + std::string(13 - h.name.size(), ' ');
    fbbs += field + h.desc + "\r\n";
  }
  fbbs += "-NL.Z45      Dash list 145\r\n";
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs);
}

}  // namespace
}  // namespace vek::test
