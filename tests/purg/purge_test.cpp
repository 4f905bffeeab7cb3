// The purge in-process: FILES.BBS line removal, a file that cannot be
// deleted, and a FILES.BBS that cannot be rewritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/dos.h"
#include "purg/purg.h"
#include "support/node.h"

namespace {

using vek::test::crlf;
using vek::test::exists;
using vek::test::read_file;
using vek::test::write_file;

// Calls purge(), wipeoldest() and purge_old() inside the test process, on small files in a
// temporary directory. The fixture resets the global configuration, points it at that directory
// and puts a fixed clock in place, so whole log lines can be compared. Some tests also replace the
// delete function, to have one chosen file refused. Results are read from the return value, the
// directory, FILES.BBS and the log. The purge takes entries out of FILES.BBS before it deletes,
// and puts them back for files that stay.
vek::dos::LocalTime fixed_clock() {
  return {2026, 3, 4, 5, 6, 7};
}
// The time of fixed_clock as a DBRIDGE log line begins: month, day, two-digit year, hour and
// minute, then two blanks. It is 16 characters long, the length log_lines cuts off; change the
// clock and this together.
const std::string kStamp = "03/04/26 05:06  ";

class PurgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The configuration is global to the process, so values set by one test would reach the next
    // without this. The fields are filled in after it.
    vek::reset_config();
    env_.clock = fixed_clock;
    vek::test::make_dir(dir_ / "files");
    vek::test::make_dir(dir_ / "nl");
    vek::cinf->dlpath = dl();
    vek::cinf->nlpath = nl();
    vek::cinf->logfile = dir_ / "vek.log";
    vek::cinf->logmode = "DEBUG";
    vek::cinf->logstyle = "DBRIDGE";
    // A negative limit turns the purge off for that kind, so purge_old touches nothing unless a
    // test sets a limit itself.
    vek::cinf->maxlists = -1;
    vek::cinf->maxdiffs = -1;
    env_.dir = dir_.path();
  }
  // The slash at the end matters: the tests append file names to this directly.
  std::string dl() const { return dir_ / "files/"; }
  std::string nl() const { return dir_ / "nl/"; }
  // The date is set after writing, as writing would replace it. Within a test the dates rise with
  // the numbers in the names, so order by date and order by number pick the same file.
  void make(const std::string& path, int month, int day) {
    write_file(path, "contents of " + path + "\r\n");
    vek::test::set_date(path, 2026, month, day);
  }
  // The log without the day-number queries' lines: the purge asks each
  // archive's day (here with no view command, so each is of no day).
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : vek::test::dos_lines(read_file(dir_ / "vek.log"))) {
      // Cuts the 16-character stamp to compare the message alone. A shorter line has no full stamp
      // and is compared whole.
      const std::string text = line.size() > 16 ? line.substr(16) : line;
      // The rfind from position 0 is a test for how the text begins. A new message that starts
      // with a blank and a quote would be dropped here too.
      if (text == "Extracting numerical extension from file" ||
          text == "View Command responded with:" || text.rfind(" '", 0) == 0)
        continue;
      lines.push_back(line);
    }
    return lines;
  }

  vek::test::TempDir dir_;
  vek::test::TestEnv env_;
};

TEST_F(PurgeTest, EntryLinesAreMatchedWholeByTheirNameField) {
  make(dl() + "NODELIST.Z23", 1, 23);
  // The name starts after 153 other characters. A reader that took the file in short pieces could
  // meet it at the start of a piece and remove a line that is no entry.
  std::string long_line = "-- " + std::string(150, '=') + "NODELIST.Z23  part of a long line";
  const std::string fbbs = crlf(
      "-- Nodelists --\n"
      "nodelist.z23  Nodelist for day 123\n"
      "NODELIST.Z22  Nodelist for day 122\n"
      "NODELIST.Z23\n"
      "NODELIST.Z23 Nodelist, one blank\n"
      "NODELIST.Z230 Not this one\n"
      "  NODELIST.Z23 continuation line\n" +
      long_line + "\n" +
      "NODELIST.Z24  Nodelist for day 124\n"
      "NODELIST.Z23  last line without an end");
  write_file(dl() + "FILES.BBS", fbbs);

  // With a limit of 0 the only file goes. Four lines go with it: the lower-case one, the bare
  // name, the one with a single blank and the last one, which has no line end. The longer name
  // Z230 and the indented line stay.
  EXPECT_EQ(vek::purge("NODELIST", dl(), 0), 1);

  EXPECT_FALSE(exists(dl() + "NODELIST.Z23"));
  EXPECT_EQ(read_file(dl() + "FILES.BBS"),
            crlf("-- Nodelists --\n"
                 "NODELIST.Z22  Nodelist for day 122\n"
                 "NODELIST.Z230 Not this one\n"
                 "  NODELIST.Z23 continuation line\n" +
                 long_line + "\n" + "NODELIST.Z24  Nodelist for day 124\n"));
  EXPECT_FALSE(exists(dl() + "TEMPFILE.$$$"));
  // The total "Purged 1 Files" is not logged here; it appears only in the test that calls
  // purge_old().
  vek::test::expect_lines(log_lines(), {kStamp + "Purging File : NODELIST.Z23"});
}

