// Unpacking and packing through the command sets: patterns, plain files,
// failed directory changes, the preferred type's letter, and the lines run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "dos/path.h"
#include "misc/text.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

// True when `path` is `prefix` followed by six letters or digits and ".$$$":
// a scratch directory's fresh name.
bool fresh_scratch(const std::string& path, const std::string& prefix) {
  // Ten characters follow the prefix: six of the name and four of ".$$$", as in
  // ".vek-pack.Ab3dE9.$$$". The length is tested first, which keeps the later positions inside the
  // string; compare() throws when its start lies past the end.
  if (path.size() != prefix.size() + 10 || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(prefix.size() + 6, 4, ".$$$") != 0)
    return false;
  // The cast matters because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i)
    if (!std::isalnum(static_cast<unsigned char>(path[i]))) return false;
  return true;
}

using test::ScriptedInterpreter;
using test::ZipSetting;

// The current directory as a directory field spells it.
std::string current() {
  // current_dir() gives no closing separator while the node's directories end in one, so it is
  // added to make the two comparable.
  return dos::current_dir() + "/";
}

// Runs the real unzip. The result 1 stands for an archive unpacked; the archive itself stays in
// the download directory, and in TERSE mode a success logs nothing.
TEST(Unarchive, PatternTakesTheArchiveItFinds) {
  ZipSetting setting;
  // The list is packed from the node's root and then deleted, so the text found in the active
  // directory can have come out of the archive only.
  std::string list = setting.node.root() + "/NODELIST.123";
  std::string text = test::sample_text(";A Nodelist for day 123", 4);
  test::write_file(list, text);
  ASSERT_TRUE(test::make_archive(setting.node.dl() + "NODELIST.Z23", {list}));
  ::unlink(list.c_str());

  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.?23", setting.node.nl()), 1);
  EXPECT_EQ(test::read_file(setting.node.nl() + "NODELIST.123"), text);
  // A successful unpack leaves the process in the target directory; callers that use relative
  // paths have to reckon with that.
  EXPECT_EQ(current(), setting.node.nl());
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{"NODELIST.123"});
  EXPECT_TRUE(test::exists(setting.node.dl() + "NODELIST.Z23"));
  test::expect_lines(setting.node.log_messages(), {});
}

// Both files fit ?23, and the plain one is taken. It is moved, not unpacked, so the result is 0
// although the list arrived, and the archive is left untouched.
TEST(Unarchive, PatternWithPlainFileAndArchiveTakesTheFirstInSearchOrder) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  test::write_file(setting.node.dl() + "NODELIST.Z23", "archive");
  test::write_file(setting.node.dl() + "NODELIST.123", "plain");

  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.?23", setting.node.nl()), 0);
  EXPECT_EQ(test::read_file(setting.node.nl() + "NODELIST.123"), "plain");
  EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{"NODELIST.Z23"});
  EXPECT_TRUE(script.lines.empty());
}

// No match gives 0 like a failure does, but without an error line and without a change of
// directory. Only the log tells the two apart.
TEST(Unarchive, PatternMatchingNothingDoesNothing) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  test::write_file(setting.node.dl() + "NODELIST.Z24", "other day");
  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.?23", setting.node.nl()), 0);
  EXPECT_TRUE(script.lines.empty());
  EXPECT_EQ(current(), setting.node.root() + "/");
  test::expect_lines(setting.node.log_messages(), {});
}

// The target is given without its closing separator, and the logged path shows that exactly one is
// put in. A move returns 0, is logged even in TERSE mode and does not change the current
// directory.
TEST(Unarchive, PlainFileMovesIntoDirectoryGivenWithoutSeparator) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  std::string src = setting.node.dl() + "NODELIST.123";
  test::write_file(src, "plain list\r\n");
  std::string nl = dos::drop_sep(setting.node.nl());

  EXPECT_EQ(unarchive(src, nl), 0);
  EXPECT_EQ(test::read_file(setting.node.nl() + "NODELIST.123"), "plain list\r\n");
  EXPECT_FALSE(test::exists(src));
  EXPECT_TRUE(script.lines.empty());
  EXPECT_EQ(current(), setting.node.root() + "/");
  test::expect_lines(setting.node.log_messages(),
                     {"Moving " + src + " to " + setting.node.nl() + "NODELIST.123"});
}

