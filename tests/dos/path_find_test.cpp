// Paths, case-insensitive resolution and the directory search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "dos/dos.h"
#include "support/node.h"

namespace vek::dos {
namespace {

using test::TempDir;
using test::write_file;

struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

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

TEST(DateWord, FieldsAndLimits) {
  std::tm tm{};
  tm.tm_year = 1997 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 3;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  EXPECT_EQ(date_word(std::mktime(&tm)), ((1997 - 1980) << 9) | (1 << 5) | 3);
  tm.tm_year = 1975 - 1900;
  EXPECT_EQ(date_word(std::mktime(&tm)), 0);
  tm.tm_year = 2200 - 1900;
  EXPECT_EQ(date_word(std::mktime(&tm)), (127 << 9) | (12 << 5) | 31);
}

TEST(NameCompare, FilesBbsOrder) {
  EXPECT_EQ(name_compare("nodelist.z30", "NODELIST.Z30"), 0);
  EXPECT_LT(name_compare("AAA", "bbb"), 0);
  EXPECT_GT(name_compare("_X", "ZZZ"), 0);  // '_' sorts after the letters
  EXPECT_LT(name_compare("AB", "ABC"), 0);
}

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

class DosDir : public ::testing::Test {
 protected:
  void SetUp() override { set_current_dir_for_tests(dir.path()); }
  TempDir dir;
};

TEST_F(DosDir, HostPathResolvesCaseAndSeparators) {
  test::make_dir(dir / "Files");
  write_file(dir / "Files/nodelist.z23", "x");
  EXPECT_EQ(host_path("FILES\\NODELIST.Z23"), dir.path() + "/Files/nodelist.z23");
  EXPECT_EQ(host_path(dir.path() + "\\files\\NodeList.Z23"), dir.path() + "/Files/nodelist.z23");
  // A missing name keeps its spelling; an exact match wins over a variant.
  EXPECT_EQ(host_path("files/NEW.TXT"), dir.path() + "/Files/NEW.TXT");
  write_file(dir / "Files/NODELIST.Z23", "y");
  EXPECT_EQ(host_path("files/NODELIST.Z23"), dir.path() + "/Files/NODELIST.Z23");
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
  write_file(dir / "plain", "");
  EXPECT_FALSE(change_dir(dir / "plain"));
}

TEST_F(DosDir, AbsoluteFromStart) {
  EXPECT_EQ(absolute_from_start("/abs/x"), "/abs/x");
  EXPECT_EQ(absolute_from_start("rel\\dir\\"), start_dir() + "/rel\\dir\\");
  EXPECT_EQ(absolute_from_start(""), "");
  EXPECT_EQ(absolute_from_start("D:\\X"), "D:\\X");
}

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

  EXPECT_EQ(names(find_files("NODELIST.*", ATTR_NORMAL)),
            (std::vector<std::string>{"NODELIST.A23", "NODELIST.L16", "NODELIST.Z23",
                                      "Nodelist.z23", "nodelist.z30"}));
  EXPECT_EQ(names(find_files(dir.path() + "/*.*", ATTR_HIDDEN | ATTR_ARCHIVE)).front(),
            ".NODELIST.Z01");
  EXPECT_EQ(names(find_files("nodelist.?23", ATTR_NORMAL)),
            (std::vector<std::string>{"NODELIST.A23", "NODELIST.Z23", "Nodelist.z23"}));
  EXPECT_TRUE(find_files("D:\\*.*", ATTR_NORMAL).empty());
  EXPECT_TRUE(find_files("missing/*.*", ATTR_NORMAL).empty());
}

TEST_F(DosDir, SearchGivesDateWord) {
  write_file(dir / "A.1", "");
  test::set_date(dir / "A.1", 1996, 12, 27);
  auto found = find_files("A.1", ATTR_NORMAL);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].date, ((1996 - 1980) << 9) | (12 << 5) | 27);
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

// Many stars cost no more than one: the matcher never retries a star twice.
TEST(WildMatch, ManyStarsStayFast) {
  std::string stars(40, '*');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wild_match(stars + "X." + stars, std::string(200, 'a') + ".b"));
  EXPECT_TRUE(wild_match(stars + "a?" + stars + ".*", std::string(200, 'a') + ".b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vek::dos
