// First-time setup (vek --init) on a new node of two networks: first lists
// from inbound and from the download directory, a missing FILES.BBS and
// magic list made, a hostile archive refused as a run refuses it, a name with
// nothing to take told; files made as root belong to the directory's owner;
// nothing there is overwritten; then a run keeps the node current.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Two networks on 2026-12-20 (day 354): FidoNet's list of day 347 and its
// diff of day 354 in inbound, OTHERNET's list of day 350 in the download
// directory beside a newer archive whose list fails its CRC.
struct TwoNetworks {
  Node node;
  std::string scratch = node.root() + "/src";
  std::string magiclist = node.root() + "/magic.lst";

  TwoNetworks() {
    make_dir(scratch);
    node.write_ctl(Node::base_config(node) +
                   "LISTNAME OTHERNET\nDIFFNAME OTHERDIF\nLISTDESC Othernet list ~D\n"
                   "DIFFDESC Othernet diff ~D\nTOSSFILES\nUPDATE_FILELIST\nAPPLYDIFF\n"
                   "APPLYCOMMAND apply-nodediff --quiet " +
                   node.nl() + " NODELIST NODEDIFF\nMAGICLIST " + magiclist + "\n");
    pack("NODELIST.347", generated("list", 2026, 347, scratch), node.in() + "NODELIST.Z47");
    pack("NODEDIFF.354", generated("diff", 2026, 354, scratch), node.in() + "NODEDIFF.Z54");
    pack("OTHERNET.350", generated("list", 2026, 350, scratch), node.dl() + "OTHERNET.Z50");
    // Dated before the runs' date (Node::kRunDate), days 350 and 353 of its year.
    const int* run = Node::kRunDate;
    set_date(node.dl() + "OTHERNET.Z50", run[0], run[1], run[2] - 4);
    // The newest archive holds a list whose body no longer matches its CRC.
    std::string bad = generated("list", 2026, 353, scratch);
    bad[bad.size() / 2] = bad[bad.size() / 2] == 'x' ? 'y' : 'x';
    pack("OTHERNET.353", bad, node.dl() + "OTHERNET.Z53");
    set_date(node.dl() + "OTHERNET.Z53", run[0], run[1], run[2] - 1);
  }

  void pack(const std::string& inner, const std::string& bytes, const std::string& archive) {
    write_file(scratch + "/" + inner, bytes);
    ASSERT_TRUE(make_archive(archive, {scratch + "/" + inner})) << archive;
    std::remove((scratch + "/" + inner).c_str());
  }

  RunResult init() const { return node.run({"--init", node.ctl()}); }
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Init, NewNodeOfTwoNetworksThenARunKeepsItCurrent) {
  TwoNetworks n;
  const Node& node = n.node;
  const std::string scratch = n.scratch;

  RunResult r = n.init();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The refused list is set aside in bad/, as a run sets it aside.
  expect_lines(list_dir(node.nl()), {"NODELIST.347", "OTHERNET.350", "bad"});
  expect_lines(list_dir(node.nl() + "bad"), {"OTHERNET.353"});
  EXPECT_EQ(read_file(node.nl() + "NODELIST.347"), generated("list", 2026, 347, scratch));
  EXPECT_EQ(read_file(node.nl() + "OTHERNET.350"), generated("list", 2026, 350, scratch));
  // What it made, what it refused, and nothing moved or written elsewhere.
  // The FILES.BBS it made describes the archives already there.
  const std::string z50_entry = "OTHERNET.Z50 Othernet list 350\r\n";
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), z50_entry + "OTHERNET.Z53 Othernet list 353\r\n");
  EXPECT_EQ(read_file(n.magiclist), "\r\n");
  EXPECT_TRUE(has(r.out, "made     " + node.dl() + "FILES.BBS")) << r.out;
  EXPECT_TRUE(has(r.out, "made     " + n.magiclist)) << r.out;
  EXPECT_TRUE(has(r.out, "from " + node.in() + "NODELIST.Z47")) << r.out;
  EXPECT_TRUE(has(r.out, "from " + node.dl() + "OTHERNET.Z50")) << r.out;
  EXPECT_TRUE(has(r.out, "refused  " + node.dl() + "OTHERNET.Z53")) << r.out;
  EXPECT_TRUE(has(r.out, "The node is set up")) << r.out;
  expect_lines(list_dir(node.in()), {"NODEDIFF.Z54", "NODELIST.Z47"});
  expect_lines(list_dir(node.dl()), {"FILES.BBS", "OTHERNET.Z50", "OTHERNET.Z53"});

  // Run again, it has nothing to do and overwrites nothing.
  write_file(node.dl() + "FILES.BBS", "-- the sysop's header --\r\n" + z50_entry);
  write_file(n.magiclist, "; the sysop's magic names\r\n");
  r = n.init();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), "-- the sysop's header --\r\n" + z50_entry);
  EXPECT_EQ(read_file(n.magiclist), "; the sysop's magic names\r\n");
  EXPECT_FALSE(has(r.out, "made ")) << r.out;
  EXPECT_TRUE(has(r.out, "kept     " + node.nl() + "NODELIST.347")) << r.out;

  // The sysop has removed the archive that was refused and its entry; the
  // run tosses, applies the diff and packs: both networks are current.
  std::remove((node.dl() + "OTHERNET.Z53").c_str());
  r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file(node.nl() + "NODELIST.354"), generated("list", 2026, 354, scratch));
  EXPECT_TRUE(exists(node.nl() + "OTHERNET.350"));
  expect_lines(list_dir(node.in()), {});
  RunResult status = node.run({"--status", node.ctl()});
  EXPECT_EQ(status.exit_code, 0) << status.out << status.err;
}