// The archive exists, so the missing target is the one thing that can stop the unpack. Were the
// command run all the same, its output would land in whatever directory was current.
TEST(Unarchive, FailedDirectoryChangeRunsNothing) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  test::write_file(setting.node.dl() + "NODELIST.Z23", "archive");
  std::string missing = setting.node.root() + "/missing/";

  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.Z23", missing), 0);
  EXPECT_TRUE(script.lines.empty());
  EXPECT_EQ(current(), setting.node.root() + "/");
  test::expect_lines(setting.node.log_messages(), {"Error, unable to CD to " + missing});
}

TEST(Unarchive, ListsThenUnpacksInScratchAndFailsWithoutTheMember) {
  ZipSetting setting("DEBUG");
  ScriptedInterpreter script;
  // The script gives this text to the listing and to the extractor alike, and reports both as
  // having run. The failure must therefore come from the member that is absent and not from a
  // command status.
  script.output = "unzip:  cannot find zipfile directory\n";
  setting.script(script);
  std::string archive = setting.node.dl() + "NODELIST.Z23";
  test::write_file(archive, "not a zip");

  EXPECT_EQ(unarchive(archive, setting.node.nl()), 0);
  std::string view = "unzip -Z1 '" + archive + "'";
  std::string line = "unzip -o -j '" + archive + "'";
  EXPECT_EQ(script.lines, (std::vector<std::string>{view, line}));
  // The extractor works in a fresh scratch directory of the active directory.
  ASSERT_EQ(script.cwds.size(), 2u);
  // The listing runs in the active directory itself, the extractor in the scratch directory below
  // it. Afterwards the process must be back in the active directory, not in the scratch one.
  EXPECT_EQ(script.cwds[0], dos::drop_sep(setting.node.nl()));
  EXPECT_TRUE(fresh_scratch(script.cwds[1], setting.node.nl() + ".vek-unpack.")) << script.cwds[1];
  EXPECT_EQ(dos::current_dir(), dos::drop_sep(setting.node.nl()));
  test::expect_lines(setting.node.log_messages(),
                     {"Extracting numerical extension from file", view,
                      "View Command responded with:", " | unzip:  cannot find zipfile directory",
                      line, "Shell Command result:", " | unzip:  cannot find zipfile directory",
                      "Unpacking " + archive + ": its listing names no list or diff of NODELIST",
                      "ERROR! Unarchiving Failure"});
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
}

TEST(Unarchive, InterpreterThatDoesNotStartFails) {
  ZipSetting setting;
  ScriptedInterpreter script;
  // With the capture turned off as well, the case looks like a program that was never started: no
  // status of success and no output to read.
  script.status = dos::RunStatus::NotStarted;
  script.write_capture = false;
  setting.script(script);
  test::write_file(setting.node.dl() + "NODELIST.A23", "archive");
  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.A23", setting.node.nl()), 0);
  test::expect_lines(setting.node.log_messages(), {"ERROR! Unarchiving Failure"});
}

TEST(Unarchive, EmptyUnpackCommandUnpacksNothing) {
  ZipSetting setting;
  ScriptedInterpreter script;
  // The listing has to name a proper member, or the unpack could fail for that reason and the
  // empty command would not be what is tested.
  script.output = "NODELIST.123\n";
  setting.script(script);
  cinf->unlzh = "";
  test::write_file(setting.node.dl() + "NODELIST.L23", "archive");
  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.L23", setting.node.nl()), 0);
  // Only the listing ran.
  EXPECT_EQ(script.lines.size(), 1u);
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
  test::expect_lines(setting.node.log_messages(), {"ERROR! Unarchiving Failure"});
}

