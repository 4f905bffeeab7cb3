// Damaged control files: garbage, NUL bytes, old Mac line ends, a Ctrl-Z in
// the middle, a 10 MB file, lines of 100 000 characters, keywords without
// values. Each either runs as its readable lines say, or is refused with a
// clear message before anything is done; nothing runs that the file does not
// say, and no received file is lost.
#include <functional>
#include <string>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

// Writes one damaged control file per table row, runs the program once on it and checks what
// changed on disk. ControlFile sets up the same node each time, with two received archives of
// which the settings name only NODELIST, and takes snapshots of the directories before the run.
// Checks that hold for all rows come first; the row's Expect value then picks the rest. Rows build
// their bytes from the working settings given by good or without_toss, so the damage is the only
// difference.
const std::string kMagicList = "; magic names\r\n";

enum class Expect {
  Runs,        // the run tosses the received list as the readable lines say
  RunsNoToss,  // the run goes on, but the lines that would toss are not read
  Refused,     // exit 1 before any step: the stderr given (or some message)
  Untouched,   // no usable directory: whatever the exit, nothing changes
};

// bytes and err are functions, not strings, because the paths they need are known only once the
// test has made its QuietNode.
struct CtlRow {
  const char* label;
  // The control file's bytes for the node.
  std::function<std::string(const QuietNode&)> bytes;
  Expect expect;
  // For Refused: the whole standard error expected ("" for any message).
  std::function<std::string(const QuietNode&)> err = nullptr;
};

void PrintTo(const CtlRow& row, std::ostream* os) {
  *os << row.label;
}