// The name field is 13 characters wide. NL.Z23 has six, so it needs seven blanks before a
// description at column 14; with one blank the line is no entry. NODELIST.Z23 has twelve and needs
// just one. A bare name with nothing after it matches as well.
TEST_F(PurgeTest, ShortNameNeedsItsBlanksToColumnFourteen) {
  make(dl() + "NL.Z23", 1, 23);
  write_file(dl() + "FILES.BBS", crlf("NL.Z23 Description too early\n"
                                      "NL.Z23       Nodelist for day 123\n"
                                      "nl.z23\n"));
  EXPECT_EQ(vek::purge("NL", dl(), 0), 1);
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), crlf("NL.Z23 Description too early\n"));
}

// The directory purged and the directory of FILES.BBS differ here: a file deleted from the active
// directory loses its entry in the download directory's FILES.BBS. The listings at the end also
// show that no work file is left in any of the three directories.
TEST_F(PurgeTest, ActiveDirectoryPurgeEditsTheDownloadFilesBbs) {
  make(nl() + "NODELIST.116", 1, 16);
  make(nl() + "NODELIST.123", 1, 23);
  write_file(dl() + "FILES.BBS", crlf("NODELIST.116  Nodelist for day 116\n"
                                      "NODELIST.Z23  Nodelist for day 123\n"));
  EXPECT_EQ(vek::purge("NODELIST", nl(), 1), 1);
  EXPECT_EQ(vek::test::list_dir(nl()), std::vector<std::string>{"NODELIST.123"});
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), crlf("NODELIST.Z23  Nodelist for day 123\n"));
  EXPECT_EQ(vek::test::list_dir(dl()), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(vek::test::list_dir(dir_.path()), (std::vector<std::string>{"files", "nl", "vek.log"}));
}

// The absence of the log shows that a negative limit returns before anything is written.
TEST_F(PurgeTest, NegativeLimitSearchesNothing) {
  make(dl() + "NODELIST.Z10", 1, 10);
  EXPECT_EQ(vek::purge("NODELIST", dl(), -1), 0);
  EXPECT_TRUE(exists(dl() + "NODELIST.Z10"));
  EXPECT_FALSE(exists(dir_ / "vek.log"));
}

// NODELIST.TXT has the right base name but no day number, so there is no candidate. The result is
// 0, without a log line and without a change to FILES.BBS.
TEST_F(PurgeTest, NothingValidToChooseChangesNothing) {
  make(dl() + "NODELIST.TXT", 1, 1);
  write_file(dl() + "FILES.BBS", crlf("NODELIST.TXT  Read me\n"));
  EXPECT_EQ(vek::wipeoldest("NODELIST", dl()), 0);
  EXPECT_TRUE(exists(dl() + "NODELIST.TXT"));
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), crlf("NODELIST.TXT  Read me\n"));
  EXPECT_FALSE(exists(dir_ / "vek.log"));
}

// Takes the place of the delete function and reports failure for one name; other paths go to the
// real one. The length is tested first, since subtracting 12 from a shorter size would wrap round.
bool refuse_oldest_list(const std::string& path) {
  if (path.size() >= 12 && path.compare(path.size() - 12, 12, "NODELIST.Z10") == 0) return false;
  return vek::dos::real_env().remove_file(path);
}

