// exist, the checked move, moving by pattern, path cutting and cdd.
#include "misc/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cfg/config.h"
#include "dos/dos.h"
#include "support/node.h"

namespace vek {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_config();
    cinf->logfile = dir / "vek.log";
    cinf->logmode = "DEBUG";
    cinf->logstyle = "DBRIDGE";
    dos::set_current_dir_for_tests(dir.path());
    test::make_dir(dir / "IN");
    test::make_dir(dir / "FILES");
  }
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const std::string& l : test::dos_lines(read_file(dir / "vek.log")))
      out.push_back(l.substr(16));
    return out;
  }
  TempDir dir;
};

TEST_F(FileOps, ExistFindsOrdinaryFilesOnly) {
  write_file(dir / "IN/.NODELIST.Z23", "");
  test::make_dir(dir / "IN/NODELIST.DIR");
  EXPECT_EQ(exist(dir / "IN/NODELIST.*"), 0);
  write_file(dir / "IN/nodelist.a23", "");
  EXPECT_EQ(exist(dir / "IN/NODELIST.*"), 1);
  EXPECT_EQ(exist("in/NODELIST.?23"), 1);
}

TEST_F(FileOps, MoveCopiesThenRemovesSource) {
  for (size_t size : {size_t{0}, size_t{1024}, size_t{1025}, size_t{300000}}) {
    std::string bytes(size, 'n');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir / "IN/NODELIST.Z23", bytes);
    write_file(dir / "FILES/NODELIST.Z23", "older copy");
    EXPECT_EQ(movefile(dir / "IN/NODELIST.Z23", dir / "FILES/NODELIST.Z23", 0), 1);
    EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), bytes) << size;
    EXPECT_FALSE(test::exists(dir / "IN/NODELIST.Z23"));
  }
  EXPECT_TRUE(logged().empty());  // tell 0 says nothing on success
}

TEST_F(FileOps, MoveFailuresAreLoggedAndKeepTheSource) {
  EXPECT_EQ(movefile(dir / "IN/MISSING.Z23", dir / "FILES/MISSING.Z23", 1), 0);
  write_file(dir / "IN/NODELIST.Z23", "bytes");
  EXPECT_EQ(movefile(dir / "IN/NODELIST.Z23", dir / "NODIR/NODELIST.Z23", 1), 0);
  EXPECT_EQ(read_file(dir / "IN/NODELIST.Z23"), "bytes");
  test::expect_lines(logged(), {"Cannot open " + dir / "IN/MISSING.Z23",
                                "Cannot create " + dir / "NODIR/NODELIST.Z23"});
}

TEST_F(FileOps, MoveOntoItselfKeepsTheFile) {
  write_file(dir / "FILES/NODELIST.Z23", "keep me");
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
  EXPECT_TRUE(filelist.empty());
}

TEST_F(FileOps, MovefilesTakesHiddenFilesThatExistIgnores) {
  write_file(dir / "IN/.hidden.L23", "hidden");
  EXPECT_EQ(exist(dir / "IN/*.L23"), 0);
  movefiles(dir / "IN/*.L23", dir / "FILES/");
  EXPECT_EQ(read_file(dir / "FILES/.hidden.L23"), "hidden");
}

TEST_F(FileOps, MovefilesWithoutDirectoryUsesCurrentDirectory) {
  ASSERT_EQ(cdd(dir / "IN"), 0);
  write_file(dir / "IN/NODELIST.Z23", "z");
  movefiles("NODELIST.*", dir / "FILES/");
  EXPECT_EQ(read_file(dir / "FILES/NODELIST.Z23"), "z");
}

TEST(ExtractPath, Table) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"D:\\IN\\NODELIST.*", "D:\\IN\\"},
               {"/srv/in/NODELIST.*", "/srv/in/"},
               {"\\NODELIST.123", "\\"},
               {"NODELIST.123", ""}};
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
  EXPECT_NE(cdd(""), 0);  // an empty setting names no directory
  EXPECT_EQ(dos::current_dir(), dir / "FILES.NL");
  EXPECT_EQ(driveltr_to_num("d:"), 3);
  EXPECT_EQ(driveltr_to_num("A"), 0);
}

}  // namespace
}  // namespace vek
