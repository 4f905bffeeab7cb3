// Descriptions: the template of the matching name group, with the day number
// read from the real archive in the download directory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "dos/path.h"
#include "fbbs/fbbs.h"
#include "support/node.h"

namespace vek::test {
namespace {

// Checks getdesc by table. Each case registers its name groups, packs one small file into an
// archive under files/, asks for the description of a name and compares the text. The fixture
// fills the configuration first, because getdesc works from those settings and from the groups
// added before the call. The log and the final directory listing then show whether the archive had
// to be opened for its day number.
struct Group {
  const char* list;
  const char* diff;
  const char* ldesc;
  const char* ddesc;
};

// Shared by the cases that do not test the template itself; with NODELIST.123 packed inside, ~D
// becomes 123.
const Group kNodelist{"NODELIST", "NODEDIFF", "Nodelist for day ~D", "Nodediff for day ~D"};

struct DescCase {
  const char* label;
  std::vector<Group> groups;
  const char* archive;  // archive made in the download directory ("" for none)
  const char* inside;   // the file packed into it
  std::string fname;    // the name asked about; "@" stands for another directory
  const char* desc;     // the description expected
  bool viewed;          // whether the view command ran
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescCase; a failure then shows the label instead of raw bytes.
void PrintTo(const DescCase& c, std::ostream* os) {
  *os << c.label;
}

class Describe : public testing::TestWithParam<DescCase> {
 protected:
  void SetUp() override {
    reset_config();
    cinf->dlpath = dir_.path() + "/files/";
    cinf->logfile = dir_.path() + "/vek.log";
    // The test recognises a view by a message in this log, so the log level matters to the result.
    cinf->logmode = "DEBUG";
    cinf->logstyle = "DBRIDGE";
    // One lister for each archive kind in the table: Z23 is a zip, A30 an arc, L07 an lzh.
    cinf->zipv = "unzip -Z1";
    cinf->arcv = "arc ln";
    cinf->lzhv = "lhasa l";
    make_dir(dir_ / "files");
    make_dir(dir_ / "src");
    env_.dir = dir_.path();
  }
  // Declared before env_, so it is destroyed after it, while env_ still names this directory.
  TempDir dir_;
  test::TestEnv env_;
};

TEST_P(Describe, FillsTheTemplate) {
  const DescCase& c = GetParam();
  // The order of the groups counts: earlier_group_wins adds OTHER/NODELIST first and expects
  // "First 123", not "Nodelist for day 123".
  for (const Group& g : c.groups) {
    add_listname(g.list);
    add_diffname(g.diff);
    add_ldesc(g.ldesc);
    add_ddesc(g.ddesc);
  }
  // The pointer is read here, so a case without an archive needs "" and not nullptr.
  if (*c.archive != '\0') {
    write_file(dir_ / "src/" + c.inside, sample_text(";A test file", 2));
    ASSERT_TRUE(make_archive(dir_ / "files/" + c.archive, {dir_ / "src/" + c.inside}));
  }
  std::string fname = c.fname;
  // "@NODELIST.Z23" becomes elsewhere/NODELIST.Z23 under the temporary directory. That directory
  // is never made, so the day can only come from the archive in files/.
  if (fname.rfind("@", 0) == 0) fname = dir_ / "elsewhere/" + fname.substr(1);

  // A leftover value shows that getdesc clears the text when no group matches, as those cases
  // expect "".
  std::string desc = "stale";
  getdesc(fname, desc);
  EXPECT_EQ(desc, c.desc);

  bool viewed = false;
  for (const std::string& line : dos_lines(read_file(dir_ / "vek.log")))
    if (line.find("Extracting numerical extension from file") != std::string::npos) viewed = true;
  EXPECT_EQ(viewed, c.viewed);
  // The listing's capture is gone again.
  EXPECT_EQ(list_dir(dir_.path()), (viewed ? std::vector<std::string>{"files", "src", "vek.log"}
                                           : std::vector<std::string>{"files", "src"}));
}

// The day comes from the packed name and loses its leading zeros: NODELIST.007 gives 7. With only
// README.TXT inside, the view still runs and the day is 0. A template without a token needs no
// view. NETLIST.Z23 does not match the list name NET, although it begins with it.
INSTANTIATE_TEST_SUITE_P(
    Table, Describe,
    testing::Values(
        DescCase{"list_name_in_other_case",
                 {kNodelist},
                 "nodelist.z23",
                 "NODELIST.123",
                 "nodelist.z23",
                 "Nodelist for day 123",
                 true},
        DescCase{"diff_description",
                 {kNodelist},
                 "NODEDIFF.A30",
                 "NODEDIFF.130",
                 "NODEDIFF.A30",
                 "Nodediff for day 130",
                 true},
        DescCase{"lzh_archive",
                 {kNodelist},
                 "NODELIST.L07",
                 "NODELIST.007",
                 "NODELIST.L07",
                 "Nodelist for day 7",
                 true},
        DescCase{"name_only_begins_with_list_name",
                 {{"NET", "NETDIFF", "Net ~D", "Netdiff ~D"}},
                 "NETLIST.Z23",
                 "NETLIST.123",
                 "NETLIST.Z23",
                 "",
                 false},
        DescCase{
            "no_group_matches", {kNodelist}, "OTHER.ZIP", "NODELIST.123", "OTHER.ZIP", "", false},
        DescCase{"lower_case_token",
                 {{"NODELIST", "NODEDIFF", "List of day ~d.", "Diff"}},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "NODELIST.Z23",
                 "List of day 123.",
                 true},
        DescCase{"second_token_stays",
                 {{"NODELIST", "NODEDIFF", "Day ~D, not ~D", "Diff"}},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "NODELIST.Z23",
                 "Day 123, not ~D",
                 true},
        DescCase{"template_without_token",
                 {{"NODELIST", "NODEDIFF", "The nodelist", "The nodediff"}},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "NODELIST.Z23",
                 "The nodelist",
                 false},
        DescCase{"list_wins_within_group",
                 {{"NODELIST", "NODELIST", "List ~D", "Diff ~D"}},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "NODELIST.Z23",
                 "List 123",
                 true},
        DescCase{"earlier_group_wins",
                 {{"OTHER", "NODELIST", "Other", "First ~D"}, kNodelist},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "NODELIST.Z23",
                 "First 123",
                 true},
        DescCase{"no_list_file_inside",
                 {kNodelist},
                 "NODELIST.Z23",
                 "README.TXT",
                 "NODELIST.Z23",
                 "Nodelist for day 0",
                 true},
        DescCase{"directory_of_name_not_used",
                 {kNodelist},
                 "NODELIST.Z23",
                 "NODELIST.123",
                 "@NODELIST.Z23",
                 "Nodelist for day 123",
                 true}),
    [](const testing::TestParamInfo<DescCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vek::test
