// Day spellings, command sets by letter, and the
// day-number query on scripted and real listings.
#include <gtest/gtest.h>

#include <chrono>

#include "dos/path.h"
#include "log/log.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::ScriptedInterpreter;
using test::ZipSetting;

// Checks how days are spelled in names, how a type letter selects its commands, and how
// get_num_from_arc finds the day an archive carries. That query runs the view command for the
// archive's type, reads the captured listing and gives 0 when it finds no day. Most tests put a
// ScriptedInterpreter in place of real commands; it supplies the listing and records each line run
// and its directory, while the last two tests run real commands. ZipSetting is created before cinf
// is changed, and a script's output can still be altered after it is installed.
std::string fixture(const std::string& name) {
  return test::read_file(std::string(VEK_SOURCE_DIR) + "/tests/zip/fixtures/" + name);
}

// Two digits do not identify a day: 23 and 123 both give "23", and 0 and 100 both give "00". This
// is why the full number has to be read from an archive's listing.
TEST(DayNames, ThreeDigitsAndTheLastTwo) {
  struct Case {
    int day;
    const char* three;
    const char* two;
  } cases[] = {{5, "005", "05"}, {23, "023", "23"},  {123, "123", "23"},
               {0, "000", "00"}, {366, "366", "66"}, {100, "100", "00"}};
  for (const Case& c : cases) {
    EXPECT_EQ(day3(c.day), c.three) << c.day;
    EXPECT_EQ(day2(c.day), c.two) << c.day;
  }
}

