// The magic directory update and its copy: which archive is copied when, what
// is removed, and that a failed copy never leaves a name without its copy.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "mag/mag.h"
#include "mag_fixture.h"

namespace vek::test {
namespace {

// The file name carries the last two digits of the day, as in Z23 for 123, so the full number has
// to come from the file inside. Two archives can thus share a name and differ in their day.
struct Arc {
  bool in_magic;
  const char* name;  // archive file name
  int day;           // day number of the file inside; -1: no list file inside
  int year, month, mday;
};

struct MagicDirCase {
  const char* title;
  std::vector<Arc> archives;
  // The magic directory afterwards: "NAME=dl" (bytes of the download
  // directory's NAME) or "NAME=magic" (the copy that was there before).
  std::vector<std::string> magic_after;
  // Download archives announced by "Updating Magic Directory with", in order.
  std::vector<std::string> updated;
};

// GoogleTest finds this through argument-dependent lookup and prints the title in failure reports
// in place of the raw bytes of the struct.
void PrintTo(const MagicDirCase& c, std::ostream* os) {
  *os << c.title;
}

class MagicDirTest : public MagicFixture, public ::testing::WithParamInterface<MagicDirCase> {};

// Builds the archives of a case, remembers their bytes, runs the update and checks the magic
// directory, the log, the console and leftover work files. The tag makes the bytes of the two
// directories differ, so a copy tells where it came from even when the names are equal.
TEST_P(MagicDirTest, CopiesTheNewestArchiveOfEachName) {
  const MagicDirCase& c = GetParam();
  std::map<std::string, std::string> original;
  for (const Arc& a : c.archives) {
    std::string dir = a.in_magic ? node.magic() : node.dl();
    std::string tag = a.in_magic ? "magic" : "download";
    std::string path;
    if (a.day < 0) {
      // An archive whose listing names no list file: its day number reads 0.
      write_file(node.root() + "/src/README.TXT", "not a list\r\n");
      path = dir + a.name;
      ASSERT_TRUE(make_archive(path, {node.root() + "/src/README.TXT"}));
      set_date(path, a.year, a.month, a.mday);
    } else {
      path = pack(dir, a.name, a.day, a.year, a.month, a.mday, tag);
    }
    original[(a.in_magic ? "magic:" : "dl:") + std::string(a.name)] = read_file(path);
  }

  // The run is on the day the newest archive was written.
  Arc last = c.archives.front();
  for (const Arc& a : c.archives) {
    // Tuples compare the year first, then the month, then the day, so 4 January 2026 beats 28
    // December 2025.
    if (std::tie(a.year, a.month, a.mday) > std::tie(last.year, last.month, last.mday)) last = a;
  }
  ClockAt clock(last.year, last.month, last.mday);
  Captured io = capture([] { update_magicdir(); });

  std::vector<std::string> names;
  for (const std::string& entry : c.magic_after) {
    std::string name = entry.substr(0, entry.find('='));
    std::string from = entry.substr(entry.find('=') + 1);
    names.push_back(name);
    // "NODELIST.Z09=magic" becomes the key "magic:NODELIST.Z09". A key that belongs to no archive
    // gives an empty string through operator[], so a wrong entry in the table fails against the
    // bytes of a real archive.
    EXPECT_EQ(read_file(node.magic() + name), original[from + ":" + name]) << name;
  }
  expect_lines(list_dir(node.magic()), names);

  std::vector<std::string> messages;
  for (const std::string& name : c.updated)
    messages.push_back("Updating Magic Directory with " + node.dl() + name);
  expect_lines(node.log_messages(), messages);
  expect_lines(echo_lines(io.out), messages);
  EXPECT_EQ(io.err, "");
  expect_lines(leftovers(), {});
}

// Day numbers are compared, with the file dates settling the turn of the year. Day 5 dated January
// 2026 replaces day 362 dated December 2025, while day 362 dated 6 January 2026 counts as older
// than day 5. An equal day, or 116 against 123, is not copied although its date is later. When two
// downloads share the newest date, A23 wins over Z23 even though the row names Z23 first. Of two
// old copies the one with the later date goes and the other stays.
const MagicDirCase kMagicDirCases[] = {
    {"NoArchiveInDownload", {{true, "NODELIST.Z16", 116, 2026, 4, 26}}, {"NODELIST.Z16=magic"}, {}},
    {"NoCopyYet",
     {{false, "NODELIST.Z23", 123, 2026, 5, 3}},
     {"NODELIST.Z23=dl"},
     {"NODELIST.Z23"}},
    {"SameDayLaterDateIsNotCopied",
     {{true, "NODELIST.Z23", 123, 2026, 5, 3}, {false, "NODELIST.Z23", 123, 2026, 5, 10}},
     {"NODELIST.Z23=magic"},
     {}},
    {"LowerDayIsNotCopied",
     {{true, "NODELIST.Z23", 123, 2026, 5, 3}, {false, "NODELIST.Z16", 116, 2026, 5, 10}},
     {"NODELIST.Z23=magic"},
     {}},
    {"NewYearsListReplacesDecembersCopy",
     {{true, "NODELIST.Z62", 362, 2025, 12, 28}, {false, "NODELIST.Z05", 5, 2026, 1, 4}},
     {"NODELIST.Z05=dl"},
     {"NODELIST.Z05"}},
    {"DecembersListDoesNotReplaceNewYearsCopy",
     {{true, "NODELIST.Z05", 5, 2026, 1, 4}, {false, "NODELIST.Z62", 362, 2026, 1, 6}},
     {"NODELIST.Z05=magic"},
     {}},
    {"OfTwoCopiesOnlyTheNewerByDateIsReplaced",
     {{true, "NODELIST.Z09", 109, 2026, 4, 19},
      {true, "NODELIST.Z16", 116, 2026, 4, 26},
      {false, "NODELIST.Z23", 123, 2026, 5, 3}},
     {"NODELIST.Z09=magic", "NODELIST.Z23=dl"},
     {"NODELIST.Z23"}},
    {"SameNewestDateTakesTheFirstInSearchOrder",
     {{false, "NODELIST.Z23", 123, 2026, 5, 3}, {false, "NODELIST.A23", 123, 2026, 5, 3}},
     {"NODELIST.A23=dl"},
     {"NODELIST.A23"}},
    {"CopyOfTheSameNameIsReplacedInPlace",
     {{true, "NODELIST.Z23", 23, 2026, 1, 23}, {false, "NODELIST.Z23", 123, 2026, 5, 3}},
     {"NODELIST.Z23=dl"},
     {"NODELIST.Z23"}},
    {"UnreadableDayNumberIsNotCopied", {{false, "NODELIST.Z23", -1, 2026, 5, 3}}, {}, {}},
    {"ListAndDiffOfAGroup",
     {{true, "NODELIST.Z16", 116, 2026, 4, 26},
      {true, "NODEDIFF.Z16", 116, 2026, 4, 26},
      {false, "NODELIST.Z23", 123, 2026, 5, 3},
      {false, "NODEDIFF.A23", 123, 2026, 5, 3}},
     {"NODEDIFF.A23=dl", "NODELIST.Z23=dl"},
     {"NODELIST.Z23", "NODEDIFF.A23"}},
};

// The titles become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, MagicDirTest, ::testing::ValuesIn(kMagicDirCases),
                         [](const auto& info) { return std::string(info.param.title); });

using MagicDirFailures = MagicFixture;

TEST_F(MagicDirFailures, EmptyMagicDirSearchesAndLogsNothing) {
  cinf->magicdir.clear();
  // DEBUG lets the lowest priority into the log too, so a missing log file shows that nothing was
  // logged, not that it was filtered out.
  cinf->logmode = "DEBUG";
  pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3);
  Captured io = capture([] { update_magicdir(); });
  EXPECT_FALSE(exists(node.logpath())) << read_file(node.logpath());
  EXPECT_EQ(io.out, "");
  EXPECT_EQ(io.err, "");
  expect_lines(list_dir(node.magic()), {});
}