// With three lists and a limit of 1, two are due. The first is refused, so NODELIST.Z20 is not
// even tried, and FILES.BBS ends as it was.
TEST_F(PurgeTest, FileThatCannotBeDeletedKeepsEntryAndStopsThatName) {
  vek::add_listname("NODELIST");
  vek::add_diffname("NODEDIFF");
  vek::cinf->maxlists = 1;
  vek::cinf->maxdiffs = 1;
  make(dl() + "NODELIST.Z10", 1, 10);
  make(dl() + "NODELIST.Z20", 1, 20);
  make(dl() + "NODELIST.Z30", 1, 30);
  make(dl() + "NODEDIFF.Z10", 1, 10);
  make(dl() + "NODEDIFF.Z20", 1, 20);
  const std::string fbbs = crlf(
      "NODEDIFF.Z10  Nodediff for day 110\n"
      "NODEDIFF.Z20  Nodediff for day 120\n"
      "NODELIST.Z10  Nodelist for day 110\n"
      "NODELIST.Z20  Nodelist for day 120\n"
      "NODELIST.Z30  Nodelist for day 130\n");
  write_file(dl() + "FILES.BBS", fbbs);
  env_.remove = refuse_oldest_list;

  EXPECT_EQ(vek::purge("NODELIST", dl(), 1), 0);
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), fbbs);
  // Meets the same refusal again and still goes on to the diffs: a failure ends the purge of its
  // own name only. The total of 1 counts the diff alone.
  vek::purge_old();

  EXPECT_EQ(vek::test::list_dir(dl()),
            (std::vector<std::string>{"FILES.BBS", "NODEDIFF.Z20", "NODELIST.Z10", "NODELIST.Z20",
                                      "NODELIST.Z30"}));
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), crlf("NODEDIFF.Z20  Nodediff for day 120\n"
                                                "NODELIST.Z10  Nodelist for day 110\n"
                                                "NODELIST.Z20  Nodelist for day 120\n"
                                                "NODELIST.Z30  Nodelist for day 130\n"));
  vek::test::expect_lines(log_lines(), {
                                           kStamp + "Purging File : NODELIST.Z10",
                                           kStamp + "Cannot delete " + dl() + "NODELIST.Z10",
                                           kStamp + "Purging File : NODELIST.Z10",
                                           kStamp + "Cannot delete " + dl() + "NODELIST.Z10",
                                           kStamp + "Purging File : NODEDIFF.Z10",
                                           kStamp + "   Purged 1 Files",
                                       });
}

bool refuse_day_20(const std::string& path) {
  if (path.size() >= 12 && path.compare(path.size() - 12, 12, "NODELIST.Z20") == 0) return false;
  return vek::dos::real_env().remove_file(path);
}

// One rewrite takes out every entry of the purge; a file that stays midway
// gets its entry back where it was, with those of the files after it, and
// an entry of a purged file is gone even when FILES.BBS holds it twice.
TEST_F(PurgeTest, FileThatStaysMidwayGetsItsEntriesBackInPlace) {
  make(dl() + "NODELIST.Z10", 1, 10);
  make(dl() + "NODELIST.Z20", 1, 20);
  make(dl() + "NODELIST.Z30", 1, 30);
  make(dl() + "NODELIST.Z40", 2, 9);
  write_file(dl() + "FILES.BBS", crlf("-- Nodelists --\n"
                                      "NODELIST.Z40  Day 140\n"
                                      "NODELIST.Z10  Day 110\n"
                                      "NODELIST.Z20  Day 120\n"
                                      "  continued\n"
                                      "NODELIST.Z10  Day 110 again\n"
                                      "NODELIST.Z30  Day 130\n"
                                      "NODELIST.Z20  last, no line end"));
  env_.remove = refuse_day_20;

  // Three of the four files are due. Z10 is deleted, Z20 is refused and Z30 is never tried, so the
  // result is 1.
  EXPECT_EQ(vek::purge("NODELIST", dl(), 1), 1);

  EXPECT_EQ(vek::test::list_dir(dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z20",
                                                                 "NODELIST.Z30", "NODELIST.Z40"}));
  // Both entries of Z10 are gone and those of Z20 and Z30 are back in their old places. The last
  // line must still have no line end, so restoring may not add one.
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), crlf("-- Nodelists --\n"
                                                "NODELIST.Z40  Day 140\n"
                                                "NODELIST.Z20  Day 120\n"
                                                "  continued\n"
                                                "NODELIST.Z30  Day 130\n"
                                                "NODELIST.Z20  last, no line end"));
  EXPECT_FALSE(exists(dl() + "TEMPFILE.$$$"));
  vek::test::expect_lines(
      log_lines(), {kStamp + "Purging File : NODELIST.Z10", kStamp + "Purging File : NODELIST.Z20",
                    kStamp + "Cannot delete " + dl() + "NODELIST.Z20"});
}

TEST_F(PurgeTest, WorkFileThatCannotBeMadeEndsTheRunWithFilesBbsIntact) {
  make(dl() + "NODELIST.Z10", 1, 10);
  make(dl() + "NODELIST.Z20", 1, 20);
  const std::string fbbs = crlf("NODELIST.Z10  Nodelist for day 110\nNODELIST.Z20  Day 120\n");
  write_file(dl() + "FILES.BBS", fbbs);
  // A directory in the work file's place: the work file cannot be created.
  vek::test::make_dir(dl() + "TEMPFILE.$$$");

  // Stays 0 if purge() returns normally, so the check for 1 also fails when nothing is thrown.
  int code = 0;
  try {
    vek::purge("NODELIST", dl(), 1);
  } catch (const vek::Fatal& f) {
    code = f.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(read_file(dl() + "FILES.BBS"), fbbs);
  EXPECT_TRUE(exists(dl() + "NODELIST.Z20"));
  vek::test::expect_lines(log_lines(), {
                                           kStamp + "Purging File : NODELIST.Z10",
                                           kStamp + "Unable to create FILES.BBS!",
                                       });
}

}  // namespace