// All nine commands differ, so a mix-up of type or purpose shows. A letter of no known type, the
// null character included, gives an empty command.
TEST(CommandSets, ChosenByTypeLetterInAnyCase) {
  // This test has no ZipSetting, so it clears the shared configuration itself.
  reset_config();
  cinf->zip = "zp";
  cinf->unzip = "uzp";
  cinf->zipv = "vzp";
  cinf->arc = "ar";
  cinf->unarc = "uar";
  cinf->arcv = "var";
  cinf->lzh = "lz";
  cinf->unlzh = "ulz";
  cinf->lzhv = "vlz";
  struct Case {
    char type;
    const char *pack, *unpack, *view;
  } cases[] = {{'Z', "zp", "uzp", "vzp"}, {'z', "zp", "uzp", "vzp"}, {'A', "ar", "uar", "var"},
               {'a', "ar", "uar", "var"}, {'L', "lz", "ulz", "vlz"}, {'l', "lz", "ulz", "vlz"},
               {'1', "", "", ""},         {'X', "", "", ""},         {'\0', "", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(pack_command(c.type), c.pack) << c.type;
    EXPECT_EQ(unpack_command(c.type), c.unpack) << c.type;
    EXPECT_EQ(view_command(c.type), c.view) << c.type;
  }
  // Later configuration changes are seen: the sets are the record's fields.
  cinf->lzhv = "lhasa l";
  EXPECT_EQ(view_command('l'), "lhasa l");
}

// Within a line only the first occurrence of the list's name counts, in any case, and digits must
// follow it. "NODELIST.Z23 holds NODELIST.123" therefore gives 0, as Z23 comes first. In the last
// row, 194 spaces leave room for just "NODE" in a piece of 198 characters, so neither piece holds
// the whole name.
TEST(DayNumberQuery, ReadsScriptedListings) {
  struct Case {
    const char* what;
    const char* archive;
    std::string listing;
    int day;
    // False for rows whose day comes from the file's own name, with no command run.
    bool runs = true;  // plain files have no view command
  } cases[] = {
      {"unzip -Z1", "NODELIST.Z45", fixture("unzip-Z1.txt"), 45},
      {"arc ln", "NODELIST.A45", fixture("arc-ln.txt"), 45},
      {"lhasa l, lower case", "NODELIST.L45", fixture("lhasa-l.txt"), 45},
      {"unzip -l heading naming the archive", "NODELIST.Z45", fixture("unzip-l.txt"), 45},
      {"DOS text lines", "NODELIST.Z45", "Archive listing\r\nNODELIST.045\r\n", 45},
      {"heading only", "NODELIST.Z23", "Archive:  /srv/files/NODELIST.Z23\n", 0},
      {"key twice in a line: only the first counts", "NODELIST.Z23",
       "NODELIST.Z23 holds NODELIST.123\n", 0},
      {"key twice, then an entry line", "NODELIST.Z23",
       "NODELIST.Z23 holds NODELIST.123\n  NODELIST.223\n", 223},
      {"line ending with the key", "NODELIST.Z23", "NODELIST.\n", 0},
      {"line ending with the key, then an entry", "NODELIST.Z23", "NODELIST.\nNODELIST.023\n", 23},
      {"no key in an archive's listing", "NODELIST.Z23", "nothing of that name\n", 0},
      {"no key for a plain file", "NODELIST.123", "", 123, false},
      {"plain diff file", "NODEDIFF.007", "", 7, false},
      {"the first entry wins", "NODELIST.Z23", "nodelist.123\nNODELIST.124\n", 123},
      {"entry without extension", "NODELIST.Z23", "NODELIST\n", 0},
      {"two digits at the end of the line", "NODELIST.Z12", "NODELIST.12\n", 12},
      {"another list's entry", "NODELIST.Z23", "NODEDIFF.123\n", 0},
      {"diff archive", "NODEDIFF.A07", "NODEDIFF.007\n", 7},
      {"a number above 366 is no day", "NODELIST.Z99", "NODELIST.999\n", 0},
      {"nor is day 000", "NODELIST.Z00", "NODELIST.000\n", 0},
      {"the last day of a leap year is one", "NODELIST.Z66", "NODELIST.366\n", 366},
      // A line is read 198 characters at a time, each piece searched alone.
      {"entry in a long line's second piece", "NODELIST.Z23",
       std::string(198, ' ') + "NODELIST.123\n", 123},
      {"key cut by the piece boundary", "NODELIST.Z23", std::string(194, ' ') + "NODELIST.123\n",
       0},
  };
  for (const Case& c : cases) {
    // Many rows share a name, bytes and view command but expect different days, so no answer may
    // carry over from one row to the next.
    ZipSetting setting;
    ScriptedInterpreter script;
    script.output = c.listing;
    setting.script(script);
    cinf->zipv = "view-z";
    cinf->arcv = "view-a";
    cinf->lzhv = "view-l";
    std::string archive = setting.node.dl() + c.archive;
    // Any bytes will do, since the scripted interpreter supplies the listing.
    test::write_file(archive, "archive");

    EXPECT_EQ(get_num_from_arc(archive), c.day) << c.what;
    EXPECT_FALSE(test::exists(dos::capture_path("tempfile.$$$"))) << c.what;
    if (!c.runs) {
      EXPECT_TRUE(script.lines.empty()) << c.what << ": a plain file has no view command";
    } else {
      ASSERT_EQ(script.lines.size(), 1u) << c.what;
      // Both "NODELIST." and "NODEDIFF." are nine characters long, so index 9 is the type letter:
      // Z leads to view-z.
      std::string view = std::string("view-") + static_cast<char>(std::tolower(c.archive[9]));
      EXPECT_EQ(script.lines[0], view + " '" + archive + "'") << c.what;
      EXPECT_EQ(script.cwds[0], setting.node.root()) << c.what;
    }
  }
}

// A run asks each archive once while it stays the same file; a copy with the
// same bytes (the magic copy) has the same answer. A changed archive, or
// another view command, is asked again.
TEST(DayNumberQuery, EachArchiveIsAskedOnceWhileItStaysTheSame) {
  ZipSetting setting;
  ScriptedInterpreter script;
  script.output = "NODELIST.123\n";
  setting.script(script);
  const std::string archive = setting.node.dl() + "NODELIST.Z23";
  const std::string copy = setting.node.magic() + "NODELIST.Z23";
  const std::string other = setting.node.magic() + "NODELIST.Z30";
  test::write_file(archive, "archive one");
  test::write_file(copy, "archive one");
  test::write_file(other, "archive 1ne");  // same size, other bytes

  EXPECT_EQ(get_num_from_arc(archive), 123);
  EXPECT_EQ(get_num_from_arc(archive), 123);
  EXPECT_EQ(get_num_from_arc(copy), 123);
  // Three queries, one command: the repeat and the copy under another path were both answered from
  // memory.
  EXPECT_EQ(script.lines.size(), 1u);

  // The new output tells a fresh query from a remembered one, which would still give 123.
  script.output = "NODELIST.130\n";
  EXPECT_EQ(get_num_from_arc(other), 130);
  EXPECT_EQ(script.lines.size(), 2u);

  script.output = "NODELIST.223\n";
  // The new text is as long as the old one, so the change cannot be noticed by size alone.
  test::write_file(archive, "archive two");
  EXPECT_EQ(get_num_from_arc(archive), 223);
  EXPECT_EQ(script.lines.size(), 3u);

  // The listing is unchanged here, so the day stays 223 and only the count of lines shows that the
  // archive was asked again.
  cinf->zipv = "another view";
  EXPECT_EQ(get_num_from_arc(archive), 223);
  EXPECT_EQ(script.lines.size(), 4u);
  EXPECT_EQ(script.lines.back(), "another view '" + archive + "'");
}

// The heading is logged and passed over because Z23 is no number. Reading stops at NODELIST.123,
// so the third line of the listing never reaches the log.
TEST(DayNumberQuery, LogsTheLineRunAndTheListingUpToTheEntry) {
  ZipSetting setting("DEBUG");
  ScriptedInterpreter script;
  script.output = "Archive:  NODELIST.Z23\nNODELIST.123\nNODELIST.124\n";
  setting.script(script);
  std::string archive = setting.node.dl() + "NODELIST.Z23";
  test::write_file(archive, "archive");

  EXPECT_EQ(get_num_from_arc(archive), 123);
  test::expect_lines(
      setting.node.log_messages(),
      {"Extracting numerical extension from file", "unzip -Z1 '" + archive + "'",
       "View Command responded with:", " | Archive:  NODELIST.Z23", " | NODELIST.123"});
}

// The command neither starts nor leaves a capture file. The answer is 0, and the single recorded
// line shows that it is not tried again.
TEST(DayNumberQuery, NoCaptureGivesZero) {
  ZipSetting setting;
  ScriptedInterpreter script;
  script.write_capture = false;
  script.status = dos::RunStatus::NotStarted;
  setting.script(script);
  cinf->zipv = "view";
  std::string zipped = setting.node.dl() + "NODELIST.Z23";
  test::write_file(zipped, "archive");
  EXPECT_EQ(get_num_from_arc(zipped), 0);
  EXPECT_EQ(script.lines.size(), 1u);
}

// A command of blanks only counts as empty, just like "". The empty record of lines is the real
// check, since a result of 0 could also come from a listing without a day.
TEST(DayNumberQuery, EmptyViewCommandRunsNothing) {
  ZipSetting setting;
  ScriptedInterpreter script;
  script.output = "NODELIST.999\n";
  setting.script(script);
  cinf->lzhv = "";
  cinf->zipv = " \t";
  std::string lzh = setting.node.dl() + "NODELIST.L23";
  std::string zip = setting.node.dl() + "NODELIST.Z23";
  test::write_file(lzh, "archive");
  test::write_file(zip, "archive");
  EXPECT_EQ(get_num_from_arc(lzh), 0);
  EXPECT_EQ(get_num_from_arc(zip), 0);
  EXPECT_TRUE(script.lines.empty());
  EXPECT_FALSE(test::exists(dos::capture_path("tempfile.$$$")));
}

TEST(DayNumberQuery, CaptureFollowsTheCurrentDirectory) {
  ZipSetting setting;
  ScriptedInterpreter script;
  script.output = "NODELIST.045\n";
  setting.script(script);
  // Moves away from the root, where the other scripted queries run, to show that the capture is
  // not tied to one directory.
  ASSERT_TRUE(dos::change_dir(setting.node.nl()));
  std::string archive = setting.node.dl() + "NODELIST.Z45";
  test::write_file(archive, "archive");
  EXPECT_EQ(get_num_from_arc(archive), 45);
  ASSERT_EQ(script.cwds.size(), 1u);
  // The node's path ends in a slash and the recorded directory does not.
  EXPECT_EQ(script.cwds[0] + "/", setting.node.nl());
  // No list was written here, so anything found would be a capture file left behind.
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
}

// No script is installed, so the archives and their listings are real. ZIP is read both as bare
// names and with the heading of unzip -l, which names the archive itself.
TEST(DayNumberQuery, ReadsTheRealArchiversListings) {
  struct Case {
    const char* archive;
    const char* inner;
    const char* view;
    int day;
  } cases[] = {{"NODELIST.Z45", "NODELIST.045", "unzip -Z1", 45},
               {"NODELIST.Z45", "NODELIST.045", "unzip -l", 45},
               {"NODELIST.A45", "NODELIST.045", "arc ln", 45},
               {"NODELIST.L45", "NODELIST.045", "lhasa l", 45},
               {"nodelist.l45", "nodelist.045", "lhasa l", 45},
               {"NODEDIFF.A07", "NODEDIFF.007", "arc ln", 7},
               {"NODELIST.Z66", "NODELIST.366", "unzip -Z1", 366}};
  for (const Case& c : cases) {
    ZipSetting setting;
    std::string source = setting.node.nl() + c.inner;
    test::write_file(source, test::sample_text(";A list", 3));
    ASSERT_TRUE(test::make_archive(setting.node.dl() + c.archive, {source})) << c.archive;
    // All three types get the row's command, so whichever one the archive's letter selects is the
    // right one.
    cinf->zipv = cinf->arcv = cinf->lzhv = c.view;
    EXPECT_EQ(get_num_from_arc(setting.node.dl() + c.archive), c.day)
        << c.archive << " with " << c.view;
    EXPECT_FALSE(test::exists(dos::capture_path("tempfile.$$$")));
  }
}

// A listing printed before the hang is not trusted: the view command never
// finished.
TEST(TimeLimit, HangingViewCommandIsStopped) {
  ZipSetting setting;
  setting.env.limit = 1;
  // The entry is printed before the sleep, so a valid day is already in the output when the limit
  // strikes. The archive's name is appended after the quoted script, where sh takes it as $0 and
  // the script ignores it.
  cinf->zipv = "sh -c 'echo NODELIST.123; sleep 30'";
  std::string archive = setting.node.dl() + "NODELIST.Z23";
  test::write_file(archive, "archive");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_num_from_arc(archive), 0);
  auto took = std::chrono::steady_clock::now() - start;
  // Far above the limit of 1 second, to allow for a slow machine, yet below the 30 seconds of
  // sleep, so waiting for the command to end would fail.
  EXPECT_LT(took, std::chrono::seconds(20));
  test::expect_lines(
      setting.node.log_messages(),
      {"Command stopped after 1 second: sh -c 'echo NODELIST.123; sleep 30' '" + archive + "'"});
  EXPECT_FALSE(test::exists(dos::capture_path("tempfile.$$$")));
}

}  // namespace
}  // namespace vek
