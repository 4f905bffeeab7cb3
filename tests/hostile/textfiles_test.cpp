// FILES.BBS and the magic list hold lines VEK does not own: binary garbage,
// NUL bytes, lines of 100 000 characters. A run that adds an entry (and
// renames it after converting the archive), purges one and repoints the
// magic name keeps every other line byte for byte and places the new entry
// where the sort order says.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

using Rewrite = std::pair<std::string, std::string>;  // a magic list line before, after

struct TextRow {
  const char* label;
  std::vector<std::string> head;        // FILES.BBS lines before the purged entry
  std::vector<std::string> before_new;  // lines after it that the new entry follows
  std::vector<std::string> after_new;   // lines the new entry goes before
  std::vector<Rewrite> magic_head;      // magic list lines before the NODELIST line
  std::vector<Rewrite> magic_tail;      // and after it; "@DL@" stands for the download dir
};

void PrintTo(const TextRow& row, std::ostream* os) {
  *os << row.label;
}

// How the new list arrives: as a ZIP archive, or as an ARC archive that the
// run converts to ZIP (its entry renamed in place).
enum class Arrival { Zip, ArcConverted };

void PrintTo(Arrival a, std::ostream* os) {
  *os << (a == Arrival::Zip ? "zip" : "arc converted");
}

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\r\n";
  return out;
}

std::string magic_side(const std::vector<Rewrite>& ls, bool after, const std::string& dl) {
  std::string out;
  for (const Rewrite& l : ls) {
    std::string s = after ? l.second : l.first;
    std::string::size_type at = s.find("@DL@");
    if (at != std::string::npos) s.replace(at, 4, dl);
    out += s + "\r\n";
  }
  return out;
}

// Garbage that cannot end a line (LF) or the text (Ctrl-Z), beginning with
// `first`.
std::string junk(char first, std::size_t size, unsigned seed) {
  return first + garbage(size, seed, "\n\x1a");
}

std::string nul(const char* s, std::size_t n) {
  return std::string(s, n);
}

class TextFiles : public testing::TestWithParam<std::tuple<TextRow, Arrival>> {};

TEST_P(TextFiles, ForeignLinesKeptByteForByte) {
  const TextRow& row = std::get<0>(GetParam());
  const bool convert = std::get<1>(GetParam()) == Arrival::ArcConverted;
  QuietNode q;
  const Node& node = q.node;
  q.write_ctl(convert ? "MAXLISTS 1\nCONVERT\n" : "MAXLISTS 1\n");
  write_file(q.dl() + "FILES.BBS", lines(row.head) + "NODELIST.Z00 Nodelist for day 200\r\n" +
                                       lines(row.before_new) + lines(row.after_new));
  write_file(q.magiclist(), magic_side(row.magic_head, false, q.dl()) +
                                "NODELIST /old/place/NODELIST.Z00\r\n" +
                                magic_side(row.magic_tail, false, q.dl()));
  std::string bytes = q.archive("NODELIST.123");
  const std::string received = convert ? "NODELIST.A23" : "NODELIST.Z23";
  if (convert) {
    std::string inner = q.src() + "NODELIST.123";
    write_file(inner, sample_text(";A NODELIST.123", 3));
    ASSERT_TRUE(make_archive(q.src() + received, {inner}));
    q.receive(received, read_file(q.src() + received));
  } else {
    q.receive(received, bytes);
  }

  RunResult r = node.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expect_nothing_ran(node);
  expect_nothing_published(node);

  std::vector<std::string> log{"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                               "Moving " + q.in() + received + " to " + q.dl() + received};
  if (convert) log.push_back("Converting " + received);
  log.push_back("Purging File : NODELIST.Z00");
  log.push_back("Updating Magic Directory with " + q.dl() + "NODELIST.Z23");
  log.push_back("VEK Finished!");
  expect_lines(node.log_messages(), log);
  // NODELIST.A23 sorts before the purged NODELIST.Z00 entry, NODELIST.Z23 after it.
  const std::string entry = "NODELIST.Z23 Nodelist for day 123\r\n";
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
            convert ? lines(row.head) + entry + lines(row.before_new) + lines(row.after_new)
                    : lines(row.head) + lines(row.before_new) + entry + lines(row.after_new));
  EXPECT_EQ(read_file(q.magiclist()), magic_side(row.magic_head, true, q.dl()) + "NODELIST " +
                                          q.dl() + "NODELIST.Z23\r\n" +
                                          magic_side(row.magic_tail, true, q.dl()));
  EXPECT_EQ(list_dir(q.dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23"}));
  // A converted archive is packed anew: its bytes are the run's own.
  if (!convert) {
    EXPECT_EQ(read_file(q.dl() + "NODELIST.Z23"), bytes);
  }
  EXPECT_EQ(list_dir(node.magic()), std::vector<std::string>{"NODELIST.Z23"});
  EXPECT_EQ(read_file(node.magic() + "NODELIST.Z23"), read_file(q.dl() + "NODELIST.Z23"));
  // No work file is left behind.
  EXPECT_EQ(list_dir(q.in()), std::vector<std::string>{});
  EXPECT_EQ(list_dir(node.root()), (std::vector<std::string>{"files", "in", "magic", "magic.lst",
                                                             "nl", "src", "vek.ctl", "vek.log"}));
}

const auto kRows = testing::Values(
    TextRow{
        "binary_garbage",
        {junk('\x80', 3000, 1), junk('#', 40, 2), junk('\xff', 500, 3)},
        {junk(' ', 300, 4), junk('0', 300, 5)},
        {junk('Z', 2000, 6), junk('z', 70, 7), junk('\x90', 900, 8)},
        {{junk('\xa0', 1000, 9), junk('\xa0', 1000, 9)}, {junk(';', 12, 10), junk(';', 12, 10)}},
        {{junk('\xfe', 4000, 11), junk('\xfe', 4000, 11)}}},
    TextRow{"nul_bytes",
            {nul("\0\0\0", 3), nul("\0header\0", 8), nul("-\0-", 3)},
            {nul("NODELIST.Z00\0not the entry", 26), nul(" \0continued", 11)},
            {nul("Zebra.ZIP\0   \0desc\0", 19), std::string(13, '\0')},
            {{std::string(200, '\0'), std::string(200, '\0')},
             {nul("\0NODELIST x", 11), nul("\0NODELIST x", 11)}},
            {{nul("FILES\0 /x", 9), nul("FILES\0 /x", 9)},
             {nul("NODEDIFF\0old", 12), "NODEDIFF @DL@"}}},
    TextRow{"lines_of_100000_characters",
            {"-" + std::string(100000, '='), ""},
            {" " + std::string(100000, 'c')},
            {"Z" + std::string(100000, 'z'), std::string(100000, '9')},
            {{"; " + std::string(100000, 'm'), "; " + std::string(100000, 'm')}},
            {{"NODEDIFF" + std::string(100000, 'd'), "NODEDIFF @DL@"},
             {"FREQ " + std::string(100000, 'f'), "FREQ " + std::string(100000, 'f')}}});

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFiles, testing::Combine(kRows, testing::Values(Arrival::Zip, Arrival::ArcConverted)),
    [](const testing::TestParamInfo<std::tuple<TextRow, Arrival>>& info) {
      return std::string(std::get<0>(info.param).label) +
             (std::get<1>(info.param) == Arrival::Zip ? "_zip" : "_arc_converted");
    });

}  // namespace
}  // namespace vek::test::hostile
