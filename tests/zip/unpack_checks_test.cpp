// What an unpack checks before its member takes a name: the list's CRC, the
// length the listing gives, the unpacker's exit status, and the spelling the
// node uses for the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::ZipSetting;

std::string generated_list(const ZipSetting& setting, int day, const std::string& path) {
  std::string gen = std::string(VEK_BUILD_DIR) + "/nodelist-gen";
  EXPECT_EQ(test::run_program({gen, "list", "2026", std::to_string(day), path}, setting.node.root())
                .exit_code,
            0);
  return test::read_file(path);
}

// A list whose first line announces a CRC that its content does not match
// never takes a list's name; one without a CRC, and a diff (whose first line
// holds the CRC of the list it applies to), are taken as they are.
TEST(UnpackChecks, ListFailingItsCrcIsRefused) {
  struct Case {
    const char* label;
    const char* member;
    bool spoil;     // a byte of the body changed
    bool drop_crc;  // the first line's CRC cut off
    bool taken;
  } cases[] = {{"sound_list", "NODELIST.123", false, false, true},
               {"spoilt_list", "NODELIST.123", true, false, false},
               {"list_without_crc", "NODELIST.123", true, true, true},
               {"diff_is_not_checked", "NODEDIFF.123", true, false, true}};
  for (const Case& c : cases) {
    ZipSetting setting;
    add_listname("NODELIST");
    add_diffname("NODEDIFF");
    std::string src = setting.node.root() + "/" + c.member;
    std::string text = generated_list(setting, 123, src);
    ASSERT_GT(text.size(), 100u);
    if (c.drop_crc) {
      std::string::size_type eol = text.find("\r\n");
      std::string::size_type colon = text.rfind(':', eol);
      text = text.substr(0, colon) + text.substr(eol);
    }
    if (c.spoil) text[text.size() / 2] = text[text.size() / 2] == 'x' ? 'y' : 'x';
    test::write_file(src, text);
    std::string base = std::string(c.member).substr(0, 8);
    std::string archive = setting.node.dl() + base + ".Z23";
    ASSERT_TRUE(test::make_archive(archive, {src}));
    test::write_file(setting.node.nl() + base + ".116", "previous\r\n");

    EXPECT_EQ(unarchive(archive, setting.node.nl()), c.taken ? 1 : 0) << c.label;
    std::vector<std::string> after{base + ".116"};
    // A refused list is set aside in bad/.
    after.push_back(c.taken ? c.member : "bad");
    EXPECT_EQ(test::list_dir(setting.node.nl()), after) << c.label;
    if (!c.taken) {
      EXPECT_EQ(test::read_file(setting.node.nl() + "bad/" + c.member), text) << c.label;
    }
    EXPECT_EQ(test::read_file(setting.node.nl() + base + ".116"), "previous\r\n") << c.label;
    if (c.taken) {
      EXPECT_EQ(test::read_file(setting.node.nl() + c.member), text) << c.label;
      test::expect_lines(setting.node.log_messages(), {});
    } else {
      std::vector<std::string> log = setting.node.log_messages();
      ASSERT_EQ(log.size(), 2u) << c.label;
      EXPECT_EQ(log[0].rfind("Bad list NODELIST.123 from " + archive + " not taken: ", 0), 0u)
          << log[0];
      EXPECT_EQ(log[1], "ERROR! Unarchiving Failure");
    }
  }
}

// A scripted unpacker that writes the member with the given bytes into the
// directory it runs in, after a listing that gives its length.
class MemberWriter : public test::ScriptedInterpreter {
 public:
  dos::RunStatus run_watched(const std::string& line, const std::string& cwd, int out,
                             dos::Streams streams, const dos::Watch* watch,
                             dos::Ending& ending) override {
    ending = dos::Ending();
    bool unpack = line.rfind("unzip -o", 0) == 0;
    output = unpack ? "" : listing;
    if (unpack) {
      test::write_file(cwd + "/" + member, bytes);
      ending.code = exit_code;
    }
    (void)watch;
    return run(line, cwd, out, streams);
  }
  std::string listing, member, bytes;
  int exit_code = 0;
};

TEST(UnpackChecks, ShortMemberOrFailingUnpackerInstallsNothing) {
  struct Case {
    const char* label;
    const char* listing;
    const char* member;
    int size;
    int exit_code;
    bool taken;
  } cases[] = {
      {"whole", "  157240  2026-12-20 04:10   NODELIST.123\n", "NODELIST.123", 157240, 0, true},
      {"short", "  157240  2026-12-20 04:10   NODELIST.123\n", "NODELIST.123", 69632, 0, false},
      {"names_only", "NODELIST.123\n", "NODELIST.123", 69632, 0, true},
      {"arc_columns", "NODELIST.123    157240  Crunched  56%    69632  20 Dec 26  12:00p  4321\n",
       "NODELIST.123", 39320, 0, false},
      {"unzip_warning", "NODELIST.123\n", "NODELIST.123", 100, 1, true},
      {"unzip_error", "NODELIST.123\n", "NODELIST.123", 100, 2, false},
      {"disk_full", "NODELIST.123\n", "NODELIST.123", 100, 50, false},
      // The configured spelling, whatever the unpacker wrote.
      {"lower_case", "nodelist.123\n", "nodelist.123", 100, 0, true},
      {"another_day", "NODELIST.124\n", "NODELIST.124", 100, 0, false},
  };
  for (const Case& c : cases) {
    ZipSetting setting;
    add_listname("NODELIST");
    MemberWriter script;
    script.listing = c.listing;
    script.member = c.member;
    // A list with its first line whole (no CRC in it).
    script.bytes = "x\r\n" + std::string(static_cast<std::size_t>(c.size) - 3, 'x');
    script.exit_code = c.exit_code;
    setting.script(script);
    std::string archive = setting.node.dl() + "NODELIST.Z23";
    test::write_file(archive, "archive");

    EXPECT_EQ(unarchive(archive, setting.node.nl()), c.taken ? 1 : 0) << c.label;
    std::vector<std::string> after;
    if (c.taken) after.push_back("NODELIST.123");
    EXPECT_EQ(test::list_dir(setting.node.nl()), after) << c.label;
    if (c.taken) {
      EXPECT_EQ(test::read_file(setting.node.nl() + "NODELIST.123"), script.bytes) << c.label;
    }
  }
}

// A listing that names the member twice: which copy an unpacker leaves is
// its own affair, and the archive is refused for what it is.
TEST(UnpackChecks, MemberListedTwiceIsRefusedAsSuch) {
  ZipSetting setting("VERBOSE");
  add_listname("NODELIST");
  MemberWriter script;
  script.listing =
      "[generic]   120  50.0% Dec 20 04:10 nodelist.123\n"
      "[generic]   120  50.0% Dec 20 04:10 nodelist.123\n";
  script.member = "nodelist.123";
  script.bytes = "x\r\n" + std::string(117, 'x');
  setting.script(script);
  std::string archive = setting.node.dl() + "NODELIST.L23";
  test::write_file(archive, "archive");

  EXPECT_EQ(unarchive(archive, setting.node.nl()), 0);
  EXPECT_EQ(test::list_dir(setting.node.nl()), std::vector<std::string>{});
  test::expect_lines(setting.node.log_messages(),
                     {"Unpacking " + archive + ": its listing names NODELIST.123 more than once",
                      "ERROR! Unarchiving Failure"});
}

}  // namespace
}  // namespace vek