// The old copy may go once the new one is in place. Here the copy fails, so Z16 stays; a later
// run, with the obstacle gone, copies Z23 and removes Z16.
TEST_F(MagicDirFailures, FailedCopyKeepsTheOldCopyUntilALaterRun) {
  std::string old_copy = read_file(pack(node.magic(), "NODELIST.Z16", 116, 2026, 4, 26, "old"));
  std::string fresh = read_file(pack(node.dl(), "NODELIST.Z23", 123, 2026, 5, 3, "new"));
  // A directory in the new copy's place: the copy cannot be created.
  make_dir(node.magic() + "NODELIST.Z23");

  Captured io = capture([] { update_magicdir(); });
  EXPECT_EQ(io.err, "Cannot create " + node.magic() + "NODELIST.Z23\n");
  // The failure is logged too, and counted.
  expect_lines(node.log_messages(), {"Updating Magic Directory with " + node.dl() + "NODELIST.Z23",
                                     "Cannot create " + node.magic() + "NODELIST.Z23"});
  EXPECT_EQ(failure_count(Failure::MagicCopy), 1);
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z16"), old_copy);
  expect_lines(list_dir(node.magic()), {"NODELIST.Z16", "NODELIST.Z23"});

  // An empty directory is what rmdir() needs, so the failed copy must have left nothing inside.
  rmdir((node.magic() + "NODELIST.Z23").c_str());
  io = capture([] { update_magicdir(); });
  EXPECT_EQ(io.err, "");
  expect_lines(list_dir(node.magic()), {"NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), fresh);
}

using CopyFile = MagicFixture;

// The sizes lie at 0, around 1024 and well above, to catch errors with an empty file or at a block
// boundary. CR, LF, Ctrl-Z and the zero byte would be changed or end the copy early if a file were
// handled as text. The modulus 6 leaves out the terminator of the literal.
TEST_F(CopyFile, CopiesEveryByteOverAnyDestination) {
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 70000u}) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>("\r\n\x1a\0Az"[i % 6]);
    std::string src = node.root() + "/src/" + std::to_string(size);
    write_file(src, bytes);
    // The empty string stands for no destination at all. The other text is longer than the empty
    // source, so without truncation its tail would remain.
    for (const char* before : {"", "a longer destination that must not survive in any part"}) {
      std::string dest = node.magic() + "copy";
      if (*before) write_file(dest, before);
      Captured io;
      int result = 0;
      io = capture([&] { result = copyfile(src, dest); });
      EXPECT_EQ(result, 1) << size;
      EXPECT_EQ(read_file(dest), bytes) << size << " over '" << before << "'";
      EXPECT_EQ(io.err, "");
      // Removed so that the next size starts without a destination, as the first pass of the inner
      // loop expects.
      std::remove(dest.c_str());
    }
  }
  expect_lines(list_dir(node.magic()), {});
}

