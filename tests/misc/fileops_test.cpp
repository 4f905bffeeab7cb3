// exist, the checked move, moving by pattern, path cutting and cdd.
#include "misc/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/dos.h"
#include "support/node.h"

namespace vek {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Exercises the file moves on real directories, one fresh temporary tree with IN and FILES per
// test. The functions under test share global state: the configuration set up here, and filelist,
// which movefiles fills anew and which the tests read after it. A held move has a fixed order,
// movefiles first and then finish_moves, with take_back_held for sources that are still waiting.
// Messages are checked through the log file, read back by logged(). Path cutting has a plain table
// and needs no fixture.
class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_config();
    cinf->logfile = dir / "vek.log";
    cinf->logmode = "DEBUG";
    cinf->logstyle = "DBRIDGE";
    env.dir = dir.path();
    test::make_dir(dir / "IN");
    test::make_dir(dir / "FILES");
  }
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const std::string& l : test::dos_lines(read_file(dir / "vek.log")))
      out.push_back(l.substr(16));
    return out;
  }
  // Declared before env, so it is destroyed after it.
  TempDir dir;
  test::TestEnv env;
};

TEST_F(FileOps, ExistFindsOrdinaryFilesOnly) {
  write_file(dir / "IN/.NODELIST.Z23", "");
  test::make_dir(dir / "IN/NODELIST.DIR");
  EXPECT_EQ(exist(dir / "IN/NODELIST.*"), 0);
  write_file(dir / "IN/nodelist.a23", "");
  EXPECT_EQ(exist(dir / "IN/NODELIST.*"), 1);
  // The directory part is matched without regard to case as well: "in" finds IN.
  EXPECT_EQ(exist("in/NODELIST.?23"), 1);
}

TEST_F(FileOps, MoveCopiesThenRemovesSource) {
  // An empty file, one of exactly 1024 bytes, one a single byte longer and one of many blocks, so
  // both a full and a partial last block are met.
  for (size_t size : {size_t{0}, size_t{1024}, size_t{1025}, size_t{300000}}) {
    std::string bytes(size, 'n');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, zero bytes
    // and line ends included. A move that treated the data as text would show up.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir / "IN/NODELIST.Z23", bytes);
    // The destination exists beforehand, so a move has to replace it and not refuse or append.
    write_file(dir / "FILES/NODELIST.Z23", "older copy");
    EXPECT_EQ(movefile(dir / "IN/NODELIST.Z23", dir / "FILES/NODELIST.Z23", 0), 1);
    EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), bytes) << size;
    EXPECT_FALSE(test::exists(dir / "IN/NODELIST.Z23"));
  }
  EXPECT_TRUE(logged().empty());  // tell 0 says nothing on success
}

// EXPECT is used because ASSERT works only in functions returning void. After a failure the caller
// gets a zeroed structure.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Within one file system the file itself moves, dated and permitted as a
// copy would be; a file with another name, or one on another file system,
// is copied and its other name keeps its bytes and date.
TEST_F(FileOps, MoveLinksWithinOneFileSystemAndCopiesOtherwise) {
  const mode_t mask = ::umask(022);
  TempDir other_fs("/dev/shm");
  struct Case {
    const char* label;
    std::string from;
    bool second_name;
    bool same_inode;
  };
  for (const Case& c : {Case{"own file", dir / "IN/NODELIST.Z23", false, true},
                        Case{"second name", dir / "IN/NODELIST.Z23", true, false},
                        Case{"other file system", other_fs / "NODELIST.Z23", false, false}}) {
    const std::string to = dir / "FILES/NODELIST.Z23";
    if (c.from.rfind(other_fs.path(), 0) == 0 &&
        stat_of(other_fs.path()).st_dev == stat_of(dir.path()).st_dev)
      continue;  // the test directories share /dev/shm's file system
    write_file(c.from, "the list " + std::string(c.label));
    ::chmod(c.from.c_str(), 0600);
    // A month before the file system's now, which the move dates the file with.
    test::set_time(c.from, test::local_time(::time(nullptr) - 30L * 24 * 3600));
    const std::string kept = c.from + ".kept";
    if (c.second_name) {
      ASSERT_EQ(::link(c.from.c_str(), kept.c_str()), 0);
    }
    const ino_t inode = stat_of(c.from).st_ino;
    const time_t before = ::time(nullptr);

    EXPECT_EQ(movefile(c.from, to, 0), 1) << c.label;
    EXPECT_FALSE(test::exists(c.from)) << c.label;
    EXPECT_EQ(read_file(to), "the list " + std::string(c.label));
    struct stat st = stat_of(to);
    EXPECT_EQ(st.st_ino == inode, c.same_inode) << c.label;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << c.label;
    EXPECT_GE(st.st_mtime, before) << c.label;
    EXPECT_EQ(st.st_nlink, 1u) << c.label;
    if (c.second_name) {
      EXPECT_EQ(read_file(kept), "the list " + std::string(c.label));
      EXPECT_EQ(stat_of(kept).st_mode & 07777, 0600u);
      EXPECT_LT(stat_of(kept).st_mtime, before);
      ::unlink(kept.c_str());
    }
    EXPECT_EQ(test::list_dir(dir / "FILES"), std::vector<std::string>{"NODELIST.Z23"}) << c.label;
  }
  ::umask(mask);
}