// No scripted interpreter here: a real shell reads the line. If the semicolon in the name ended
// the command, "touch pwned" would run by itself and leave a file, so the checks look for that
// file where it could turn up.
TEST(Unarchive, HostileNameStaysOneArgument) {
  ZipSetting setting;
  std::string name = "NODELIST.Z23;touch pwned";
  test::write_file(setting.node.dl() + name, "archive");
  EXPECT_EQ(unarchive(setting.node.dl() + name, setting.node.nl()), 0);
  EXPECT_FALSE(test::exists(setting.node.nl() + "pwned"));
  EXPECT_FALSE(test::exists(setting.node.root() + "/pwned"));
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
}

TEST(Unarchive, HangingUnpackCommandIsStopped) {
  ZipSetting setting;
  // Seconds a command may run; the same number appears in the expected log line.
  setting.env.limit = 1;
  // The archive's name is appended to the command and so becomes an argument of "true". Left
  // alone, the line would take 30 seconds and then succeed, so the failure can only come from the
  // time limit.
  cinf->unarc = "sleep 30; true";
  std::string archive = setting.node.dl() + "NODELIST.A23";
  test::write_file(archive, "archive");
  EXPECT_EQ(unarchive(archive, setting.node.nl()), 0);
  test::expect_lines(setting.node.log_messages(),
                     {"Command stopped after 1 second: sleep 30; true '" + archive + "'",
                      "ERROR! Unarchiving Failure"});
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
}

TEST(Archive, LowerCaseArcprefPacksThePreferredType) {
  ZipSetting setting;
  // The letter in the requested name gives way to the preferred type: asked for NODELIST.A23 with
  // "z", the pack produces NODELIST.Z23, with the letter in upper case.
  cinf->arcpref = "z";
  std::string list = setting.node.nl() + "NODELIST.123";
  test::write_file(list, test::sample_text(";A Nodelist", 3));

  EXPECT_EQ(archive(list, setting.node.dl() + "NODELIST.A23"), 1);
  EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{"NODELIST.Z23"});
  // As with unpacking, the process is left in the directory that received the result, here the
  // download directory.
  EXPECT_EQ(current(), setting.node.dl());
  test::RunResult listing =
      test::run_program({"unzip", "-Z1", setting.node.dl() + "NODELIST.Z23"}, setting.node.root());
  // The member is stored without its directory. A stored path would show up in this listing.
  EXPECT_EQ(listing.out, "NODELIST.123\n");
  test::expect_lines(setting.node.log_messages(), {});
}

TEST(Archive, FormsThePackLineWithBareNamesInItsScratchDirectory) {
  ZipSetting setting("DEBUG");
  ScriptedInterpreter script;
  setting.script(script);
  cinf->arcpref = "L";
  std::string list = setting.node.nl() + "NODELIST.123";
  test::write_file(list, "list");

  // Both the directory and the letter of the requested name are overridden: the work is done below
  // the configured download directory, and the archive is called NODELIST.L23. The result is 0
  // because the script creates no file.
  EXPECT_EQ(archive(list, "/elsewhere/NODELIST.Z23"), 0);
  // The packer gets the archive's name and the file's, relative to where it
  // runs: a script of the sysop's may expect no more.
  std::string line = "vek-lzh-pack 'NODELIST.L23' 'NODELIST.123'";
  ASSERT_FALSE(script.lines.empty());
  EXPECT_EQ(script.lines.front(), line);
  EXPECT_TRUE(fresh_scratch(script.cwds.front(), setting.node.dl() + ".vek-pack."))
      << script.cwds.front();
  EXPECT_EQ(dos::current_dir(), dos::drop_sep(setting.node.dl()));
  // The scripted packer made no archive: nothing is published.
  std::vector<std::string> log = setting.node.log_messages();
  // Only the first and last log lines are pinned down, which leaves room for the debug lines
  // between them.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), line);
  EXPECT_EQ(log.back(), "ERROR! Unable to Archive");
  EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(list), "list");
}