// Two rows fail on the source, a missing file and a directory, and two on the destination, a path
// in a missing directory and a directory itself. The old copy has to survive all four, and the
// console stays silent because the message goes to standard error.
TEST_F(CopyFile, ReportsEachFailureOnStandardErrorAndReturnsZero) {
  std::string src = node.root() + "/src/list";
  write_file(src, "contents\r\n");
  std::string dest = node.magic() + "copy";
  write_file(dest, "old copy");
  struct Row {
    std::string src, dest, message;
  } rows[] = {
      {node.root() + "/src/missing", dest, "Cannot open " + node.root() + "/src/missing\n"},
      {node.root() + "/src", dest, "Cannot open " + node.root() + "/src\n"},
      {src, node.root() + "/nowhere/copy", "Cannot create " + node.root() + "/nowhere/copy\n"},
      {src, node.magic(), "Cannot create " + node.magic() + "\n"},
  };
  std::vector<std::string> logged;
  for (const Row& row : rows) {
    // Starts at 1, so the 0 checked below must come from copyfile().
    int result = 1;
    Captured io = capture([&] { result = copyfile(row.src, row.dest); });
    EXPECT_EQ(result, 0) << row.message;
    EXPECT_EQ(io.err, row.message);
    EXPECT_EQ(io.out, "");
    EXPECT_EQ(read_file(dest), "old copy");
    // The log entry carries the message without its newline, which is cut off here.
    logged.push_back(row.message.substr(0, row.message.size() - 1));
  }
  // Each failure reaches the log as well, and is counted.
  expect_lines(node.log_messages(), logged);
  EXPECT_EQ(failure_count(Failure::MagicCopy), 4);
  expect_lines(list_dir(node.magic()), {"copy"});
}

TEST_F(CopyFile, WriteFailureKeepsTheOldDestinationWhole) {
  std::string src = node.root() + "/src/big";
  write_file(src, std::string(200000, 'x'));
  std::string dest = node.magic() + "copy";
  write_file(dest, "old copy");
  // A file-size limit below the source's size makes the writes fail.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowering just the soft limit lets the process raise it again below. The first 65536 bytes fit
  // and the 200000 of the source do not, so the copy fails after it has begun.
  small.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &small);
  int result = 1;
  Captured io = capture([&] { result = copyfile(src, dest); });
  // Put back right after the copy, so that the limit does not reach the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(io.err, "Cannot write " + dest + "\n");
  // Part of the data could be written before the failure, so an intact old copy means that the new
  // bytes went to another file first. The listing below shows that this partial file is gone as
  // well.
  EXPECT_EQ(read_file(dest), "old copy");
  expect_lines(list_dir(node.magic()), {"copy"});
}

// The lower-case name resolves to the existing NODELIST.Z23, so source and destination are one
// file. Opening it for writing as usual would empty it before it is read; instead the call reports
// success and the bytes stay. The listing shows that no second file appeared under the other
// spelling.
TEST_F(CopyFile, CopyOntoItselfKeepsTheFile) {
  std::string path = node.magic() + "NODELIST.Z23";
  write_file(path, "archive bytes");
  int result = 0;
  Captured io = capture([&] { result = copyfile(path, node.magic() + "nodelist.z23"); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(io.err, "");
  EXPECT_EQ(read_file(path), "archive bytes");
  expect_lines(list_dir(node.magic()), {"NODELIST.Z23"});
}

}  // namespace
}  // namespace vek::test
