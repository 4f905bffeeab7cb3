// The whole run over two consecutive weeks of one node, with the real
// archivers and apply-nodediff: a week in which a list archive arrives, then a
// week in which an ARC nodediff arrives and becomes the new list. Once in the
// middle of the year and once across its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Runs the built program twice on one temporary node and compares what it leaves behind after each
// run: console lines, log messages, directories, FILES.BBS and the magic list. A case supplies
// three list dates a week apart; lists and diffs are generated from those dates and packed into
// the inbound directory. The second run works on the state the first one left, so the two halves
// of the test cannot be swapped or separated. The expected log grows from one run to the next.
struct WholeRunCase {
  const char* title;
  Day old_list, list, diff;  // the lists of three consecutive weeks
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WholeRunCase. Without it a failing case would be printed as raw bytes instead of its title.
void PrintTo(const WholeRunCase& c, std::ostream* os) {
  *os << c.title;
}

// Every file below `root` whose name ends in "$$$" (work and capture files).
std::vector<std::string> work_files(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    // The length test must come first: for a name of two characters size() - 3 would wrap to a
    // huge position and compare would throw.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "$$$") == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

class WholeRun : public ::testing::TestWithParam<WholeRunCase> {};

TEST_P(WholeRun, ListWeekThenDiffWeek) {
  const WholeRunCase& c = GetParam();
  // ASSERT leaves the test here, before generated() is asked for lists it could not make.
  ASSERT_TRUE(exists(kGenerator)) << "build the nodelist-gen target first";
  Node node;
  const std::string scratch = node.root() + "/scratch";
  make_dir(scratch);
  const std::string dl = node.dl(), in = node.in(), nl = node.nl(), magic = node.magic();
  // The expected "Unarchiving" lines show this path without its final separator, while file names
  // are built by appending to the form that has it.
  const std::string nl_dir = nl.substr(0, nl.size() - 1);
  const std::string magiclist = node.root() + "/magicnames";
  const std::string apply =
      std::string(VEK_BUILD_DIR) + "/apply-nodediff " + nl + " NODELIST NODEDIFF";

  std::string config = Node::base_config(node);
  // With one argument erase cuts from SKIPTEST to the end of the text, not just that line. If the
  // base configuration lacked the keyword, find would return npos and erase would throw.
  config.erase(config.find("SKIPTEST\n"));  // the confidence test runs in both weeks
  // MAXLISTS 2 makes the weeks differ: week one ends with two list archives and purges none, week
  // two brings a third and the oldest goes. CLEANUP ALL also removes the used diff and the
  // superseded list from the nodelist directory.
  config += "TOSSFILES\nUPDATE_FILELIST\nCONVERT\nAPPLYDIFF\nAPPLYCOMMAND " + apply +
            "\nMAXLISTS 2\nMAXDIFFS 1\nCLEANUP ALL\nMAGICDIR " + magic + "\nMAGICLIST " +
            magiclist + "\n";
  node.write_ctl(config);

  const std::string old_arc = "NODELIST.Z" + d2(c.old_list.day);
  const std::string list_arc = "NODELIST.Z" + d2(c.list.day);
  const std::string new_arc = "NODELIST.Z" + d2(c.diff.day);
  const std::string diff_arc = "NODEDIFF.Z" + d2(c.diff.day);
  const std::string old_list = generated("list", c.old_list, scratch);
  const std::string list = generated("list", c.list, scratch);
  // Never given to the node. It is what applying the diff to the middle list has to produce, so it
  // serves only as the expected value.
  const std::string new_list = generated("list", c.diff, scratch);
  const std::string diff = generated("diff", c.diff, scratch);

  // The node as last week left it: the old list active, its archive offered
  // and described, its copy in the magic directory.
  pack(dl + old_arc, "NODELIST." + d3(c.old_list.day), old_list, c.old_list, scratch);
  // The date is set after the file is written, because writing would stamp it anew, and the purge
  // ranks archives by file date.
  set_file_date(dl + old_arc, c.old_list);
  write_file(nl + "NODELIST." + d3(c.old_list.day), old_list);
  set_file_date(nl + "NODELIST." + d3(c.old_list.day), c.old_list);
  write_file(magic + old_arc, read_file(dl + old_arc));
  write_file(dl + "README.TXT", "About this board\r\n");
  const std::string header =
      "------------------------------------------\n"
      " Nodelists and nodediffs\n"
      "------------------------------------------\n";
  write_file(dl + "FILES.BBS",
             crlf(header + old_arc + " Nodelist for day " + std::to_string(c.old_list.day) +
                  "\nREADME.TXT   About this board\n"));
  // ABOUT stands for a name that has nothing to do with lists. Its line must come through both
  // updates unchanged, while the NODELIST line is pointed at the newer archive.
  write_file(magiclist, crlf("; magic names of this board\nABOUT " + dl + "README.TXT\nNODELIST " +
                             dl + old_arc + "\n"));

  // Week one: the list archive arrives.
  pack(in + list_arc, "NODELIST." + d3(c.list.day), list, c.list, scratch);
  // The program runs under the date of the arriving list, so the days it sees are those of the
  // case and not of the machine's clock.
  RunResult r = node.run_on(c.list.year, c.list.month, c.list.mday);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The order of these lines is the order of the steps. The "Purging File" line names an unpacked
  // list removed by the cleanup; the download directory is just at its limit, so no "Purged" count
  // appears.
  expect_lines(echo_lines(r.out),
               {
                   "Running in DOS Mode",
                   "Running Archive Confidence Test",
                   "Checking for items in inbound to toss",
                   "Tossing Inbound LIST : " + in + "NODELIST.*",
                   "Moving " + in + list_arc + " to " + dl + list_arc,
                   "Checking for items in download path to unarchive",
                   "Unarchiving " + dl + "NODELIST.?" + d2(c.list.day) + " to " + nl_dir,
                   "Checking for DIFFS to be applied",
                   "Checking for new lists to archive",
                   "Checking for old lists to purge",
                   "Purging File : NODELIST." + d3(c.old_list.day),
                   "Updating Magic Directory with " + dl + list_arc,
                   "Updating MAGICLIST " + magiclist,
                   "VEK Finished!",
               });
  // The step headings and the magic list line are echoed but not logged, while "VEK Firing up" is
  // logged but not echoed. The vector is kept for week two because both runs write to the same
  // log.
  std::vector<std::string> log = {
      "VEK Firing up",
      "Tossing Inbound LIST : " + in + "NODELIST.*",
      "Moving " + in + list_arc + " to " + dl + list_arc,
      "Unarchiving " + dl + "NODELIST.?" + d2(c.list.day) + " to " + nl_dir,
      "Purging File : NODELIST." + d3(c.old_list.day),
      "Updating Magic Directory with " + dl + list_arc,
      "VEK Finished!",
  };
  expect_lines(node.log_messages(), log);
  expect_lines(list_dir(in), {});
  expect_lines(list_dir(dl), {"FILES.BBS", old_arc, list_arc, "README.TXT"});
  // The new entry goes in behind the older list and before README.TXT, and the heading stays on
  // top.
  EXPECT_EQ(read_file(dl + "FILES.BBS"),
            crlf(header + old_arc + " Nodelist for day " + std::to_string(c.old_list.day) + "\n" +
                 list_arc + " Nodelist for day " + std::to_string(c.list.day) +
                 "\nREADME.TXT   About this board\n"));
  expect_lines(list_dir(nl), {"NODELIST." + d3(c.list.day)});
  EXPECT_EQ(read_file(nl + "NODELIST." + d3(c.list.day)), list);
  // The magic directory keeps just the current list: last week's copy is gone although its archive
  // is still offered for download.
  expect_lines(list_dir(magic), {list_arc});
  EXPECT_EQ(read_file(magic + list_arc), read_file(dl + list_arc));
  EXPECT_EQ(read_file(magiclist), crlf("; magic names of this board\nABOUT " + dl +
                                       "README.TXT\nNODELIST " + dl + list_arc + "\n"));
  expect_lines(work_files(node.root()), {});

  // A week passes: what the first run made bears that week's date.
  for (const std::string& f : {dl + list_arc, magic + list_arc, nl + "NODELIST." + d3(c.list.day)})
    set_file_date(f, c.list);

  // Week two: the diff arrives packed with ARC.
  pack(in + "NODEDIFF.A" + d2(c.diff.day), "NODEDIFF." + d3(c.diff.day), diff, c.diff, scratch);
  r = node.run_on(c.diff.year, c.diff.month, c.diff.mday);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The diff arrives with the extension letter A and is offered with Z, so the console names the
  // first and the later file checks use diff_arc.
  const std::string arc_in = "NODEDIFF.A" + d2(c.diff.day);
  // Conversion comes before unpacking, and applying the diff before archiving, since each step
  // uses the previous one's result. Three list archives against a limit of two cost the oldest
  // one, which is the single file counted. The two files removed by the cleanup come after that
  // count and are not in it.
  expect_lines(echo_lines(r.out),
               {
                   "Running in DOS Mode",
                   "Running Archive Confidence Test",
                   "Checking for items in inbound to toss",
                   "Tossing Inbound DIFF : " + in + "NODEDIFF.*",
                   "Moving " + in + arc_in + " to " + dl + arc_in,
                   "Converting " + arc_in,
                   "Checking for items in download path to unarchive",
                   "Unarchiving " + dl + "NODEDIFF.?" + d2(c.diff.day) + " to " + nl_dir,
                   "Checking for DIFFS to be applied",
                   "1 diffs found. Executing " + apply,
                   "Checking for new lists to archive",
                   "Archiving " + dl + new_arc,
                   "Updating FILES.BBS",
                   "Checking for old lists to purge",
                   "Purging File : " + old_arc,
                   "   Purged 1 Files",
                   "Purging File : NODEDIFF." + d3(c.diff.day),
                   "Purging File : NODELIST." + d3(c.list.day),
                   "Updating Magic Directory with " + dl + new_arc,
                   "Updating Magic Directory with " + dl + diff_arc,
                   "Updating MAGICLIST " + magiclist,
                   "VEK Finished!",
               });
  // Appended rather than compared alone, so the check also proves that the second run kept the
  // first run's messages.
  log.insert(log.end(), {
                            "VEK Firing up",
                            "Tossing Inbound DIFF : " + in + "NODEDIFF.*",
                            "Moving " + in + arc_in + " to " + dl + arc_in,
                            "Converting " + arc_in,
                            "Unarchiving " + dl + "NODEDIFF.?" + d2(c.diff.day) + " to " + nl_dir,
                            "1 diffs found. Executing " + apply,
                            "Archiving " + dl + new_arc,
                            "Purging File : " + old_arc,
                            "Purging File : NODEDIFF." + d3(c.diff.day),
                            "Purging File : NODELIST." + d3(c.list.day),
                            "Updating Magic Directory with " + dl + new_arc,
                            "Updating Magic Directory with " + dl + diff_arc,
                            "VEK Finished!",
                        });
  expect_lines(node.log_messages(), log);

  expect_lines(list_dir(in), {});
  std::vector<std::string> files = {"FILES.BBS", diff_arc, list_arc, new_arc, "README.TXT"};
  // Name order depends on the case. In mid-year Z23 comes before Z30, but across the turn the new
  // list is Z03 and sorts ahead of Z61.
  std::sort(files.begin(), files.end());
  expect_lines(list_dir(dl), files);
  // FILES.BBS sorts its entries; the diff's entry followed it through the
  // conversion to ZIP.
  std::vector<std::string> entries = {
      diff_arc + " Nodediff for day " + std::to_string(c.diff.day),
      list_arc + " Nodelist for day " + std::to_string(c.list.day),
      new_arc + " Nodelist for day " + std::to_string(c.diff.day),
  };
  // Sorted for the same reason as the file names: day 3 of the new year stands above day 361.
  // README.TXT is added separately because it keeps its place below the lists.
  std::sort(entries.begin(), entries.end());
  std::string bbs = header;
  for (const std::string& e : entries) bbs += e + "\n";
  EXPECT_EQ(read_file(dl + "FILES.BBS"), crlf(bbs + "README.TXT   About this board\n"));
  // Compares the unpacked bytes, since an archive repacked as ZIP cannot equal the one that
  // arrived.
  EXPECT_EQ(unzipped(dl + diff_arc), diff);
  // The strongest check of the diff step: the archived result must equal, byte for byte, the list
  // generated directly for that day.
  EXPECT_EQ(unzipped(dl + new_arc), new_list);

  expect_lines(list_dir(nl), {"NODELIST." + d3(c.diff.day)});
  EXPECT_EQ(read_file(nl + "NODELIST." + d3(c.diff.day)), new_list);
  std::vector<std::string> copies = {diff_arc, new_arc};
  std::sort(copies.begin(), copies.end());
  expect_lines(list_dir(magic), copies);
  EXPECT_EQ(read_file(magic + new_arc), read_file(dl + new_arc));
  EXPECT_EQ(read_file(magic + diff_arc), read_file(dl + diff_arc));
  // The magic list had no NODEDIFF name before, so that line is added at the end, while the
  // NODELIST line is changed where it stands.
  EXPECT_EQ(read_file(magiclist),
            crlf("; magic names of this board\nABOUT " + dl + "README.TXT\nNODELIST " + dl +
                 new_arc + "\nNODEDIFF " + dl + diff_arc + "\n"));
  expect_lines(work_files(node.root()), {});
}

// The second case crosses from day 361 of 2026 to day 3 of 2027: 361 + 7 = 368, less the 365 days
// of the year. Titles become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Weeks, WholeRun,
    ::testing::Values(
        WholeRunCase{"MidYear", {2026, 4, 26, 116}, {2026, 5, 3, 123}, {2026, 5, 10, 130}},
        WholeRunCase{"TurnOfTheYear", {2026, 12, 20, 354}, {2026, 12, 27, 361}, {2027, 1, 3, 3}}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace vek::test
