// Archive conversion end to end: build/vek with CONVERT repacks list and diff
// archives of the other two types into the preferred one with the real
// archivers and renames their FILES.BBS entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/node.h"

namespace {

using vek::test::crlf;
using vek::test::Node;
using vek::test::read_file;

// One archive with its single member. The archive's extension holds a type letter and the last two
// digits of the day, so A23 goes with 123 and A07 with 007; the full day shows only in the
// member's name.
struct Packed {
  std::string archive;  // e.g. NODELIST.A23
  std::string inside;   // e.g. NODELIST.123
};

// The text depends only on the name, so a test can rebuild the expected bytes after the run
// instead of saving them, and two members swapped between archives would show as a mismatch.
std::string contents_of(const std::string& name) {
  return vek::test::sample_text(";A Contents of " + name, 6);
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for a negative value other than EOF,
  // which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion ends only this helper and marks
// the test failed; the calling test still goes on.
void put_archives(const Node& node, const std::vector<Packed>& packed) {
  // The members are written outside the download directory, because the tests compare that
  // directory's listing exactly.
  std::string src = node.root() + "/src/";
  vek::test::make_dir(src);
  for (const Packed& p : packed) {
    vek::test::write_file(src + p.inside, contents_of(p.inside));
    ASSERT_TRUE(vek::test::make_archive(node.dl() + p.archive, {src + p.inside}));
  }
}

// The archive's type by its leading bytes.
char type_of(const std::string& path) {
  std::string b = read_file(path);
  // compare() clamps the length, so a short or empty file just fails to match here. An archive
  // without members has a different ZIP signature and would give '?'.
  if (b.compare(0, 4, "PK\x03\x04") == 0) return 'Z';
  if (b.size() > 5 && b[0] == '\x1a') return 'A';
  // The size check must come first: compare() throws when its start lies beyond the end of the
  // string. The method id, such as -lh5-, starts at offset 2, after two header bytes.
  if (b.size() > 6 && b.compare(2, 3, "-lh") == 0) return 'L';
  return '?';
}

// Unpacks `archive` with the real archiver of `type` into a fresh directory
// and returns the one file's name (upper case) and contents.
std::pair<std::string, std::string> unpack(const std::string& archive, char type) {
  // Removed when the function returns, so the file's bytes are read into the result before that.
  vek::test::TempDir out;
  std::vector<std::string> argv;
  if (type == 'Z') argv = {"unzip", "-o", "-j", "-q", archive};
  if (type == 'A') argv = {"arc", "xwo", archive};
  if (type == 'L') argv = {"lhasa", "xfi", archive};
  // The exit status is not looked at here. An archiver that fails to extract shows up below as a
  // wrong number of files. A type other than Z, A or L would leave argv empty.
  vek::test::run_program(argv, out.path());
  std::vector<std::string> names = vek::test::list_dir(out.path());
  if (names.size() != 1) return {"<" + std::to_string(names.size()) + " files>", ""};
  return {upper(names[0]), read_file(out / names[0])};
}

// Log messages from the conversion's heading up to the unpacking step.
std::vector<std::string> convert_section(const std::vector<std::string>& messages) {
  auto begin = std::find(messages.begin(), messages.end(), "Checking for files to archive-convert");
  // Returned as a line of its own so that a missing heading fails the comparison with a readable
  // message instead of looking like an empty section.
  if (begin == messages.end()) return {"<no conversion heading>"};
  // The closing heading is left out of the result. If it is absent, the section runs to the end of
  // the log and the extra lines fail the comparison.
  auto end = std::find(begin, messages.end(), "Checking for items in download path to unarchive");
  return {begin, end};
}

// before[i] and after[i] describe the same archive, so both lists need the same length and order;
// the test indexes them together.
struct ConvertCase {
  char pref;
  std::vector<Packed> before;
  std::vector<std::string> order;  // names in the order they are converted
  std::vector<Packed> after;
};

TEST(ConvertRun, OtherTypesBecomeThePreferredOne) {
  const ConvertCase cases[] = {
      {'Z',
       {{"NODELIST.A23", "NODELIST.123"}, {"NODEDIFF.L30", "NODEDIFF.030"}},
       {"NODELIST.A23", "NODEDIFF.L30"},
       {{"NODELIST.Z23", "NODELIST.123"}, {"NODEDIFF.Z30", "NODEDIFF.030"}}},
      {'A',
       {{"NODELIST.Z23", "NODELIST.123"}, {"NODEDIFF.L30", "NODEDIFF.030"}},
       {"NODELIST.Z23", "NODEDIFF.L30"},
       {{"NODELIST.A23", "NODELIST.123"}, {"NODEDIFF.A30", "NODEDIFF.030"}}},
      {'L',
       {{"NODELIST.A23", "NODELIST.123"}, {"NODEDIFF.Z30", "NODEDIFF.030"}},
       {"NODELIST.A23", "NODEDIFF.Z30"},
       {{"NODELIST.L23", "NODELIST.123"}, {"NODEDIFF.L30", "NODEDIFF.030"}}},
  };
  for (const ConvertCase& c : cases) {
    // The explicit std::string is needed: a literal plus a char would be pointer arithmetic, not
    // text.
    SCOPED_TRACE(std::string("ARCPREF ") + c.pref);
    Node node;
    put_archives(node, c.before);
    std::string header = "== Nodelists ==\n";
    // The heading line names no archive and must come through the conversion unchanged.
    std::string old_entries = header, new_entries = header;
    for (size_t i = 0; i < c.before.size(); ++i) {
      // Old and new entries differ only in the archive name, for example NODELIST.A23 becoming
      // NODELIST.Z23; the description keeps naming the member.
      old_entries += c.before[i].archive + "  Contents " + c.before[i].inside + "\n";
      new_entries += c.after[i].archive + "  Contents " + c.after[i].inside + "\n";
    }
    vek::test::write_file(node.dl() + "FILES.BBS", crlf(old_entries));
    node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nCONVERT\nARCPREF " + c.pref + "\n");

    vek::test::RunResult r = node.run();
    vek::test::expect_only_waits_for_init(node, r);

    std::vector<std::string> expected = {"Checking for files to archive-convert"};
    for (const std::string& n : c.order) expected.push_back("Converting " + n);
    vek::test::expect_lines(convert_section(node.log_messages()), expected);
    std::vector<std::string> names = {"FILES.BBS"};
    for (const Packed& p : c.after) names.push_back(p.archive);
    // Sorted because the cases put NODELIST before NODEDIFF. Comparing the whole listing also
    // proves that the old archives are gone and no work files remain.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(vek::test::list_dir(node.dl()), names);
    for (const Packed& p : c.after) {
      // Looks at the content because an archive that was merely renamed would pass the listing
      // check above.
      EXPECT_EQ(type_of(node.dl() + p.archive), c.pref) << p.archive;
      auto [name, bytes] = unpack(node.dl() + p.archive, c.pref);
      EXPECT_EQ(name, p.inside) << p.archive;
      EXPECT_EQ(bytes, contents_of(p.inside)) << p.archive;
    }
    EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf(new_entries));
  }
}

TEST(ConvertRun, DayBelowOneHundredKeepsItsLeadingZero) {
  Node node;
  // Day 7 is the case where a day handled as a number would lose its zeros: the archive must
  // become Z07, not Z7, and its member must stay NODELIST.007.
  put_archives(node, {{"NODELIST.A07", "NODELIST.007"}});
  vek::test::write_file(node.dl() + "FILES.BBS", crlf("NODELIST.A07  Nodelist for day 7\n"));
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nCONVERT\n");

  vek::test::RunResult r = node.run();
  vek::test::expect_only_waits_for_init(node, r);
  vek::test::expect_lines(convert_section(node.log_messages()),
                          {"Checking for files to archive-convert", "Converting NODELIST.A07"});
  EXPECT_EQ(vek::test::list_dir(node.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z07"}));
  auto [name, bytes] = unpack(node.dl() + "NODELIST.Z07", 'Z');
  EXPECT_EQ(name, "NODELIST.007");
  EXPECT_EQ(bytes, contents_of("NODELIST.007"));
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), crlf("NODELIST.Z07  Nodelist for day 7\n"));
  // The conversion is shown on the console.
  std::vector<std::string> out = vek::test::echo_lines(r.out);
  EXPECT_NE(std::find(out.begin(), out.end(), "Converting NODELIST.A07"), out.end()) << r.out;
}

TEST(ConvertRun, OtherArcFilesAreLeftAlone) {
  Node node;
  put_archives(node, {{"NODELIST.A23", "NODELIST.123"}});
  std::string readme = "README.ARC is not a nodelist archive\r\n";
  // The extension starts with A like an ARC list archive's, but no day digits follow. The content
  // is plain text, so any rewriting would show in the byte comparison below.
  vek::test::write_file(node.dl() + "README.ARC", readme);
  std::string fbbs = crlf("NODELIST.A23  Nodelist for day 123\nREADME.ARC    About us\n");
  vek::test::write_file(node.dl() + "FILES.BBS", fbbs);
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nCONVERT\n");

  vek::test::RunResult r = node.run();
  vek::test::expect_only_waits_for_init(node, r);
  vek::test::expect_lines(convert_section(node.log_messages()),
                          {"Checking for files to archive-convert", "Converting NODELIST.A23"});
  EXPECT_EQ(vek::test::list_dir(node.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23", "README.ARC"}));
  EXPECT_EQ(read_file(node.dl() + "README.ARC"), readme);
  // Only the list's entry changes; the README.ARC line keeps its text and its column spacing.
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf("NODELIST.Z23  Nodelist for day 123\nREADME.ARC    About us\n"));
}

// The type letter in either case: ARCPREF z converts to ZIP as Z does, and
// FILES.BBS names the archives that are there.
TEST(ConvertRun, LowerCasePreferenceConvertsAsUpperCase) {
  Node node;
  put_archives(node, {{"NODELIST.A23", "NODELIST.123"}, {"NODEDIFF.L30", "NODEDIFF.030"}});
  // The entries stand in the opposite order to the conversions logged below, so the final
  // comparison also shows that each entry is renamed in its own place.
  vek::test::write_file(
      node.dl() + "FILES.BBS",
      crlf("NODEDIFF.L30  Nodediff for day 30\nNODELIST.A23  Nodelist for day 123\n"));
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nCONVERT\nARCPREF z\n");

  vek::test::RunResult r = node.run();
  vek::test::expect_only_waits_for_init(node, r);
  vek::test::expect_lines(convert_section(node.log_messages()),
                          {"Checking for files to archive-convert", "Converting NODELIST.A23",
                           "Converting NODEDIFF.L30"});
  EXPECT_EQ(vek::test::unzipped(node.dl() + "NODELIST.Z23").empty(), false);
  EXPECT_FALSE(vek::test::exists(node.dl() + "NODELIST.A23"));
  // The names carry a capital Z although the control file says z.
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"),
            crlf("NODEDIFF.Z30  Nodediff for day 30\nNODELIST.Z23  Nodelist for day 123\n"));
}

TEST(ConvertRun, WithoutConvertNothingIsConverted) {
  Node node;
  put_archives(node, {{"NODEDIFF.L30", "NODEDIFF.030"}});
  // Saved before the run, since the archiver's output can't be rebuilt from the member's text
  // alone.
  std::string lzh_bytes = read_file(node.dl() + "NODEDIFF.L30");
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\n");

  vek::test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> messages = node.log_messages();
  // Searches the whole log directly, because here the heading's absence is the expected result.
  EXPECT_EQ(std::find(messages.begin(), messages.end(), "Checking for files to archive-convert"),
            messages.end());
  EXPECT_EQ(vek::test::list_dir(node.dl()), std::vector<std::string>{"NODEDIFF.L30"});
  EXPECT_EQ(read_file(node.dl() + "NODEDIFF.L30"), lzh_bytes);
}

}  // namespace