// A move cut short between its link and the source's removal is completed:
// the download name already is the file, so only the source goes. A work
// file left as a link to the source is replaced, never written through.
TEST_F(FileOps, InterruptedLinkMoveIsCompletedAndItsWorkFileNotWrittenThrough) {
  write_file(dir / "IN/NODELIST.Z23", "the list");
  ASSERT_EQ(::link((dir / "IN/NODELIST.Z23").c_str(), (dir / "FILES/NODELIST.Z23").c_str()), 0);
  // Both names are one file, so opening the destination for writing would have emptied the source
  // as well.
  EXPECT_EQ(movefile(dir / "IN/NODELIST.Z23", dir / "FILES/NODELIST.Z23", 0), 1);
  EXPECT_FALSE(test::exists(dir / "IN/NODELIST.Z23"));
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "the list");

  write_file(dir / "IN/NODELIST.Z30", "the next list");
  // The work name lies in the destination directory: a dot before the final name and ".vek$$$"
  // after it.
  const std::string work = dir / "FILES/.NODELIST.Z30.vek$$$";
  ASSERT_EQ(::link((dir / "IN/NODELIST.Z30").c_str(), work.c_str()), 0);
  // A third name for the same inode. It shows whether the bytes were overwritten through the stale
  // work file, even after the source has gone.
  const std::string kept = dir / "NODELIST.Z30.kept";
  ASSERT_EQ(::link((dir / "IN/NODELIST.Z30").c_str(), kept.c_str()), 0);
  EXPECT_EQ(movefile(dir / "IN/NODELIST.Z30", dir / "FILES/NODELIST.Z30", 0), 1);
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z30"), "the next list");
  EXPECT_EQ(read_file(kept), "the next list");
  EXPECT_EQ(test::list_dir(dir / "FILES"),
            (std::vector<std::string>{"NODELIST.Z23", "NODELIST.Z30"}));
}

TEST_F(FileOps, MoveFailuresAreLoggedAndKeepTheSource) {
  EXPECT_EQ(movefile(dir / "IN/MISSING.Z23", dir / "FILES/MISSING.Z23", 1), 0);
  write_file(dir / "IN/NODELIST.Z23", "bytes");
  EXPECT_EQ(movefile(dir / "IN/NODELIST.Z23", dir / "NODIR/NODELIST.Z23", 1), 0);
  EXPECT_EQ(read_file(dir / "IN/NODELIST.Z23"), "bytes");
  // The message names the side that failed: the source if it cannot be opened, the destination if
  // it cannot be created. The operator / binds tighter than +, so each path is complete before it
  // is joined to the text.
  test::expect_lines(logged(), {"Cannot open " + dir / "IN/MISSING.Z23",
                                "Cannot create " + dir / "NODIR/NODELIST.Z23"});
}

TEST_F(FileOps, MoveOntoItselfKeepsTheFile) {
  write_file(dir / "FILES/NODELIST.Z23", "keep me");
  // The lower-case path resolves to the same file. The move reports success, but removing the
  // "source" would destroy the only copy.
  EXPECT_EQ(movefile(dir / "FILES/NODELIST.Z23", dir / "files/nodelist.z23", 1), 1);
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "keep me");
}

