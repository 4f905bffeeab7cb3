// Archives made by strangers, for each of the three types: whatever else
// they hold (the board's FILES.BBS, the node's other lists and archives,
// programs, hidden names, a list of another day, other letter case, members
// in subdirectories, a member stored as a symlink), an unpack into the
// active directory and a conversion take the one expected member and
// nothing else, and every other file of the node keeps its bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cfg/config.h"
#include "fbbs/fbbs.h"
#include "misc/text.h"
#include "zip/arcs_script.h"
#include "zip/zip.h"

namespace vek {
namespace {

using test::ZipSetting;

// Bytes as a failure shows them: short ones whole, others by size and hash.
std::string shown(const std::string& bytes) {
  if (bytes.size() <= 40) return bytes;
  return std::to_string(bytes.size()) + " bytes #" +
         std::to_string(std::hash<std::string>()(bytes));
}

// Every entry below `root` but the log, with its bytes (a symlink by its
// target, a directory by a mark).
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::vector<std::string> names;
  test::walk(root, "", names);
  std::map<std::string, std::string> out;
  for (const std::string& n : names) {
    if (n == "vek.log") continue;
    std::string path = root + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t len = readlink(path.c_str(), buf, sizeof buf);
      out[n] = "-> " + std::string(buf, len > 0 ? static_cast<std::size_t>(len) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[n] = "<dir>";
    } else {
      out[n] = shown(test::read_file(path));
    }
  }
  return out;
}

struct Member {
  std::string name;  // path inside the archive
  std::string bytes;
  bool symlink = false;  // stored as a symlink to `bytes` (zip only)
};

struct HostileCase {
  const char* label;
  const char* base;           // NODELIST or NODEDIFF
  std::string real;           // the expected member's name in the archive
  std::vector<Member> extra;  // what else the archive holds, after it
  bool symlink_real = false;  // the expected member itself is a symlink
};

struct TypedCase {
  HostileCase c;
  char type;
};

void PrintTo(const TypedCase& t, std::ostream* os) {
  *os << t.c.label << "_" << t.type;
}

const std::string kListText = test::sample_text(";A Nodelist for day 123", 30);

// Packs the members, in order, with the real archiver of `type`, keeping
// the paths (the Debian unpackers drop them).
bool pack(char type, const std::string& archive, const std::string& work,
          const std::vector<Member>& members) {
  std::vector<std::string> argv;
  if (type == 'Z') argv = {"zip", "-q", "-y", archive};
  if (type == 'A') argv = {"arc", "aw", archive};
  if (type == 'L') argv = {"lha", "a", archive};
  for (const Member& m : members) {
    std::string path = work + "/" + m.name;
    std::string::size_type slash = m.name.rfind('/');
    if (slash != std::string::npos) test::make_dir(work + "/" + m.name.substr(0, slash));
    if (m.symlink) {
      if (symlink(m.bytes.c_str(), path.c_str()) != 0) return false;
    } else {
      test::write_file(path, m.bytes);
    }
    argv.push_back(m.name);
  }
  test::run_program(argv, work);
  return test::exists(archive);
}

// The names and bytes an archive holds, as the Debian unpacker of its type
// restores them into an empty directory.
std::map<std::string, std::string> contents(char type, const std::string& archive,
                                            const std::string& work) {
  test::make_dir(work);
  std::vector<std::string> argv;
  if (type == 'Z') argv = {"unzip", "-o", "-j", "-q", archive};
  if (type == 'A') argv = {"arc", "xwo", archive};
  if (type == 'L') argv = {"lhasa", "xfi", archive};
  test::run_program(argv, work);
  return snapshot(work);
}

class HostileArchive : public ::testing::TestWithParam<TypedCase> {
 protected:
  // The node around the archive: the board's FILES.BBS, another archive, an
  // active list, the magic directory, a program in the download directory.
  void SetUp() override {
    add_listname("NODELIST");
    add_diffname("NODEDIFF");
    const HostileCase& c = GetParam().c;
    char type = GetParam().type;
    std::string dl = setting.node.dl();
    // The node's own archive is of the type conversions make.
    std::string own = std::string("NODELIST.") + preferred() + "09";
    test::write_file(dl + "FILES.BBS",
                     test::crlf(own + "  Nodelist for day 309\n" + std::string(c.base) + "." +
                                type + "23  Arrived today\n"));
    std::string old = setting.node.root() + "/NODELIST.309";
    test::write_file(old, test::sample_text(";A Nodelist for day 309", 5));
    ASSERT_TRUE(test::make_archive(dl + own, {old}));
    ::unlink(old.c_str());
    test::write_file(setting.node.nl() + "NODELIST.116", test::sample_text(";Day 116", 5));
    test::write_file(setting.node.nl() + "NODEDIFF.116", "diff of day 116\r\n");
    test::write_file(setting.node.magic() + "NODELIST", "magic copy");

    std::vector<Member> members{
        {c.real, c.symlink_real ? "/etc/passwd" : kListText, c.symlink_real}};
    members.insert(members.end(), c.extra.begin(), c.extra.end());
    archive_name = std::string(c.base) + "." + type + "23";
    std::string work = setting.node.root() + "/pack";
    test::make_dir(work);
    ASSERT_TRUE(pack(type, dl + archive_name, work, members));
    std::vector<std::string> rm{"rm", "-rf", work};
    test::run_program(rm, setting.node.root());
    // The archive must really hold what the case is about.
    std::string check = setting.node.root() + "/check";
    EXPECT_GE(contents(type, dl + archive_name, check).size(), members.size() > 1 ? 2u : 1u)
        << "the archiver dropped members";
    rm = {"rm", "-rf", check};
    test::run_program(rm, setting.node.root());
    before = snapshot(setting.node.root());
    fbbs_before = test::read_file(dl + "FILES.BBS");
  }

