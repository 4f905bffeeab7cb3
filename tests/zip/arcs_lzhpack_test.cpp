// vek-lzh-pack, the LZH pack command: bare names, an archive relative to the
// current directory, updates without a .bak, and failures as exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/node.h"

namespace vek {
namespace {

using test::run_program;
using test::TempDir;

// Follows one list from packing through listing to extraction, with a separate directory for each
// stage so that a stored path or a stray file would show.
TEST(LzhPack, PacksTheBareNameAndLhasaRestoresIt) {
  TempDir dir;
  test::make_dir(dir / "files");
  test::make_dir(dir / "nl");
  test::make_dir(dir / "out");
  std::string text = test::sample_text(";A Nodelist for day 123", 30);
  test::write_file(dir / "nl/NODELIST.123", text);

  // The archive name is relative and the input path absolute. The archive must land in the
  // directory the command runs in, not beside the input, and must be the only file there.
  test::RunResult r =
      run_program({"vek-lzh-pack", "NODELIST.L23", dir / "nl/NODELIST.123"}, dir / "files");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(test::list_dir(dir / "files"), std::vector<std::string>{"NODELIST.L23"});

  test::RunResult listing = run_program({"lhasa", "l", dir / "files/NODELIST.L23"}, dir.path());
  // The leading space and the line end enclose the name, so an entry such as nl/nodelist.123 would
  // not match. The lower case is how lhasa shows the name.
  EXPECT_NE(listing.out.find(" nodelist.123\n"), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find("/nl/"), std::string::npos) << listing.out;

  // The exit code is not looked at; the listing and the bytes below prove the extraction.
  run_program({"lhasa", "xfi", dir / "files/NODELIST.L23"}, dir / "out");
  EXPECT_EQ(test::list_dir(dir / "out"), std::vector<std::string>{"nodelist.123"});
  EXPECT_EQ(test::read_file(dir / "out/nodelist.123"), text);
}

// The second run must keep the member that the first one stored, so both names are looked for in
// the final listing.
TEST(LzhPack, AddsToAnExistingArchiveWithoutLeavingABackup) {
  TempDir dir;
  test::write_file(dir / "NODELIST.123", "list\r\n");
  test::write_file(dir / "NODEDIFF.124", "diff\r\n");
  EXPECT_EQ(run_program({"vek-lzh-pack", "NODELIST.L23", "NODELIST.123"}, dir.path()).exit_code, 0);
  EXPECT_EQ(run_program({"vek-lzh-pack", "NODELIST.L23", "NODEDIFF.124"}, dir.path()).exit_code, 0);
  // The exact listing is what rules out a backup or a temporary file beside the archive.
  EXPECT_EQ(test::list_dir(dir.path()),
            (std::vector<std::string>{"NODEDIFF.124", "NODELIST.123", "NODELIST.L23"}));
  test::RunResult listing = run_program({"lhasa", "l", "NODELIST.L23"}, dir.path());
  EXPECT_NE(listing.out.find(" nodelist.123\n"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find(" nodediff.124\n"), std::string::npos) << listing.out;
}

TEST(LzhPack, FailuresExitNonZeroAndMakeNoArchive) {
  TempDir dir;
  test::make_dir(dir / "sub");
  // Each row fails for a single reason. The third names ok.123, which exists, so only the missing
  // directory can stop it. The last argument differs from row to row and therefore serves as the
  // failure label.
  struct Case {
    std::vector<std::string> argv;
  } cases[] = {
      {{"vek-lzh-pack", "NODELIST.L23", "NODELIST.123"}},    // no such file
      {{"vek-lzh-pack", "NODELIST.L23", "sub"}},             // a directory
      {{"vek-lzh-pack", "missing/NODELIST.L23", "ok.123"}},  // no such directory
      {{"vek-lzh-pack", "NODELIST.L23"}},                    // too few arguments
  };
  test::write_file(dir / "ok.123", "ok");
  for (const Case& c : cases) {
    test::RunResult r = run_program(c.argv, dir.path());
    EXPECT_NE(r.exit_code, 0) << c.argv.back();
    // A failure must also say something on the error stream, not just return a code.
    EXPECT_FALSE(r.err.empty()) << c.argv.back();
    // Checked after every row, so a partial archive is caught in the row that made it.
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"ok.123", "sub"}))
        << c.argv.back();
  }
}

// Whatever the file's bare name (also the work archive's own) and whether it
// is reached through a symbolic link, its bytes are what lhasa restores.
TEST(LzhPack, AnyNameAndLinkedFilesArePackedWhole) {
  for (const char* name : {"work.lzh", "out.lzh", "m", "LINK.100"}) {
    TempDir dir;
    test::make_dir(dir / "src");
    test::make_dir(dir / "out");
    // The text contains the name, so a mix-up with another file's content would show.
    std::string bytes = std::string("bytes of ") + name + "\r\n";
    if (std::string(name) == "LINK.100") {
      test::write_file(dir / "src/real.100", bytes);
      // The link's target is relative and resolves from src, where the link lies, not from the
      // directory the command runs in.
      ASSERT_EQ(symlink("real.100", (dir / "src/LINK.100").c_str()), 0);
    } else {
      test::write_file(dir / ("src/" + std::string(name)), bytes);
    }
    // Twice: the second run adds to the archive the first one made.
    for (int run = 0; run < 2; ++run) {
      test::RunResult r =
          run_program({"vek-lzh-pack", "A.L00", dir / ("src/" + std::string(name))}, dir.path());
      ASSERT_EQ(r.exit_code, 0) << name << ": " << r.out << r.err;
    }
    run_program({"lhasa", "xfi", dir / "A.L00"}, dir / "out");
    std::vector<std::string> restored = test::list_dir(dir / "out");
    // Packing the same file twice must still restore as one file. Its name is taken from the
    // listing because lhasa may change the case; only the bytes are compared.
    ASSERT_EQ(restored.size(), 1u) << name;
    EXPECT_EQ(test::read_file(dir / ("out/" + restored[0])), bytes) << name;
    EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"A.L00", "out", "src"}));
  }
}

}  // namespace
}  // namespace vek