TEST_F(FileOps, MovefilesMovesEveryMatchAndRecordsNames) {
  write_file(dir / "IN/NODELIST.Z23", "z");
  write_file(dir / "IN/nodelist.a23", "a");
  write_file(dir / "IN/NODEDIFF.Z23", "diff");
  movefiles(dir / "IN/NODELIST.*", dir / "FILES/");
  std::vector<std::string> names;
  for (const FileListEntry& e : filelist) names.push_back(e.fname);
  // Names are recorded as they are spelled on disk and in an order that ignores case, so a23
  // precedes Z23. The directory listing below sorts by byte value and puts capitals first.
  EXPECT_EQ(names, (std::vector<std::string>{"nodelist.a23", "NODELIST.Z23"}));
  EXPECT_EQ(test::list_dir(dir / "FILES"),
            (std::vector<std::string>{"NODELIST.Z23", "nodelist.a23"}));
  EXPECT_EQ(test::list_dir(dir / "IN"), std::vector<std::string>{"NODEDIFF.Z23"});
  test::expect_lines(logged(),
                     {
                         "Moving " + dir / "IN/nodelist.a23 to " + dir / "FILES/nodelist.a23",
                         "Moving " + dir / "IN/NODELIST.Z23 to " + dir / "FILES/NODELIST.Z23",
                     });
  movefiles(dir / "IN/NODELIST.*", dir / "FILES/");
  // A call without a match empties the list, so names from the previous call cannot be taken for
  // new arrivals.
  EXPECT_TRUE(filelist.empty());
}

TEST_F(FileOps, MovefilesTakesHiddenFilesThatExistIgnores) {
  write_file(dir / "IN/.hidden.L23", "hidden");
  EXPECT_EQ(exist(dir / "IN/*.L23"), 0);
  // The star covers a leading dot here but not in exist, so the two functions do not select the
  // same files.
  movefiles(dir / "IN/*.L23", dir / "FILES/");
  EXPECT_EQ(read_file(dir / "FILES/.hidden.L23"), "hidden");
}

TEST_F(FileOps, MovefilesWithoutDirectoryUsesCurrentDirectory) {
  ASSERT_EQ(cdd(dir / "IN"), 0);
  write_file(dir / "IN/NODELIST.Z23", "z");
  movefiles("NODELIST.*", dir / "FILES/");
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "z");
}

// A held move: every file is in place before any source goes, and the
// sources wait under private names, then go or come back as the caller
// says; a resend under a held file's name meanwhile stays.
TEST_F(FileOps, HeldMovesWaitForTheirEndAndPutBackLeavesAResend) {
  write_file(dir / "IN/NODELIST.Z23", "z23");
  write_file(dir / "IN/NODELIST.A23", "a23");
  movefiles(dir / "IN/NODELIST.*", dir / "FILES/", Sources::Hold);
  ASSERT_EQ(filelist.size(), 2u);
  // The flag says that the file is in place at its destination, even though the source is still
  // held.
  for (const FileListEntry& e : filelist) EXPECT_TRUE(e.moved) << e.fname;
  // The claim names begin with a dot and so no longer match NODELIST.*, which keeps held sources
  // out of another search.
  EXPECT_EQ(test::list_dir(dir / "IN"),
            (std::vector<std::string>{".NODELIST.A23.claim$$$", ".NODELIST.Z23.claim$$$"}));
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "z23");
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.A23"), "a23");
  write_file(dir / "IN/NODELIST.Z23", "resent");
  // False puts the sources back. A23 regains its name, but Z23 is taken by the resend, so that one
  // stays held.
  finish_moves(false);
  EXPECT_EQ(read_file(dir / "IN/NODELIST.A23"), "a23");
  EXPECT_EQ(read_file(dir / "IN/NODELIST.Z23"), "resent");
  EXPECT_EQ(read_file(dir / "IN/.NODELIST.Z23.claim$$$"), "z23");  // waits for the next run
  // Takes the original pattern, not the claim name. While the resend is there it changes nothing;
  // once the name is free, the second call restores the file.
  take_back_held(dir / "IN/", "NODELIST.*");
  EXPECT_EQ(read_file(dir / "IN/NODELIST.Z23"), "resent");

  ASSERT_EQ(::unlink((dir / "IN/NODELIST.Z23").c_str()), 0);
  take_back_held(dir / "IN/", "NODELIST.*");
  EXPECT_EQ(read_file(dir / "IN/NODELIST.Z23"), "z23");
  movefiles(dir / "IN/NODELIST.*", dir / "FILES/", Sources::Hold);
  finish_moves(true);
  EXPECT_TRUE(test::list_dir(dir / "IN").empty());
  EXPECT_EQ(test::list_dir(dir / "FILES"),
            (std::vector<std::string>{"NODELIST.A23", "NODELIST.Z23"}));
}

