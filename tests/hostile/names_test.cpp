// Inbound file names come from strangers. A name that a DOS directory could
// hold is tossed, described, unpacked-checked and published as a plain file
// name, its payload never run; a name no DOS directory could hold (control
// characters, a backslash) is never seen and stays in the inbound directory.
#include <algorithm>
#include <string>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

// Tossed: moved, described, published. TossedUnread: moved, but the name
// carries no archive type, so no view command reads its day (0) and it is
// not copied to the magic directory. Ignored: left in the inbound directory.
enum class Outcome { Tossed, TossedUnread, Ignored };

struct NameRow {
  const char* label;
  std::string name;  // the received file's name
  std::string list;  // the list name it is tossed under
  int day;           // the day of the list packed inside
  Outcome outcome;
  char type = 'Z';  // the archive type of its bytes
};

std::string pad13(const std::string& name) {
  return name.size() >= 13 ? name : name + std::string(13 - name.size(), ' ');
}

const std::vector<QuietNode::Group> kGroups = {
    {"NODELIST", "NODEDIFF", "Nodelist for day ~D", "Nodediff for day ~D"},
    {"-NL", "-ND", "Dash list ~D", "Dash diff ~D"},
};

const std::string kMagicList = "; magic names\r\n";

void PrintTo(const NameRow& row, std::ostream* os) {
  *os << row.label;
}

class InboundName : public testing::TestWithParam<NameRow> {};

TEST_P(InboundName, RunsNothingAndLosesNothing) {
  const NameRow& row = GetParam();
  QuietNode q(kGroups);
  const Node& node = q.node;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  std::string bytes = q.archive(row.list + "." + std::to_string(row.day), row.type);
  q.receive(row.name, bytes);
  std::map<std::string, std::string> old_archives;
  for (const auto& g : kGroups) old_archives[g.list] = read_file(q.dl() + g.list + ".Z00");

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_nothing_ran(node);
  expect_nothing_published(node);
  expect_nothing_lost(node, {{row.name, bytes}});

  const bool tossed = row.outcome != Outcome::Ignored;
  const bool unread = row.outcome == Outcome::TossedUnread;
  // The newest archive of each list name: the received one for its list,
  // unless its day is unknown, which makes it older than every archive
  // of a day.
  auto newest = [&](const std::string& list) {
    return tossed && !unread && list == row.list ? row.name : list + ".Z00";
  };
  auto copied = [&](const std::string&) { return true; };

  std::vector<std::string> log{"VEK Firing up"};
  if (tossed) {
    log.push_back("Tossing Inbound LIST : " + q.in() + row.list + ".*");
    log.push_back("Moving " + q.in() + row.name + " to " + q.dl() + row.name);
  }
  for (const auto& g : kGroups)
    if (copied(g.list)) log.push_back("Updating Magic Directory with " + q.dl() + newest(g.list));
  log.push_back("VEK Finished!");
  expect_lines(node.log_messages(), log);

  std::string desc = row.list == "NODELIST" ? "Nodelist for day " : "Dash list ";
  std::string entry =
      tossed ? pad13(row.name) + desc + std::to_string(unread ? 0 : row.day) + "\r\n" : "";
  // SORT: a leading dash, a type letter A or L, or a name without a type
  // letter sorts before NODELIST.Z00; a ZIP of NODELIST after it.
  const bool early = row.list == "-NL" || row.type != 'Z' || unread;
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            early ? q.files_bbs(entry, "") : q.files_bbs("", entry));

  std::string magic = kMagicList;
  for (const auto& g : kGroups) magic += g.list + " " + q.dl() + newest(g.list) + "\r\n";
  EXPECT_EQ(read_file(q.magiclist()), magic);

  std::vector<std::string> dl{"FILES.BBS"};
  std::vector<std::string> copies;
  for (const auto& g : kGroups) {
    dl.push_back(g.list + ".Z00");
    if (copied(g.list)) copies.push_back(newest(g.list));
  }
  if (tossed) dl.push_back(row.name);
  std::sort(dl.begin(), dl.end());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(list_dir(q.dl()), dl);
  EXPECT_EQ(list_dir(node.magic()), copies);
  for (const std::string& c : copies)
    EXPECT_EQ(read_file(node.magic() + c), read_file(q.dl() + c)) << c;
  for (const auto& g : kGroups)
    EXPECT_EQ(read_file(q.dl() + g.list + ".Z00"), old_archives[g.list]) << g.list;
  EXPECT_EQ(list_dir(q.in()),
            tossed ? std::vector<std::string>{} : std::vector<std::string>{row.name});
  EXPECT_EQ(list_dir(node.nl()), (std::vector<std::string>{"-NL.200", "NODELIST.200"}));
}

const std::string k255 = "NODELIST.Z34" + std::string(255 - 12, 'x');