// A pack that fails or that nothing performs leaves an existing archive as
// it was (bytes, date, mode) and keeps the list.
TEST(Archive, FailedPackLeavesTheExistingArchiveAlone) {
  // Three ways to end without an archive: "false" reports failure, the empty command runs nothing,
  // and "true" reports success but writes no file. The last shows that a good exit status alone
  // does not count as a pack.
  for (const char* zip : {"false", "", "true"}) {
    ZipSetting setting;
    cinf->zip = zip;
    std::string list = setting.node.nl() + "NODELIST.123";
    std::string text = test::sample_text(";A Nodelist for day 123", 3);
    test::write_file(list, text);
    std::string old_list = setting.node.root() + "/NODELIST.116";
    // The old archive holds another list, so its bytes would differ if the new list had been
    // packed over it.
    test::write_file(old_list, "older list");
    std::string arc = setting.node.dl() + "NODELIST.Z23";
    ASSERT_TRUE(test::make_archive(arc, {old_list}));
    ASSERT_EQ(::chmod(arc.c_str(), 0640), 0);
    // The second entry is the modification time. A fixed moment in the past makes even a rewrite
    // with equal bytes visible, and it is set after the archive is made because writing would
    // renew it.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, arc.c_str(), times, 0), 0);
    std::string bytes = test::read_file(arc);

    EXPECT_EQ(archive(list, arc), 0) << zip;
    struct stat st;
    ASSERT_EQ(::stat(arc.c_str(), &st), 0);
    EXPECT_EQ(test::read_file(arc), bytes) << zip;
    EXPECT_EQ(st.st_mtime, 1700000000) << zip;
    // The mask removes the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << zip;
    EXPECT_EQ(test::read_file(list), text) << zip;
    EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{"NODELIST.Z23"}) << zip;
    std::vector<std::string> log = setting.node.log_messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR! Unable to Archive") << zip;
  }
}