namespace {

TEST(ConvertRun, FailedPackKeepsTheOldArchiveAndItsEntry) {
  Node node;
  put_archives(node, {{"NODELIST.A23", "NODELIST.123"}});
  // Kept to show that a failed conversion leaves the original archive byte for byte, not just a
  // file of that name.
  std::string arc_bytes = read_file(node.dl() + "NODELIST.A23");
  std::string fbbs = crlf("NODELIST.A23  Nodelist for day 123\n");
  vek::test::write_file(node.dl() + "FILES.BBS", fbbs);
  // A pack command that makes nothing.
  node.write_ctl(Node::base_config(node) + "LOGMODE VERBOSE\nCONVERT\nZIP false\n");

  vek::test::RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  // The command false exits with 1, which is the status in the packer's message; the run itself
  // ends with 2.
  vek::test::expect_lines(
      convert_section(node.log_messages()),
      {"Checking for files to archive-convert", "Converting NODELIST.A23",
       "Packing NODELIST.Z23: the packer failed, exit status 1", "ERROR! Unable to Archive"});
  // The old archive is still there and no NODELIST.Z23, not even an empty one, stands beside it.
  // FILES.BBS must therefore go on naming the old one.
  EXPECT_EQ(vek::test::list_dir(node.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.A23"}));
  EXPECT_EQ(read_file(node.dl() + "NODELIST.A23"), arc_bytes);
  EXPECT_EQ(read_file(node.dl() + "FILES.BBS"), fbbs);
}

}  // namespace