const std::vector<NameRow> kNameRows = {
    NameRow{"semicolon", "NODELIST.Z21;" + kPayload, "NODELIST", 121, Outcome::Tossed},
    NameRow{"pipes_and_redirections", "NODELIST.Z22|" + kPayload + "&" + kPayload + ">pwned <x",
            "NODELIST", 122, Outcome::Tossed},
    NameRow{"blanks_and_globs", "NODELIST.Z23 * ? [a-z] ~ #", "NODELIST", 123, Outcome::Tossed},
    NameRow{"single_quotes", "NODELIST.Z24';" + kPayload + ";'", "NODELIST", 124, Outcome::Tossed},
    NameRow{"double_quotes", "NODELIST.Z25\";" + kPayload + ";\"", "NODELIST", 125,
            Outcome::Tossed},
    NameRow{"both_quotes", "NODELIST.Z26'\"'\"$(" + kPayload + ")\"'", "NODELIST", 126,
            Outcome::Tossed},
    NameRow{"command_substitution", "NODELIST.Z27$(" + kPayload + ")${HOME}", "NODELIST", 127,
            Outcome::Tossed},
    NameRow{"backticks", "NODELIST.Z28`" + kPayload + "`", "NODELIST", 128, Outcome::Tossed},
    NameRow{"printf_directives", "NODELIST.Z29%s%n%s%d%%", "NODELIST", 129, Outcome::Tossed},
    NameRow{"leading_dash", "-NL.Z30 -rf --help", "-NL", 130, Outcome::Tossed},
    NameRow{"newline", "NODELIST.Z31\n" + kPayload, "NODELIST", 131, Outcome::Ignored},
    NameRow{"carriage_return", "NODELIST.Z32\r" + kPayload, "NODELIST", 132, Outcome::Ignored},
    NameRow{"tab", "NODELIST.Z33\t" + kPayload, "NODELIST", 133, Outcome::Ignored},
    NameRow{"delete_character", "NODELIST.Z34\x7f", "NODELIST", 134, Outcome::Ignored},
    NameRow{"backslash", "NODELIST.Z35\\..\\..\\pwned", "NODELIST", 135, Outcome::Ignored},
    NameRow{"bytes_255", k255, "NODELIST", 134, Outcome::Tossed},
    NameRow{"arc_semicolon", "NODELIST.A37;" + kPayload, "NODELIST", 137, Outcome::Tossed, 'A'},
    NameRow{"lzh_backticks", "NODELIST.L38`" + kPayload + "`", "NODELIST", 138, Outcome::Tossed,
            'L'},
    NameRow{"no_extension", "NODELIST", "NODELIST", 139, Outcome::TossedUnread},
    NameRow{"trailing_dot", "NODELIST.", "NODELIST", 140, Outcome::TossedUnread},
    NameRow{"payload_as_extension", "NODELIST.;" + kPayload, "NODELIST", 141,
            Outcome::TossedUnread},
    NameRow{"substitution_as_extension", "NODELIST.$(" + kPayload + ")", "NODELIST", 142,
            Outcome::TossedUnread},
    NameRow{"not_utf8", "NODELIST.Z36\xff\xfe\xc3(\x80\xed\xa0\x80", "NODELIST", 136,
            Outcome::Tossed}};

std::string row_name(const testing::TestParamInfo<NameRow>& info) {
  return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Rows, InboundName, testing::ValuesIn(kNameRows), row_name);

// Names a DOS directory can hold that are already in the download directory
// (tossed by an earlier run) are purged, with their FILES.BBS entries, as
// plain names.
std::vector<NameRow> purge_rows() {
  std::vector<NameRow> rows;
  for (const NameRow& r : kNameRows)
    if (r.outcome == Outcome::Tossed && r.list == "NODELIST") rows.push_back(r);
  return rows;
}

class PurgedName : public testing::TestWithParam<NameRow> {};

TEST_P(PurgedName, DeletedWithItsEntryOnly) {
  const NameRow& row = GetParam();
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl("MAXLISTS 1\n");
  set_date(q.dl() + "NODELIST.Z00", 2001, 1, 1);
  write_file(q.dl() + row.name, q.archive("NODELIST." + std::to_string(row.day)));
  set_date(q.dl() + row.name, 2000, 1, 1);
  write_file(q.dl() + "FILES.BBS", q.files_bbs(pad13(row.name) + "Old list\r\n"));
  write_file(q.magiclist(), kMagicList);

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_nothing_ran(node);
  expect_nothing_published(node);
  expect_lines(node.log_messages(),
               {"VEK Firing up", "Purging File : " + row.name,
                "Updating Magic Directory with " + q.dl() + "NODELIST.Z00", "VEK Finished!"});
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"), q.files_bbs());
  EXPECT_EQ(list_dir(q.dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z00"}));
  EXPECT_EQ(read_file(q.magiclist()), kMagicList + "NODELIST " + q.dl() + "NODELIST.Z00\r\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, PurgedName, testing::ValuesIn(purge_rows()), row_name);

// Two received files whose names differ only in letter case are one DOS name:
// both are tossed, the later in search order replaces the earlier in the
// download directory (as a list received again does), and its one entry
// describes what it holds now.
TEST(InboundNameCase, TwinsAreOneDosName) {
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  std::string upper_bytes = q.archive("NODELIST.123");
  std::string lower_bytes = q.archive("NODELIST.023");
  q.receive("NODELIST.Z23", upper_bytes);
  q.receive("nodelist.z23", lower_bytes);

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_nothing_ran(node);
  expect_nothing_published(node);

  expect_lines(node.log_messages(),
               {"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                "Moving " + q.in() + "NODELIST.Z23 to " + q.dl() + "NODELIST.Z23",
                "Moving " + q.in() + "nodelist.z23 to " + q.dl() + "nodelist.z23",
                "Updating Magic Directory with " + q.dl() + "NODELIST.Z23", "VEK Finished!"});
  EXPECT_EQ(list_dir(q.in()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(q.dl()),
            (std::vector<std::string>{"FILES.BBS", "NODELIST.Z00", "NODELIST.Z23"}));
  EXPECT_EQ(read_file(q.dl() + "NODELIST.Z23"), lower_bytes);
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            q.files_bbs("", "NODELIST.Z23 Nodelist for day 23\r\n"));
  EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{"NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), lower_bytes);
}

}  // namespace
}  // namespace vek::test::hostile