// A name with no archive to take is told with what to fetch, and the other
// names are still set up; the exit status says something is missing.
TEST(Init, NameWithNothingToTakeSaysWhatToFetch) {
  TwoNetworks n;
  for (const char* gone : {"OTHERNET.Z50", "OTHERNET.Z53"})
    std::remove((n.node.dl() + gone).c_str());
  RunResult r = n.init();
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "missing  a first OTHERNET: no list archive of OTHERNET in INBOUNDDIR " +
                             n.node.in() + " or DOWNLOADDIR " + n.node.dl() +
                             " passed; fetch the newest OTHERNET archive"))
      << r.out;
  EXPECT_TRUE(has(r.out, "run vek --init " + n.node.ctl() + " again")) << r.out;
  EXPECT_TRUE(has(r.out, "Still missing: 1")) << r.out;
  expect_lines(list_dir(n.node.nl()), {"NODELIST.347"});
}

// Until the node is set up, a run fails on the waiting archive, naming
// vek --init, and --status names it too.
TEST(Init, RunAndStatusNameItWhileAListWaits) {
  TwoNetworks n;
  std::remove((n.node.dl() + "OTHERNET.Z53").c_str());
  write_file(n.node.dl() + "FILES.BBS", "");
  RunResult r = n.node.run({"-q", n.node.ctl()});
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  const std::string waits =
      "holds no NODELIST yet: vek --init " + n.node.ctl() + " puts a first list there";
  EXPECT_TRUE(has(r.out, waits)) << "quiet runs show it: " << r.out;
  EXPECT_TRUE(has(r.out, "holds no OTHERNET yet")) << r.out;
  EXPECT_TRUE(waits_for_init(n.node));
  RunResult status = n.node.run({"--status", n.node.ctl()});
  EXPECT_EQ(status.exit_code, 2) << status.out;
  EXPECT_TRUE(has(status.out, "not started")) << status.out;
  EXPECT_TRUE(
      has(status.out, "OTHERNET.Z50 waits in the download directory; vek --init " + n.node.ctl()))
      << status.out;
}

// Run as root, what --init makes belongs to the owner and group of the
// directory it is made in (the log and the refused list's bad/ too), so that
// the node's user can rewrite it.
TEST(Init, FilesMadeAsRootBelongToTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: files are made for another owner";
  TwoNetworks n;
  const uid_t uid = 64123;
  const gid_t gid = 64124;
  for (const std::string& dir : {n.node.dl(), n.node.nl(), n.node.root()})
    ASSERT_EQ(chown(dir.c_str(), uid, gid), 0) << dir;
  RunResult r = n.init();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const std::string& made :
       {n.node.dl() + "FILES.BBS", n.node.nl() + "NODELIST.347", n.node.nl() + "OTHERNET.350",
        n.node.nl() + "bad", n.node.nl() + "bad/OTHERNET.353", n.magiclist, n.node.logpath()}) {
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, uid) << made;
    EXPECT_EQ(st.st_gid, gid) << made;
  }
}

}  // namespace
}  // namespace vek::test