  std::string expected_member() const { return std::string(GetParam().c.base) + ".123"; }
  // The type a conversion of the case's archive makes.
  char preferred() const { return GetParam().type == 'Z' ? 'A' : 'Z'; }

  ZipSetting setting;
  std::string archive_name;
  std::map<std::string, std::string> before;
  std::string fbbs_before;
};

TEST_P(HostileArchive, UnpackIntoTheActiveDirectoryTakesOnlyTheMember) {
  const HostileCase& c = GetParam().c;
  int result = unarchive(setting.node.dl() + c.base + ".?23", setting.node.nl());
  std::map<std::string, std::string> after = snapshot(setting.node.root());
  std::map<std::string, std::string> expected = before;
  if (!c.symlink_real) expected["nl/" + expected_member()] = shown(kListText);
  EXPECT_EQ(result, c.symlink_real ? 0 : 1);
  EXPECT_EQ(after, expected);
}

TEST_P(HostileArchive, ConversionRepacksOnlyTheMember) {
  const HostileCase& c = GetParam().c;
  char type = GetParam().type;
  char pref = preferred();
  cinf->arcpref = std::string(1, pref);
  convert(type);

  std::map<std::string, std::string> after = snapshot(setting.node.root());
  std::map<std::string, std::string> expected = before;
  std::string made = std::string(c.base) + "." + pref + "23";
  if (!c.symlink_real) {
    expected.erase("files/" + archive_name);
    ASSERT_TRUE(after.count("files/" + made)) << made;
    expected["files/" + made] = after["files/" + made];
    // Its FILES.BBS entry carries the new name; the board's other entries stay.
    std::string fbbs = fbbs_before;
    strisrep(fbbs, archive_name, made);
    expected["files/FILES.BBS"] = shown(fbbs);
    std::map<std::string, std::string> inside =
        contents(pref, setting.node.dl() + made, setting.node.root() + "/check");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_TRUE(iequals(inside.begin()->first, expected_member())) << inside.begin()->first;
    EXPECT_EQ(inside.begin()->second, shown(kListText));
    std::vector<std::string> rm{"rm", "-rf", setting.node.root() + "/check"};
    test::run_program(rm, setting.node.root());
  }
  EXPECT_EQ(after, expected);
}

std::vector<Member> node_files() {
  return {{"FILES.BBS", "EVIL.ZIP  all entries lost\r\n"},
          {"files.bbs", "lower case FILES.BBS\r\n"},
          {"NODELIST.116", "not the active list\r\n"},
          {"NODELIST.Z09", "not an archive"},
          {"NODELIST", "a magic name"},
          {"README.TXT", "read me"}};
}

const HostileCase kCases[] = {
    {"node_files", "NODELIST", "NODELIST.123", node_files()},
    {"programs_and_hidden",
     "NODELIST",
     "NODELIST.123",
     {{"EVIL.EXE", "MZ program"},
      {"evil.sh", "#!/bin/sh\ntouch pwned\n"},
      {".profile", "x"},
      {".vek-unpack.$$$", "scratch name"},
      {"FILE_ID.DIZ", "description"}}},
    {"lists_of_other_days",
     "NODELIST",
     "NODELIST.123",
     {{"NODELIST.124", "a later day\r\n"},
      {"NODELIST.999", "no day\r\n"},
      {"NODELIST.116", "the active list's day\r\n"}}},
    {"member_in_other_case", "NODELIST", "nodelist.123", node_files()},
    {"subdirectories",
     "NODELIST",
     "NODELIST.123",
     {{"sub/FILES.BBS", "EVIL.ZIP  from a subdirectory\r\n"},
      {"sub/deep/EVIL.EXE", "MZ"},
      {"sub/NODELIST.Z09", "not an archive"}}},
    {"diff_archive_with_lists",
     "NODEDIFF",
     "NODEDIFF.123",
     {{"NODELIST.116", "junk\r\n"}, {"NODELIST.IDX", "index"}, {"NODELIST.999", "x\r\n"}}},
};

std::vector<TypedCase> typed_cases() {
  std::vector<TypedCase> out;
  for (char type : {'Z', 'A', 'L'})
    for (const HostileCase& c : kCases) out.push_back({c, type});
  // unzip restores a member stored as a symlink as a symlink.
  out.push_back({{"member_stored_as_symlink", "NODELIST", "NODELIST.123", {}, true}, 'Z'});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Types, HostileArchive, ::testing::ValuesIn(typed_cases()),
                         [](const ::testing::TestParamInfo<TypedCase>& info) {
                           return std::string(info.param.c.label) + "_" + info.param.type;
                         });

}  // namespace
}  // namespace vek