std::vector<std::string> lines_of(const std::string& lf_text) {
  std::vector<std::string> out;
  std::string::size_type pos = 0;
  while (pos < lf_text.size()) {
    std::string::size_type end = lf_text.find('\n', pos);
    out.push_back(lf_text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// The node's working control lines, CR LF.
std::string good(const QuietNode& q) {
  return crlf(q.config());
}

// Rows that put a damaged or unreachable TOSSFILES line in the file start from this, so no intact
// one can cause the toss.
std::string without_toss(const QuietNode& q) {
  std::vector<std::string> kept;
  for (const std::string& l : lines_of(q.config()))
    if (l != "TOSSFILES") kept.push_back(l);
  return join(kept, "\r\n");
}

const char* const kKeywords[] = {"CONVERT",    "SKIPTEST",     "MAXDIFFS",      "MAXLISTS",
                                 "INBOUNDDIR", "NODELISTDIR",  "DOWNLOADDIR",   "LISTDESC",
                                 "DIFFDESC",   "LISTNAME",     "DIFFNAME",      "LOGFILE",
                                 "LOGMODE",    "LOGSTYLE",     "TOSSFILES",     "UPDATE_FILELIST",
                                 "APPLYDIFF",  "APPLYCOMMAND", "APPLYCOMMAND2", "FILELIST_ORDER",
                                 "ZIP",        "ZIP2",         "UNZIP",         "UNZIP2",
                                 "ZIPVIEW",    "ZIPVIEW2",     "ARC",           "ARC2",
                                 "UNARC",      "UNARC2",       "ARCVIEW",       "ARCVIEW2",
                                 "LZH",        "LZH2",         "UNLZH",         "UNLZH2",
                                 "LZHVIEW",    "LZHVIEW2",     "ARCPREF",       "CLEANUP",
                                 "MAGICLIST",  "MAGICDIR"};

// One row uses these lines alone; another puts them after good settings, so that a keyword without
// a value comes after the same keyword with one.
std::string bare_keywords() {
  std::string out;
  for (const char* k : kKeywords) out += std::string(k) + "\r\n";
  return out;
}

// Garbage lines that are no keyword: each begins with a byte above 0x7F and
// holds no line feed or Ctrl-Z (a lone CR is an ordinary character).
std::string garbage_line(unsigned seed, std::size_t size) {
  std::string g = garbage(size, seed, "\n\x1a");
  // Sets the top bit and keeps the other seven, so 0x41 becomes 0xC1. The line can then begin with
  // neither a keyword, a semicolon nor a space.
  g[0] = static_cast<char>(0x80 | (g[0] & 0x7F));
  return g;
}

// Inserts `line` (with its CR LF) after the `after`-th line of `text`.
std::string insert_after(const std::string& text, std::size_t after, const std::string& line) {
  std::string::size_type pos = 0;
  // Each pass moves pos just past the next line feed; with `after` at 0 the loop does not run and
  // the line goes in front of the text.
  for (std::size_t i = 0; i < after; ++i) pos = text.find('\n', pos) + 1;
  return text.substr(0, pos) + line + "\r\n" + text.substr(pos);
}

// Counts line feeds, so the count for the text before a setting, plus 1, is that setting's line
// number in an error message.
std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class ControlFile : public testing::TestWithParam<CtlRow> {};

TEST_P(ControlFile, RunsAsReadOrIsRefused) {
  const CtlRow& row = GetParam();
  QuietNode q;
  const Node& node = q.node;
  write_file(node.ctl(), row.bytes(q));
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  write_file(q.magiclist(), kMagicList);
  std::string list = q.archive("NODELIST.123");
  // No intact setting names NODE, which is also the beginning of NODELIST. The archive therefore
  // shows whether a damaged name was cut short and matched.
  std::string other = q.archive("NODE.155");
  q.receive("NODELIST.Z23", list);
  q.receive("NODE.Z55", other);
  // q.in() must stay first: the RunsNoToss case compares the inbound directory with before[0].
  std::vector<std::string> dirs{q.in(), q.dl(), node.nl(), node.magic(), node.root()};
  std::vector<std::map<std::string, std::string>> before;
  // Taken after the last file is in place and before the run, so a difference can only come from
  // the run.
  for (const std::string& d : dirs) before.push_back(snapshot(d));

  RunResult r = run_program(node.run_date_argv(), node.root(), {}, 60);
  expect_nothing_ran(node);
  expect_nothing_published(node);
  expect_nothing_lost(node, {{"NODELIST.Z23", list}, {"NODE.Z55", other}});

  switch (row.expect) {
    case Expect::Runs:
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      expect_lines(node.log_messages(),
                   {"VEK Firing up", "Tossing Inbound LIST : " + q.in() + "NODELIST.*",
                    "Moving " + q.in() + "NODELIST.Z23 to " + q.dl() + "NODELIST.Z23",
                    "Updating Magic Directory with " + q.dl() + "NODELIST.Z23", "VEK Finished!"});
      EXPECT_EQ(list_dir(q.in()), std::vector<std::string>{"NODE.Z55"});
      EXPECT_EQ(read_file(q.dl() + "NODELIST.Z23"), list);
      EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
                q.files_bbs("", "NODELIST.Z23 Nodelist for day 123\r\n"));
      EXPECT_EQ(read_file(q.magiclist()), kMagicList + "NODELIST " + q.dl() + "NODELIST.Z23\r\n");
      break;
    case Expect::RunsNoToss:
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      expect_lines(node.log_messages(),
                   {"VEK Firing up", "Updating Magic Directory with " + q.dl() + "NODELIST.Z00",
                    "VEK Finished!"});
      // This run still updates the magic directory from NODELIST.Z00, so only the inbound
      // directory and FILES.BBS are compared, not all five directories.
      EXPECT_EQ(snapshot(q.in()), before[0]);
      EXPECT_EQ(read_file(q.dl() + "FILES.BBS"), q.files_bbs());
      break;
    case Expect::Refused:
      EXPECT_EQ(r.exit_code, 1);
      // An empty std::function tests as false; a row without err accepts any message, as long as
      // there is one.
      if (row.err) {
        EXPECT_EQ(r.err, row.err(q));
      } else {
        EXPECT_NE(r.err, "");
      }
      // A refused control file must stop the run before the log file is made.
      EXPECT_FALSE(exists(node.logpath()));
      for (std::size_t i = 0; i < dirs.size(); ++i)
        EXPECT_EQ(snapshot(dirs[i]), before[i]) << dirs[i];
      break;
    case Expect::Untouched:
      // The exit code is only held to the range 0 to 2; what counts for these rows is that the
      // directories stay as they were.
      EXPECT_TRUE(r.exit_code >= 0 && r.exit_code <= 2) << r.exit_code << r.err;
      for (std::size_t i = 0; i < dirs.size(); ++i)
        EXPECT_EQ(snapshot(dirs[i]), before[i]) << dirs[i];
      break;
  }
}

// All four missing settings are reported in one run; stopping at the first would fail the exact
// comparison of standard error.
const std::string kNoNames =
    "No List Names Provided!\nNo List Diffnames Provided!\nNo List Descriptions Provided!\n"
    "No Diff Descriptions Provided!\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ControlFile,
    testing::Values(
        CtlRow{"binary_garbage", [](const QuietNode&) { return garbage(64 << 10, 7); },
               Expect::Refused, [](const QuietNode&) { return kNoNames; }},
        CtlRow{"garbage_lines_between",
               [](const QuietNode& q) {
                 std::string t = good(q);
                 for (std::size_t i = 0; i < 6; ++i)
                   t = insert_after(t, i * 4, garbage_line(100 + static_cast<unsigned>(i), 500));
                 return t;
               },
               Expect::Runs},
        CtlRow{"nul_padding", [](const QuietNode& q) { return good(q) + std::string(4096, '\0'); },
               Expect::Runs},
        CtlRow{"nul_lines",
               [](const QuietNode& q) {
                 std::string t = insert_after(good(q), 3, std::string(80, '\0'));
                 // The length 14 is needed because the literal begins with a NUL and would
                 // otherwise give an empty string. If the NUL were skipped, the line would name
                 // NODE and NODE.Z55 would be tossed.
                 return insert_after(t, 7, std::string("\0LISTNAME NODE", 14));
               },
               Expect::Runs},
        CtlRow{"nul_in_keyword",
               [](const QuietNode& q) {
                 std::string t = without_toss(q);
                 // 4 characters, a NUL, 5 characters and CR LF make 12. The broken keyword must
                 // not be read as TOSSFILES, so nothing is tossed.
                 return t + std::string("TOSS\0FILES\r\n", 12);
               },
               Expect::RunsNoToss},
        // A name cut at its NUL would toss and publish NODE.Z55, which no
        // line names.
        CtlRow{"nul_in_list_name",
               [](const QuietNode& q) {
                 std::string t = good(q);
                 std::string::size_type at = t.find("LISTNAME NODELIST");
                 // Replaces the 17 characters of "LISTNAME NODELIST" with 18, the NUL included; a
                 // wrong length would cut the text or damage the line after it.
                 return t.replace(at, 17, std::string("LISTNAME NODE\0LIST", 18));
               },
               Expect::Refused,
               [](const QuietNode& q) {
                 std::string t = good(q);
                 std::size_t line = count_lines(t.substr(0, t.find("LISTNAME NODELIST"))) + 1;
                 return q.node.ctl() + "(" + std::to_string(line) +
                        "): LISTNAME value holds a NUL byte\n";
               }},
        CtlRow{"cr_only_line_ends",
               [](const QuietNode& q) { return join(lines_of(q.config()), "\r"); }, Expect::Refused,
               [](const QuietNode& q) {
                 return q.node.ctl() + "(1): INBOUNDDIR value is longer than 78 characters\n";
               }},
        CtlRow{"ctrl_z_in_the_middle",
               [](const QuietNode& q) {
                 // The settings after the Ctrl-Z would turn on tossing and set a command to apply
                 // diffs, so reading past it would show in the log and the inbound directory.
                 return without_toss(q) + "\x1a" + "TOSSFILES\r\nAPPLYDIFF\r\nAPPLYCOMMAND " +
                        kPayload + "\r\n";
               },
               Expect::RunsNoToss},
        CtlRow{"ten_megabytes",
               [](const QuietNode& q) {
                 std::string comment = ";" + std::string(98, 'c') + "\r\n";
                 std::string unknown = "REMARK " + std::string(92, 'r') + "\r\n";
                 std::string t;
                 t.reserve(10u << 20);
                 while (t.size() < (5u << 20)) t += comment;
                 // The good settings lie between about 5 MB of comments and 5 MB of lines with an
                 // unknown keyword, so the reader must get through the first half to find them and
                 // ignore the second.
                 t += good(q);
                 while (t.size() < (10u << 20)) t += unknown;
                 return t;
               },
               Expect::Runs},
        CtlRow{"long_comment_line",
               [](const QuietNode& q) {
                 // The comment must be skipped as one line, however long, and the settings after
                 // it still read.
                 return insert_after(good(q), 2, ";" + std::string(100000, 'x'));
               },
               Expect::Runs},
        CtlRow{
            "long_unknown_line",
            [](const QuietNode& q) { return insert_after(good(q), 2, std::string(100000, 'X')); },
            Expect::Runs},
        CtlRow{"long_value_line",
               [](const QuietNode& q) {
                 return good(q) + "LISTDESC " + std::string(100000, 'd') + "\r\n";
               },
               Expect::Refused,
               [](const QuietNode& q) {
                 // The long line is added at the end, so its number is one more than the count of
                 // good lines. A long line is refused here because its keyword is known; the row
                 // before, with no keyword, runs.
                 return q.node.ctl() + "(" + std::to_string(count_lines(good(q)) + 1) +
                        "): LISTDESC value is longer than 79 characters\n";
               }},
        CtlRow{"every_keyword_without_value", [](const QuietNode&) { return bare_keywords(); },
               Expect::Untouched},
        CtlRow{"every_keyword_emptied_after_a_good_file",
               [](const QuietNode& q) { return good(q) + bare_keywords(); }, Expect::Untouched}),
    [](const testing::TestParamInfo<CtlRow>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vek::test::hostile
