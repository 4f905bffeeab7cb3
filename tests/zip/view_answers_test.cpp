// The view command's answers: an archive its view command cannot read (a
// truncated ZIP, a file arc calls no archive, a view command that is killed)
// is not tossed, not described and never offered, and the failure names the
// archive and how the command ended; in a week's run every archive is asked
// at most once, the packer's check listing counting for the archive it made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "log/log.h"
#include "mag/mag.h"
#include "main/run.h"
#include "purg/purg.h"
#include "support/clock.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

std::string list_text(int day) {
  return test::sample_text(";A Nodelist for day " + test::d3(day), 4);
}

// A node with last week's list active and offered, and its diff offered.
struct Week {
  test::ClockAt clock;
  test::ZipSetting zs;
  int today = test::day_of_year(clock.now());
  int last_week = test::day_of_year(test::days_after(clock.now(), -7));

  Week() {
    listnames = {{"NODELIST"}};
    diffnames = {{"NODEDIFF"}};
    listdesc = {{"Nodelist for day ~D"}};
    diffdesc = {{"Nodediff for day ~D"}};
    cinf->updatelist = 1;
    cinf->listorder = "SORT";  // the control file reader's default
    cinf->maxlists = 1;
    cinf->maxdiffs = 1;
    cinf->cleanup = "ALL";
    cinf->magiclist = root() + "/magic.lst";
    cinf->magicdir = zs.node.magic();
    test::write_file(cinf->magiclist, "NODELIST none\r\nNODEDIFF none\r\n");
    reset_failures();
    test::make_dir(root() + "/src");
    test::write_file(nl() + "NODELIST." + test::d3(last_week), list_text(last_week));
    test::set_time(nl() + "NODELIST." + test::d3(last_week), test::days_after(clock.now(), -7));
    pack(dl() + "NODELIST.Z" + test::d2(last_week), "NODELIST." + test::d3(last_week),
         list_text(last_week), -7 * 24);
    pack(dl() + "NODEDIFF.Z" + test::d2(last_week), "NODEDIFF." + test::d3(last_week), "a diff\r\n",
         -7 * 24);
    test::write_file(dl() + "FILES.BBS", "NODELIST.Z" + test::d2(last_week) + " Nodelist for day " +
                                             std::to_string(last_week) + "\r\nNODEDIFF.Z" +
                                             test::d2(last_week) + " Nodediff for day " +
                                             std::to_string(last_week) + "\r\n");
  }
  std::string root() const { return zs.node.root(); }
  std::string nl() const { return zs.node.nl(); }
  std::string dl() const { return zs.node.dl(); }
  std::string in() const { return zs.node.in(); }

  // Packs `bytes` as `member` into `archive`, both dated `hours` from now.
  void pack(const std::string& archive, const std::string& member, const std::string& bytes,
            long hours) {
    const std::string src = root() + "/src/" + member;
    test::write_file(src, bytes);
    test::set_time(src, test::seconds_after(clock.now(), hours * 3600));
    ASSERT_TRUE(test::make_archive(archive, {src}));
    std::remove(src.c_str());
    test::set_time(archive, test::seconds_after(clock.now(), hours * 3600));
  }
};

std::string write_script(const std::string& path, const std::string& text) {
  test::write_file(path, "#!/bin/sh\n" + text);
  EXPECT_EQ(chmod(path.c_str(), 0755), 0);
  return path;
}

