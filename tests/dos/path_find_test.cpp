// Paths, case-insensitive resolution and the directory search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "dos/dos.h"
#include "support/node.h"

namespace vek::dos {
namespace {

using test::TempDir;
using test::write_file;

// One row of the table: matching pattern against name must give match.
struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

// The false row for "NODELIST.Z23.part" and the true one for "anything.at.all" fit a split at the
// last dot: the first leaves "NODELIST.Z23" as the base, which is not NODELIST, while a star takes
// "anything.at" whole.
TEST(WildMatch, Table) {
  const WildCase cases[] = {
      {"NODELIST.*", "NODELIST.Z23", true},
      {"NODELIST.*", "NODELIST", true},
      {"NODELIST.*", "NODELIST.", true},
      {"NODELIST.*", "nodelist.z23", true},
      {"NODELIST.*", "NODELIST.Z23.part", false},
      {"NODELIST.*", "NODELISTS.Z23", false},
      {"NODELIST.*", "NODELIS.Z23", false},
      {"NODELIST.?23", "NODELIST.Z23", true},
      {"NODELIST.?23", "NODELIST.123", true},
      {"NODELIST.?23", "nodelist.a23", true},
      {"NODELIST.?23", "NODELIST.Z24", false},
      {"NODELIST.?23", "NODELIST.23", false},
      {"NODELIST.?23", "NODELIST.ZZ23", false},
      {"*.A??", "NODELIST.A23", true},
      {"*.A??", "README.ARC", true},
      {"*.A??", "x.a", true},  // '?' matches nothing at the end of its field
      {"*.A??", "NODELIST.Z23", false},
      {"*.A??", "NODELIST.A234", false},
      {"*.*", "anything.at.all", true},
      {"*.*", "noext", true},
      {"*.*", ".hidden", true},
      {"TESTFILE.123", "testfile.123", true},
      {"TESTFILE.123", "TESTFILE.1234", false},
      {"NODELIST", "NODELIST", true},
      {"NODELIST", "NODELIST.Z23", false},
      {"NODE?IST.*", "NODELIST.Z23", true},
      {"N*T.*", "NODELIST.Z23", true},
      {"N*T.*", "NODELISTX.Z23", false},
  };
  for (const WildCase& c : cases)
    EXPECT_EQ(wild_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// The word holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits
// 0 to 4. 3 January 1997 gives 17 * 512 + 1 * 32 + 3 = 8739.
TEST(DateWord, FieldsAndLimits) {
  std::tm tm{};
  tm.tm_year = 1997 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 3;
  tm.tm_hour = 12;
  // With -1 mktime itself works out whether summer time applies; noon keeps an hour's shift from
  // changing the day.
  tm.tm_isdst = -1;
  EXPECT_EQ(date_word(std::mktime(&tm)), ((1997 - 1980) << 9) | (1 << 5) | 3);
  tm.tm_year = 1975 - 1900;
  EXPECT_EQ(date_word(std::mktime(&tm)), 0);
  // 2200 is 220 years after 1980, more than the 127 that seven bits hold. The whole date then
  // becomes 31 December 2107, not 3 January with a capped year.
  tm.tm_year = 2200 - 1900;
  EXPECT_EQ(date_word(std::mktime(&tm)), (127 << 9) | (12 << 5) | 31);
}

// In ASCII '_' lies between 'Z' and 'a', so it sorts after the letters only if both names are
// compared in upper case. Folding to lower case would reverse that order.
TEST(NameCompare, FilesBbsOrder) {
  EXPECT_EQ(name_compare("nodelist.z30", "NODELIST.Z30"), 0);
  EXPECT_LT(name_compare("AAA", "bbb"), 0);
  EXPECT_GT(name_compare("_X", "ZZZ"), 0);  // '_' sorts after the letters
  EXPECT_LT(name_compare("AB", "ABC"), 0);
}

// The added separator follows the kind already in the path, and is '/' where there is none, as in
// "D:". An empty path stays empty, since a lone separator would turn it into the root.
TEST(Separators, AppendAndDrop) {
  EXPECT_EQ(with_sep("/srv/files"), "/srv/files/");
  EXPECT_EQ(with_sep("D:\\FILES"), "D:\\FILES\\");
  EXPECT_EQ(with_sep("D:"), "D:/");
  EXPECT_EQ(with_sep("/srv/files/"), "/srv/files/");
  EXPECT_EQ(with_sep("\\srv\\files\\"), "\\srv\\files\\");
  EXPECT_EQ(with_sep(""), "");
  EXPECT_EQ(drop_sep("/srv/files\\"), "/srv/files");
  EXPECT_TRUE(has_drive("c:\\debugtmp.$$$"));
  EXPECT_FALSE(has_drive("/c:"));
}

// Each test gets its own directory, and relative names resolve there through env.dir. The
// directory is declared before the environment, so it is destroyed after it.
class DosDir : public ::testing::Test {
 protected:
  void SetUp() override { env.dir = dir.path(); }
  TempDir dir;
  test::TestEnv env;
};

TEST_F(DosDir, HostPathResolvesCaseAndSeparators) {
  test::make_dir(dir / "Files");
  write_file(dir / "Files/nodelist.z23", "x");
  EXPECT_EQ(host_path("FILES\\NODELIST.Z23"), dir.path() + "/Files/nodelist.z23");
  EXPECT_EQ(host_path(dir.path() + "\\files\\NodeList.Z23"), dir.path() + "/Files/nodelist.z23");
  // A missing name keeps its spelling; an exact match wins over a variant.
  EXPECT_EQ(host_path("files/NEW.TXT"), dir.path() + "/Files/NEW.TXT");
  // Two spellings of one name now exist side by side, which needs a case-sensitive file system.
  // Asking for either exactly must give that one.
  write_file(dir / "Files/NODELIST.Z23", "y");
  EXPECT_EQ(host_path("files/NODELIST.Z23"), dir.path() + "/Files/NODELIST.Z23");
  // A path with a drive letter has no host path, so the result is empty rather than a name below
  // the current directory.
  EXPECT_EQ(host_path("C:\\FILES\\NODELIST.Z23"), "");
}

TEST_F(DosDir, CurrentDirectoryIsVeksOwn) {
  test::make_dir(dir / "Sub");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_TRUE(change_dir("sub\\"));
  EXPECT_EQ(current_dir(), dir.path() + "/Sub");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);  // the process never changes directory
  EXPECT_FALSE(change_dir("missing"));
  EXPECT_EQ(current_dir(), dir.path() + "/Sub");
  EXPECT_FALSE(change_dir("D:\\"));
  // The name exists but is a plain file, so changing to it must be refused as well.
  write_file(dir / "plain", "");
  EXPECT_FALSE(change_dir(dir / "plain"));
}

// Only a relative path gets the start directory put before it; its backslashes and trailing
// separator stay as given, with no lookup of the real spelling. Empty and drive paths come back
// unchanged.
TEST_F(DosDir, AbsoluteFromStart) {
  EXPECT_EQ(absolute_from_start("/abs/x"), "/abs/x");
  EXPECT_EQ(absolute_from_start("rel\\dir\\"), start_dir() + "/rel\\dir\\");
  EXPECT_EQ(absolute_from_start(""), "");
  EXPECT_EQ(absolute_from_start("D:\\X"), "D:\\X");
}

// Keeps the order of the search, so comparing the result checks the sorting as well as the set of
// files.
std::vector<std::string> names(const std::vector<FoundFile>& found) {
  std::vector<std::string> out;
  for (const FoundFile& f : found) out.push_back(f.name);
  return out;
}

TEST_F(DosDir, SearchReturnsRegularFilesInFixedOrder) {
  for (const char* n : {"nodelist.z30", "NODELIST.A23", "NODELIST.Z23", "Nodelist.z23",
                        ".NODELIST.Z01", "NODELIST.L16", "OTHER.Z23"})
    write_file(dir / n, n);
  test::make_dir(dir / "NODELIST.DIR");
  ASSERT_EQ(symlink((dir / "OTHER.Z23").c_str(), (dir / "NODELIST.LNK").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "NODELIST.F23").c_str(), 0644), 0);
  write_file(dir / "NODELIST.Z2\n", "newline");
  write_file(dir / "NODELIST.Z\\2", "backslash");
  write_file(dir / "NODELIST.Z\xC2\x9B", "UTF-8 C1 control");

  write_file(dir / "readme", "no extension");
  write_file(dir / "README.", "empty extension");
  write_file(dir / "ReadMe.Txt", "text");

  // A step's kept listing answers as a fresh read of the directory does.
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept listing" : "fresh read");
    std::optional<ListingStep> step;
    if (kept) step.emplace();
    EXPECT_EQ(names(find_files("NODELIST.*", ATTR_NORMAL)),
              (std::vector<std::string>{"NODELIST.A23", "NODELIST.L16", "NODELIST.Z23",
                                        "Nodelist.z23", "nodelist.z30"}));
    EXPECT_EQ(names(find_files(dir.path() + "/*.*", ATTR_HIDDEN | ATTR_ARCHIVE)).front(),
              ".NODELIST.Z01");
    EXPECT_EQ(names(find_files("nodelist.?23", ATTR_NORMAL)),
              (std::vector<std::string>{"NODELIST.A23", "NODELIST.Z23", "Nodelist.z23"}));
    // One name: every spelling of it, in search order; "NAME" and "NAME."
    // are one name with an empty extension.
    EXPECT_EQ(names(find_files("nodelist.z23", ATTR_NORMAL)),
              (std::vector<std::string>{"NODELIST.Z23", "Nodelist.z23"}));
    EXPECT_EQ(names(find_files("README", ATTR_NORMAL)),
              (std::vector<std::string>{"readme", "README."}));
    EXPECT_EQ(names(find_files("readme.", ATTR_NORMAL)),
              (std::vector<std::string>{"readme", "README."}));
    EXPECT_EQ(names(find_files("README.TXT", ATTR_NORMAL)),
              (std::vector<std::string>{"ReadMe.Txt"}));
    // A search walks only the names that begin as its pattern does: an
    // extension of '?' alone also matches a name without one.
    EXPECT_EQ(names(find_files("README.?", ATTR_NORMAL)),
              (std::vector<std::string>{"readme", "README."}));
    EXPECT_EQ(names(find_files("rEAD*.T?T", ATTR_NORMAL)),
              (std::vector<std::string>{"ReadMe.Txt"}));
    EXPECT_EQ(names(find_files("*EADME.*", ATTR_NORMAL)),
              (std::vector<std::string>{"readme", "README.", "ReadMe.Txt"}));
    EXPECT_TRUE(find_files("NODELIST.F23", ATTR_NORMAL).empty());
    EXPECT_TRUE(find_files(".nodelist.z01", ATTR_NORMAL).empty());
    EXPECT_EQ(names(find_files(".nodelist.z01", ATTR_HIDDEN)),
              (std::vector<std::string>{".NODELIST.Z01"}));
    EXPECT_EQ(host_path("nodelist.Z23"), dir / "NODELIST.Z23");
    EXPECT_EQ(host_path("NODELIST.Z30"), dir / "nodelist.z30");
    EXPECT_EQ(host_path("readme.txt"), dir / "ReadMe.Txt");
    EXPECT_EQ(host_path("NODELIST.NEW"), dir / "NODELIST.NEW");
    EXPECT_TRUE(find_files("D:\\*.*", ATTR_NORMAL).empty());
    EXPECT_TRUE(find_files("missing/*.*", ATTR_NORMAL).empty());
  }
}

// Within a step each directory is read once, however many names are looked
// up; VEK's own changes are in the listing at once, another process's only
// once it is read again (after a writing program, a forget, the step's end).
TEST_F(DosDir, StepReadsEachDirectoryOnceAndKeepsItTrue) {
  for (int i = 0; i < 200; ++i) write_file(dir / ("NODELIST." + std::to_string(i)), "x");
  write_file(dir / "files.bbs", "");
  // The counter may already be above zero, so the checks below compare against this starting
  // value.
  long before = env.directory_reads;
  {
    ListingStep step;
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(host_path("nodelist." + std::to_string(i)),
                dir / ("NODELIST." + std::to_string(i)));
      // These names do not exist. The kept listing must answer for absent names too, or each of
      // the 200 rounds would read the directory again.
      EXPECT_EQ(host_path(".NODELIST." + std::to_string(i) + ".vek$$$"),
                dir / (".NODELIST." + std::to_string(i) + ".vek$$$"));
      EXPECT_EQ(find_files("FILES.BBS", ATTR_NORMAL).size(), 1u);
    }
    EXPECT_EQ(find_files("NODELIST.*", ATTR_NORMAL).size(), 200u);
    EXPECT_EQ(env.directory_reads, before + 1);

    // VEK's own changes.
    ASSERT_TRUE(create_text("New.Txt", "made"));
    EXPECT_EQ(host_path("NEW.TXT"), dir / "New.Txt");
    ASSERT_TRUE(rename_new("NODELIST.7", "Moved.7"));
    EXPECT_EQ(host_path("moved.7"), dir / "Moved.7");
    EXPECT_EQ(host_path("nodelist.7"), dir / "nodelist.7");  // gone: as spelled
    ASSERT_TRUE(remove_file("new.txt"));
    EXPECT_TRUE(find_files("NEW.TXT", ATTR_NORMAL).empty());
    EXPECT_EQ(host_path("new.txt"), dir / "new.txt");
    {
      Transfer t;
      ASSERT_TRUE(t.open_source("NODELIST.8"));
      ASSERT_TRUE(t.create_dest("Copy.8"));
      ASSERT_TRUE(t.finish());
    }
    EXPECT_EQ(host_path("COPY.8"), dir / "Copy.8");
    // One less than before: NODELIST.7 now has another name, while NODELIST.8 was copied and its
    // source stays.
    EXPECT_EQ(find_files("NODELIST.*", ATTR_NORMAL).size(), 199u);
    {
      SafeRewrite w(dir / "Rewritten.Bbs", dir / "WORK.$$$");
      ASSERT_TRUE(w.open() && w.write("x\n") && w.commit());
    }
    EXPECT_EQ(host_path("REWRITTEN.BBS"), dir / "Rewritten.Bbs");
    // The work file is gone after the commit. Had its entry stayed in the listing, this lookup
    // would return the spelling WORK.$$$.
    EXPECT_EQ(host_path("work.$$$"), dir / "work.$$$");
    EXPECT_EQ(env.directory_reads, before + 1);

    // Another process's file is seen when the directory is read again; one
    // it removed is never returned.
    write_file(dir / "mailer.z23", "arrived");
    // A direct unlink bypasses the kept listing, which still holds NODELIST.9. The count must drop
    // to 198 all the same, with no new read of the directory.
    ASSERT_EQ(::unlink((dir / "NODELIST.9").c_str()), 0);
    EXPECT_EQ(find_files("NODELIST.*", ATTR_NORMAL).size(), 198u);
    // The new file is not in the kept listing yet, so the name comes back as spelled, as for a
    // missing file.
    EXPECT_EQ(host_path("MAILER.Z23"), dir / "MAILER.Z23");
    forget_listing(dir.path());
    EXPECT_EQ(host_path("MAILER.Z23"), dir / "mailer.z23");
    EXPECT_EQ(env.directory_reads, before + 2);

    // A program that only lists keeps the listing; any other drops it.
    ShellCommand lister;
    lister.program = "touch listed.z23";
    // The flag is taken at its word: this command does create a file, and the lookup after it
    // shows that the listing was not read again.
    lister.lists_only = true;
    ASSERT_EQ(run(lister), RunStatus::Ran);
    EXPECT_EQ(host_path("LISTED.Z23"), dir / "LISTED.Z23");
    ShellCommand packer;
    packer.program = "touch packed.z23";
    ASSERT_EQ(run(packer), RunStatus::Ran);
    EXPECT_EQ(host_path("PACKED.Z23"), dir / "packed.z23");
    // The earlier file shows up too, from the same single read that found packed.z23.
    EXPECT_EQ(host_path("LISTED.Z23"), dir / "listed.z23");
    EXPECT_EQ(env.directory_reads, before + 3);
  }
  // Without a step every lookup of a missing name reads the directory.
  EXPECT_EQ(host_path("NODELIST.NEW"), dir / "NODELIST.NEW");
  EXPECT_EQ(host_path("NODELIST.NEW2"), dir / "NODELIST.NEW2");
  // The step's three reads plus one for each of the two lookups after it make five.
  EXPECT_EQ(env.directory_reads, before + 5);
}