// A file that is its own destination moves nothing and is not moved; one
// that is its destination's other name (a move cut short after the link) is
// moved, and only its source goes.
// A claim takes exactly the file opened, under its exact name: a resend
// renamed over the source between the open and the claim is put back under
// its name and the claim reports it; a claim name that exists already (in
// this exact spelling) refuses the claim, while one in another letter case
// is not VEK's and is no obstacle.
TEST_F(FileOps, ClaimTakesExactlyTheFileOpened) {
  const std::string src = dir / "IN/NODELIST.Z23";
  struct Case {
    const char* label;
    const char* planted;  // made before the claim, in IN
    bool resend;          // a resend is renamed over the source after the open
    dos::Transfer::Claim want;
    const char* left;  // what IN/NODELIST.Z23 holds afterwards
  } cases[] = {
      {"plain", "", false, dos::Transfer::Claim::Taken, nullptr},
      {"resend_in_between", "", true, dos::Transfer::Claim::Other, "resend"},
      {"claim_name_taken", ".NODELIST.Z23.claim$$$", false, dos::Transfer::Claim::Refused, "first"},
      {"claim_name_in_other_case", ".NODELIST.Z23.CLAIM$$$", false, dos::Transfer::Claim::Taken,
       nullptr},
  };
  for (const Case& c : cases) {
    for (const std::string& name : test::list_dir(dir / "IN"))
      std::remove((dir / "IN/" + name).c_str());
    write_file(src, "first");
    if (*c.planted != '\0') write_file(dir / "IN/" + c.planted, "");
    dos::Transfer t;
    ASSERT_TRUE(t.open_source(src)) << c.label;
    if (c.resend) {
      write_file(dir / "IN/NODELIST.Z23.part", "resend");
      ASSERT_EQ(rename((dir / "IN/NODELIST.Z23.part").c_str(), src.c_str()), 0);
    }
    EXPECT_EQ(t.claim(src, ".NODELIST.Z23.claim$$$"), c.want) << c.label;
    if (c.left == nullptr) {
      EXPECT_FALSE(test::exists(src)) << c.label;
      EXPECT_EQ(read_file(dir / "IN/.NODELIST.Z23.claim$$$"), "first") << c.label;
    } else {
      EXPECT_EQ(read_file(src), c.left) << c.label;
    }
    if (*c.planted != '\0') {
      EXPECT_EQ(read_file(dir / "IN/" + c.planted), "") << c.label;
    }
  }
}

// A file that is its own destination moves nothing and is not moved; one
// that is its destination's other name (a move cut short after the link) is
// moved, and only its source goes.
TEST_F(FileOps, MovefilesOntoTheSameFile) {
  write_file(dir / "FILES/NODELIST.Z23", "in place");
  movefiles(dir / "FILES/NODELIST.*", dir / "files/", Sources::Hold);
  ASSERT_EQ(filelist.size(), 1u);
  // The entry is listed but not marked, and so finish_moves(true) leaves the file alone. Here
  // source and destination are one name, and removal would lose the data.
  EXPECT_FALSE(filelist[0].moved);
  finish_moves(true);
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "in place");

  write_file(dir / "IN/NODELIST.A23", "cut short");
  ASSERT_EQ(::link((dir / "IN/NODELIST.A23").c_str(), (dir / "FILES/NODELIST.A23").c_str()), 0);
  movefiles(dir / "IN/NODELIST.*", dir / "FILES/", Sources::Hold);
  ASSERT_EQ(filelist.size(), 1u);
  // Two names of one file do count as moved, because one can go while the other keeps the bytes.
  EXPECT_TRUE(filelist[0].moved);
  finish_moves(true);
  EXPECT_TRUE(test::list_dir(dir / "IN").empty());
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.A23"), "cut short");
}

TEST(ExtractPath, Table) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"D:\\IN\\NODELIST.*", "D:\\IN\\"},
               {"/srv/in/NODELIST.*", "/srv/in/"},
               {"\\NODELIST.123", "\\"},
               {"NODELIST.123", ""}};
  // The string is cut in place after its last separator of either kind; without a separator
  // nothing remains.
  for (const Case& c : cases) {
    std::string s = c.in;
    extract_path(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST_F(FileOps, CddAcceptsBothFormsAndReportsFailure) {
  test::make_dir(dir / "FILES.NL");
  EXPECT_EQ(cdd(dir / "FILES/"), 0);
  EXPECT_EQ(dos::current_dir(), dir / "FILES");
  EXPECT_EQ(cdd(dir / "files.nl"), 0);
  EXPECT_EQ(dos::current_dir(), dir / "FILES.NL");
  EXPECT_NE(cdd(dir / "nothing"), 0);
  EXPECT_NE(cdd("D:\\FILES"), 0);
  // After the failed calls the current directory must still be the last one that was entered.
  EXPECT_NE(cdd(""), 0);  // an empty setting names no directory
  EXPECT_EQ(dos::current_dir(), dir / "FILES.NL");
}

}  // namespace
}  // namespace vek