TEST(ViewFailure, AnArchiveItsViewCommandCannotReadStaysInInbound) {
  struct Case {
    const char* label;
    char type;
    // Makes the unreadable archive from a good one (its bytes).
    std::string (*spoil)(const std::string& good);
    const char* ending;  // as the failure tells it
  } cases[] = {
      {"ZIP cut short", 'Z', [](const std::string& good) { return good.substr(0, 60); },
       "exit status 9"},
      {"ARC that is none", 'A', [](const std::string&) { return std::string("junk junk junk\n"); },
       "exit status 1"},
      {"LZH whose view command is killed", 'L', [](const std::string& good) { return good; },
       "exit status 137"},
  };
  for (const Case& c : cases) {
    Week week;
    if (c.type == 'L') cinf->lzhv = write_script(week.root() + "/killed-view", "kill -9 $$\n");
    const std::string name = std::string("NODEDIFF.") + c.type + test::d2(week.today);
    const std::string path = week.in() + name;
    week.pack(path, "NODEDIFF." + test::d3(week.today), "this week's diff\r\n", -1);
    test::write_file(path, c.spoil(test::read_file(path)));
    const std::string bytes = test::read_file(path);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::vector<std::string> download = test::list_dir(week.dl());
    const std::string fbbs = test::read_file(week.dl() + "FILES.BBS");
    const std::string magic = test::read_file(cinf->magiclist);

    toss_inbound();
    unarc_to_active();
    magic_update();

    EXPECT_EQ(test::read_file(path), bytes) << c.label;
    // Nothing of it in the download directory, not even under a work name
    // (it is linked in there while its view command runs), and the file
    // itself as it came: one link, its date and permission bits.
    EXPECT_EQ(test::list_dir(week.dl()), download) << c.label;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_nlink, 1u) << c.label;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.label;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.label;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.label;
    EXPECT_EQ(test::read_file(week.dl() + "FILES.BBS"), fbbs) << c.label;
    EXPECT_EQ(failure_count(Failure::Refused), 1) << c.label;
    const std::string log = test::read_file(cinf->logfile);
    EXPECT_NE(log.find("Not tossed: the view command cannot read " + path + " (" + c.ending + ")"),
              std::string::npos)
        << c.label << ": " << log;
    // The magic names go to last week's archives, as before.
    EXPECT_EQ(test::read_file(cinf->magiclist),
              "NODELIST " + week.dl() + "NODELIST.Z" + test::d2(week.last_week) + "\r\nNODEDIFF " +
                  week.dl() + "NODEDIFF.Z" + test::d2(week.last_week) + "\r\n")
        << c.label << " (was " << magic << ")";
    EXPECT_EQ(test::list_dir(week.nl()),
              std::vector<std::string>{"NODELIST." + test::d3(week.last_week)})
        << c.label;
  }
}

// Every start of the view command, by the archive's bare name, in a week's
// run: the diff arrives, is unpacked and applied, the new list is packed,
// described, offered and copied into the magic directory, and last week's
// files go.
TEST(ViewStarts, EachArchiveIsAskedAtMostOnceInAWeeksRun) {
  Week week;
  const std::string starts = week.root() + "/starts";
  cinf->zipv = write_script(week.root() + "/counting-view",
                            "echo \"${1##*/}\" >> '" + starts + "'\nexec unzip -Z1 \"$1\"\n");
  const std::string diff = "NODEDIFF.Z" + test::d2(week.today);
  week.pack(week.in() + diff, "NODEDIFF." + test::d3(week.today), "this week's diff\r\n", -1);
  // The diff command makes this week's list.
  const std::string made = week.root() + "/src/made";
  test::write_file(made, list_text(week.today));
  test::set_time(made, week.clock.now());
  cinf->apply = "cp -p '" + made + "' '" + week.nl() + "NODELIST." + test::d3(week.today) + "'";

  toss_inbound();
  convert_archive();
  unarc_to_active();
  applydiffs();
  zip_new_lists();
  purge_old();
  cleanactive();
  magic_update();

  std::map<std::string, int> count;
  for (const std::string& line : test::dos_lines(test::read_file(starts))) ++count[line];
  const std::string list = "NODELIST.Z" + test::d2(week.today);
  EXPECT_EQ(count[diff], 1);
  EXPECT_EQ(count[list], 1);
  for (const auto& [name, n] : count) EXPECT_LE(n, 1) << name;
  // The run did its week's work.
  EXPECT_EQ(test::list_dir(week.nl()),
            std::vector<std::string>{"NODELIST." + test::d3(week.today)});
  EXPECT_EQ(test::read_file(cinf->magiclist),
            "NODELIST " + week.dl() + list + "\r\nNODEDIFF " + week.dl() + diff + "\r\n");
  EXPECT_EQ(failure_count(), 0) << test::read_file(cinf->logfile);
}

}  // namespace
}  // namespace vek
