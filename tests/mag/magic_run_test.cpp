// The magic names step in runs of build/vek: the copies and the list after a
// run, and a second run that finds nothing to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/node.h"

namespace vek::test {
namespace {

// Builds a list archive and returns its bytes, so that a test can tell by comparison which archive
// a copy came from. The text names the inner file, which makes the archives of different days
// differ.
std::string pack_list(const Node& node, const std::string& dir, const std::string& archive,
                      const std::string& inner, int month, int day) {
  make_dir(node.root() + "/src");
  std::string file = node.root() + "/src/" + inner;
  write_file(file, sample_text(";A " + inner, 6));
  EXPECT_TRUE(make_archive(dir + archive, {file}));
  std::remove(file.c_str());
  // The date is set after packing, because creating the archive stamps it with the current time,
  // and the newest archive is chosen by date.
  set_date(dir + archive, 2026, month, day);
  return read_file(dir + archive);
}

TEST(MagicRun, CopiesAndListFollowTheNewestArchives) {
  Node node;
  const std::string list = node.root() + "/magic.lst";
  node.write_ctl(Node::base_config(node) + "MAGICDIR " + node.magic() + "\nMAGICLIST " + list +
                 "\n");
  std::string z16 = pack_list(node, node.dl(), "NODELIST.Z16", "NODELIST.116", 4, 26);
  std::string z23 = pack_list(node, node.dl(), "NODELIST.Z23", "NODELIST.123", 5, 3);
  // A node that is set up: the active directory holds the list of the day
  // the archive holds, so nothing is unpacked or packed.
  write_file(node.nl() + "NODELIST.123", "a first list\r\n");
  std::string a23 = pack_list(node, node.dl(), "NODEDIFF.A23", "NODEDIFF.123", 5, 3);
  pack_list(node, node.magic(), "NODELIST.Z16", "NODELIST.116", 4, 26);
  write_file(list, crlf("; board magic names\nNODELIST " + node.dl() +
                        "NODELIST.Z16\nABOUT /srv/about\n"));

  RunResult r = node.run_on(2026, 5, 3);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string copy_list = "Updating Magic Directory with " + node.dl() + "NODELIST.Z23";
  const std::string copy_diff = "Updating Magic Directory with " + node.dl() + "NODEDIFF.A23";
  expect_lines(node.log_messages(), {"VEK Firing up", copy_list, copy_diff, "VEK Finished!"});
  expect_lines(echo_lines(r.out),
               {"Running in DOS Mode", "Checking for items in download path to unarchive",
                "Checking for new lists to archive", "Checking for old lists to purge", copy_list,
                copy_diff, "Updating MAGICLIST " + list, "VEK Finished!"});
  expect_lines(list_dir(node.magic()), {"NODEDIFF.A23", "NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), z23);
  EXPECT_EQ(read_file(node.magic() + "NODEDIFF.A23"), a23);
  const std::string expected_list =
      crlf("; board magic names\nNODELIST " + node.dl() +
           "NODELIST.Z23\nABOUT /srv/about\nNODEDIFF " + node.dl() + "NODEDIFF.A23\n");
  EXPECT_EQ(read_file(list), expected_list);
  expect_lines(list_dir(node.dl()), {"NODEDIFF.A23", "NODELIST.Z16", "NODELIST.Z23"});
  EXPECT_EQ(read_file(node.dl() + "NODELIST.Z16"), z16);
  expect_lines(list_dir(node.root()),
               {"files", "in", "magic", "magic.lst", "nl", "src", "vek.ctl", "vek.log"});

  // Nothing new arrived: no copy, the list stays the very file, byte for
  // byte and with its date.
  set_date(list, 2026, 5, 3);
  struct stat before {};
  ASSERT_EQ(stat(list.c_str(), &before), 0);
  r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_lines(node.log_messages(), {"VEK Firing up", copy_list, copy_diff, "VEK Finished!",
                                     "VEK Firing up", "VEK Finished!"});
  EXPECT_EQ(read_file(list), expected_list);
  struct stat after {};
  ASSERT_EQ(stat(list.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  expect_lines(list_dir(node.magic()), {"NODEDIFF.A23", "NODELIST.Z23"});
}

TEST(MagicRun, MissingListIsCreatedAndMagicDirUnsetCopiesNothing) {
  Node node;
  const std::string list = node.root() + "/magic.lst";
  node.write_ctl(Node::base_config(node) + "MAGICLIST " + list + "\n");
  pack_list(node, node.dl(), "NODELIST.Z23", "NODELIST.123", 5, 3);
  // A node that is set up: the active directory holds the list of the day
  // the archive holds, so nothing is unpacked or packed.
  write_file(node.nl() + "NODELIST.123", "a first list\r\n");

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string creating = "MAGICLIST " + list + " specified but not found, Creating";
  expect_lines(node.log_messages(), {"VEK Firing up", creating, "VEK Finished!"});
  EXPECT_EQ(read_file(list), crlf("\nNODELIST " + node.dl() + "NODELIST.Z23\n"));
  expect_lines(list_dir(node.magic()), {});
}

// Names that begin each other (NODE and NODELIST) each keep one line, run
// after run; the sysop's other files of a name in the magic directory are no
// copies and stay.
TEST(MagicRun, PrefixNamesKeepOneLineEachAndOtherFilesStay) {
  Node node;
  const std::string list = node.root() + "/magic.lst";
  // NODE's group comes first, so a prefix test would give it NODELIST's line.
  node.write_ctl("LISTNAME NODE\nDIFFNAME NODEX\nLISTDESC Node ~D\nDIFFDESC Nodex ~D\n" +
                 Node::base_config(node) + "MAGICDIR " + node.magic() + "\nMAGICLIST " + list +
                 "\n");
  pack_list(node, node.dl(), "NODELIST.Z23", "NODELIST.123", 5, 3);
  std::string node_z23 = pack_list(node, node.dl(), "NODE.Z23", "NODE.123", 5, 3);
  // A node that is set up: the active directory holds the list of the day
  // the archive holds, so nothing is unpacked or packed.
  write_file(node.nl() + "NODELIST.123", "a first list\r\n");
  write_file(node.nl() + "NODE.123", "a first list\r\n");
  write_file(node.magic() + "NODELIST.IDX", "the board's index");
  write_file(node.magic() + "NODELIST.TXT", "the board's notes");
  set_date(node.magic() + "NODELIST.IDX", 2026, 6, 1);
  set_date(node.magic() + "NODELIST.TXT", 2026, 6, 2);
  write_file(list, crlf("NODELIST " + node.dl() + "NODELIST.Z16\nNODES /srv/nodes\n"));

  const std::string expected =
      crlf("NODELIST " + node.dl() + "NODELIST.Z23\nNODE " + node.dl() + "NODE.Z23\n");
  for (int run = 0; run < 10; ++run) {
    RunResult r = node.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(list), expected) << "run " << run + 1;
  }
  expect_lines(list_dir(node.magic()),
               {"NODE.Z23", "NODELIST.IDX", "NODELIST.TXT", "NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.IDX"), "the board's index");
  EXPECT_EQ(read_file(node.magic() + "NODELIST.TXT"), "the board's notes");
  EXPECT_EQ(read_file(node.magic() + "NODE.Z23"), node_z23);
}

}  // namespace
}  // namespace vek::test