// The archive the board offers gets permissions it can read: those of the
// archive replaced, else FILES.BBS's read permissions, else 0644.
TEST(Archive, NewArchiveGetsPermissionsTheBoardReads) {
  struct Case {
    int replaced;  // -1: no archive there
    int fbbs;      // -1: no FILES.BBS
    unsigned mode;
  } cases[] = {{0640, 0600, 0640}, {-1, 0640, 0640}, {-1, 0604, 0604}, {-1, -1, 0644}};
  // The rows go down the order of precedence. In the first, both sources exist and the replaced
  // archive's 0640 wins over the 0600 of FILES.BBS; the next two have no archive to replace; the
  // last has neither file and falls back to 0644.
  for (const Case& c : cases) {
    ZipSetting setting;
    cinf->arcpref = "A";  // arc makes its archives 0600
    std::string list = setting.node.nl() + "NODELIST.123";
    test::write_file(list, test::sample_text(";A Nodelist for day 123", 3));
    std::string arc = setting.node.dl() + "NODELIST.A23";
    if (c.replaced >= 0) {
      ASSERT_TRUE(test::make_archive(arc, {list}));
      // The mode is set explicitly because the archive is born with arc's own 0600, which would
      // not show whether the replaced file's mode was carried over.
      ASSERT_EQ(::chmod(arc.c_str(), static_cast<mode_t>(c.replaced)), 0);
    }
    if (c.fbbs >= 0) {
      test::write_file(setting.node.dl() + "FILES.BBS", "");
      ASSERT_EQ(::chmod((setting.node.dl() + "FILES.BBS").c_str(), static_cast<mode_t>(c.fbbs)), 0);
    }
    ASSERT_EQ(archive(list, arc), 1);
    struct stat st;
    ASSERT_EQ(::stat(arc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.replaced << " " << c.fbbs;
  }
}

TEST(Archive, EmptyDownloadDirectoryFails) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  // An empty directory field is an error and does not mean the current directory. The log line
  // ends after "CD to " because the name it would show is empty.
  cinf->dlpath = "";
  std::string list = setting.node.nl() + "NODELIST.123";
  test::write_file(list, "list");
  EXPECT_EQ(archive(list, "NODELIST.Z23"), 0);
  EXPECT_TRUE(script.lines.empty());
  test::expect_lines(setting.node.log_messages(),
                     {"Error, Can't CD to ", "ERROR! Unable to Archive"});
}

TEST(Archive, OtherArcprefLetterPacksNothingUnderAnOddName) {
  ZipSetting setting;
  ScriptedInterpreter script;
  setting.script(script);
  // Q belongs to none of the Z, A and L command sets, so there is no command to run. Leaving the
  // letter out would give the name NODELIST.23, and a file of that name must not be mistaken for a
  // result.
  cinf->arcpref = "Q";
  std::string list = setting.node.nl() + "NODELIST.123";
  test::write_file(list, "list");
  EXPECT_EQ(archive(list, setting.node.dl() + "NODELIST.Z23"), 0);
  EXPECT_TRUE(script.lines.empty());
  // A file of the odd name is no archive made.
  test::write_file(setting.node.dl() + "NODELIST.23", "odd");
  EXPECT_EQ(archive(list, setting.node.dl() + "NODELIST.Z23"), 0);
  EXPECT_EQ(test::read_file(setting.node.dl() + "NODELIST.23"), "odd");
}

// What a packer killed at the time limit made is removed; an archive that
// was there before stays as it was.
TEST(Archive, HangingPackCommandIsStopped) {
  struct Case {
    bool archive_there;
    std::vector<std::string> left;
  } cases[] = {{false, {}}, {true, {"NODELIST.A23"}}};
  for (const Case& c : cases) {
    ZipSetting setting;
    setting.env.limit = 1;
    // The shell takes the first appended argument as $0, here 'NODELIST.A23'. The command thus
    // writes a partial archive under the expected name and then sleeps past the limit, so there is
    // something to clear away.
    cinf->arc = "sh -c 'echo partial >\"$0\"; sleep 30'";
    cinf->arcpref = "A";
    std::string list = setting.node.nl() + "NODELIST.123";
    test::write_file(list, "list");
    if (c.archive_there) test::write_file(setting.node.dl() + "NODELIST.A23", "old");

    EXPECT_EQ(archive(list, setting.node.dl() + "NODELIST.A23"), 0);
    test::expect_lines(
        setting.node.log_messages(),
        {"Command stopped after 1 second: " + cinf->arc + " 'NODELIST.A23' 'NODELIST.123'",
         "ERROR! Unable to Archive"});
    // With no archive beforehand the directory must end up empty; with one, it must hold that file
    // alone, and its old text is checked next.
    EXPECT_EQ(test::list_dir(setting.node.dl()), c.left);
    // The stopped packer's partial output is never published.
    if (c.archive_there) {
      EXPECT_EQ(test::read_file(setting.node.dl() + "NODELIST.A23"), "old");
    }
  }
}

// Each shipped command set packs a list under its bare name, lists it with
// its day number and restores it byte for byte, leaving nothing else behind.
TEST(CommandSets, DebianArchiversRoundTrip) {
  for (const char* type : {"Z", "A", "L"}) {
    ZipSetting setting;
    cinf->arcpref = type;
    // A day with a leading zero: the archive's extension keeps 45, and the number read back must
    // be decimal 45, not the 37 that an octal reading of 045 would give.
    std::string list = setting.node.nl() + "NODELIST.045";
    std::string text = test::sample_text(";A Nodelist for day 045", 20);
    test::write_file(list, text);
    std::string arcname = std::string("NODELIST.") + type + "45";

    ASSERT_EQ(archive(list, setting.node.dl() + arcname), 1) << type;
    EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{arcname}) << type;
    EXPECT_EQ(get_num_from_arc(setting.node.dl() + arcname), 45) << type;
    ::unlink(list.c_str());
    EXPECT_EQ(unarchive(setting.node.dl() + arcname, setting.node.nl()), 1) << type;
    std::vector<std::string> names = test::list_dir(setting.node.nl());
    // Fatal on purpose, since the lines after it use names[0], which does not exist in an empty
    // list.
    ASSERT_EQ(names.size(), 1u) << type;
    // Case is ignored because lhasa may write the member's name in lower case.
    EXPECT_TRUE(iequals(names[0], "NODELIST.045")) << type << ": " << names[0];
    EXPECT_EQ(test::read_file(setting.node.nl() + names[0]), text) << type;
    test::expect_lines(setting.node.log_messages(), {});
  }
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// A killed unpacker or packer leaves its partial output in the scratch
// directory only; the next unpack or pack clears it and works as usual.
TEST(Scratch, LeftoversOfAKilledRunNeverReachTheirNames) {
  test::ZipSetting setting;
  std::string list = setting.node.nl() + "NODELIST.123";
  test::write_file(list, "whole list\r\n");
  cinf->arcpref = "Z";
  // What a killed run leaves: its scratch directories, the run's user's, 0700.
  const std::string pack = setting.node.dl() + ".vek-pack.Ab3dE9.$$$";
  const std::string unpack = setting.node.nl() + ".vek-unpack.x0Y1z2.$$$";
  for (const std::string& dir : {pack, unpack}) {
    test::make_dir(dir);
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  }
  test::make_dir(pack + "/sub");
  test::write_file(pack + "/ziAbCdEf", "zip's temporary file");
  test::write_file(unpack + "/NODELIST.123", "partial");
  // Done last, after the directory is filled. An ordinary user cannot open a subdirectory of mode
  // 0, so the clearing has to get past one it cannot look into.
  ASSERT_EQ(chmod((pack + "/sub").c_str(), 0), 0);

  ASSERT_EQ(archive(list, setting.node.dl() + "NODELIST.Z23"), 1);
  EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{"NODELIST.Z23"});
  // Three different texts are now in play: "whole list" in the archive, "overwritten" under the
  // list's name and "partial" in the old scratch directory. The final comparison shows which one
  // came through, and also that an existing list is replaced.
  test::write_file(list, "overwritten\r\n");
  EXPECT_EQ(unarchive(setting.node.dl() + "NODELIST.?23", setting.node.nl()), 1);
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{"NODELIST.123"});
  EXPECT_EQ(test::read_file(list), "whole list\r\n");
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// A symlink where the list should be is never packed, even when a regular
// file of another spelling led the newest-list search to its name: the
// packer would follow the link and publish what it points at.
TEST(Archive, SymlinkInPlaceOfTheListIsNotPacked) {
  // Two ways to the same refusal: archive() called directly with the link's path, and
  // zip_new_lists() finding the list by its own search.
  for (bool through_step : {false, true}) {
    test::ZipSetting setting;
    // Registers the name that the search in zip_new_lists() goes by; the direct call is given its
    // path and does not depend on it.
    add_listname("NODELIST");
    std::string secret = setting.node.root() + "/secret";
    test::write_file(secret, "root only\r\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    std::string link = setting.node.nl() + "NODELIST.123";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    // On a file system that tells upper from lower case, this is a second, regular file beside the
    // link. It gives the search something genuine to find for day 123.
    test::write_file(setting.node.nl() + "nodelist.123", "a list in another spelling\r\n");

    if (through_step)
      zip_new_lists();
    else
      EXPECT_EQ(archive(link, setting.node.dl() + "NODELIST.Z23"), 0);
    EXPECT_EQ(test::list_dir(setting.node.dl()), std::vector<std::string>{}) << through_step;
    std::vector<std::string> log = setting.node.log_messages();
    // The message must name the link itself on both routes, which shows that the refusal came at
    // opening the list and not from a search that found nothing.
    EXPECT_NE(std::find(log.begin(), log.end(), "Cannot open " + link), log.end()) << through_step;
    EXPECT_EQ(log.back(), "ERROR! Unable to Archive") << through_step;
  }
}

}  // namespace
}  // namespace vek