// While a run holds its listings, a directory is read again in a later step
// only when its identity or change time moved since it was read, or when it
// had changed just before it was read (its change time could hide another).
TEST_F(DosDir, RunReadsAnUnchangedDirectoryOnce) {
  test::make_dir(dir / "files");
  for (int i = 0; i < 20; ++i) write_file(dir / ("files/NODELIST." + std::to_string(i)), "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const long before = env.directory_reads;
  // A step's search and letter-case lookup.
  auto count = [&] {
    ListingStep step;
    EXPECT_EQ(host_path("files/nodelist.1"), dir / "files/NODELIST.1");
    return find_files("files/NODELIST.*", ATTR_NORMAL).size();
  };
  ListingRun run;
  EXPECT_EQ(count(), 20u);
  EXPECT_EQ(count(), 20u);
  EXPECT_EQ(count(), 20u);
  EXPECT_EQ(env.directory_reads, before + 1) << "an unchanged directory was read again";

  // Another process adds a name: the next step sees it, and the one after
  // reads again, the change being too recent to trust the change time.
  write_file(dir / "files/NODELIST.20", "arrived");
  EXPECT_EQ(count(), 21u);
  EXPECT_EQ(env.directory_reads, before + 2);
  EXPECT_EQ(count(), 21u);
  EXPECT_EQ(env.directory_reads, before + 3);

  // Another directory put in its place.
  ASSERT_EQ(::rename((dir / "files").c_str(), (dir / "old").c_str()), 0);
  test::make_dir(dir / "files");
  write_file(dir / "files/NODELIST.1", "x");
  EXPECT_EQ(count(), 1u);
}

TEST_F(DosDir, SearchGivesDateWord) {
  write_file(dir / "A.1", "");
  test::set_date(dir / "A.1", 1996, 12, 27);
  auto found = find_files("A.1", ATTR_NORMAL);
  ASSERT_EQ(found.size(), 1u);
  // 27 December 1996 gives 16 * 512 + 12 * 32 + 27 = 8603.
  EXPECT_EQ(found[0].date, ((1996 - 1980) << 9) | (12 << 5) | 27);
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

// Many stars cost no more than one: the matcher never retries a star twice.
TEST(WildMatch, ManyStarsStayFast) {
  // A matcher that goes back into earlier stars would try the countless ways of sharing 200
  // letters among 40 stars before giving up on the missing X. The second pattern puts the same
  // load on a match that succeeds.
  std::string stars(40, '*');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wild_match(stars + "X." + stars, std::string(200, 'a') + ".b"));
  EXPECT_TRUE(wild_match(stars + "a?" + stars + ".*", std::string(200, 'a') + ".b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vek::dos
