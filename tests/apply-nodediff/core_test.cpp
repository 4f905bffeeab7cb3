// The CRC, the line reader and the application of diffs in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "nodediff.h"

namespace vek::nodediff {
namespace {

using test::dos_text;
using test::list002;
using test::list353;
using test::list360;
using test::unix_text;

// Checks the CRC, the line reader and the diff engine on text held in memory, so no directory or
// file name search plays a part. The fixtures form a chain: diff360 turns list353 into list360,
// and diff002 turns that into list002. The helper apply() runs a diff over the list as one string
// and again over a LineReader fed in pieces, so a test that uses it covers both forms. CRCs
// expected in error messages are worked out with reference_crc rather than crc16, so the code
// under test does not vouch for itself.
TEST(Crc16, KnownValues) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  struct Row {
    std::string input;
    unsigned crc;
  };
  // The row for "123456789" is the usual check value of the CRC with polynomial 0x1021 that starts
  // from 0. A zero byte leaves a zero CRC at 0, so leading zero bytes do not show in the result.
  const Row rows[] = {
      {"", 0x0000},        {"123456789", 0x31C3},     {"A", 0x58E5},
      {"\r\n", 0xD716},    {std::string(1, '\0'), 0}, {"\xff\xff", 0x1D0F},
      {all_bytes, 0x7E55},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(crc16(row.input), row.crc) << "input of " << row.input.size() << " bytes";
    // The reference is held to the same constants, because the tests below compare crc16 with it
    // on inputs that have no known value.
    EXPECT_EQ(test::reference_crc(row.input), row.crc) << "reference disagrees";
  }
}

TEST(Crc16, ContinuesAcrossPiecesAndMatchesTheBitwiseForm) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>((i * 131 + i / 7) & 0xff);
  // Cuts at 0 and at the full size leave one piece empty: an empty piece must hand the running CRC
  // on unchanged.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{777}, text.size()}) {
    // The second argument is the CRC so far, so the inner call's result for the first piece
    // becomes the start value for the second.
    EXPECT_EQ(crc16(text.substr(cut), crc16(text.substr(0, cut))), test::reference_crc(text))
        << "cut at " << cut;
  }
}

// Every length around the sizes where the CRC changes how it goes (sixteen
// bytes at a time, 64-byte strides from 256 bytes on), continued from any
// CRC, agrees with the bit-by-bit form.
TEST(Crc16, EveryLengthAndStartAgreesWithTheBitwiseForm) {
  std::string text;
  for (int i = 0; i < 1100; ++i) text += static_cast<char>((i * 197 + i / 3 + 11) & 0xff);
  for (std::uint16_t start : {0x0000, 0x0001, 0x8000, 0xFFFF, 0x31C3}) {
    // Lengths go up by one to 340, past 256 + 64 + 16 = 336, so each remainder after a first long
    // stride is met. From there steps of 61 go on to 1072, which keeps the run short and still
    // changes the remainder each time.
    for (std::size_t n = 0; n <= text.size(); n += n < 340 ? 1 : 61) {
      const std::string_view bytes(text.data(), n);
      // ASSERT rather than EXPECT: one wrong step in the CRC would fail at hundreds of lengths,
      // and the first is enough to find it.
      ASSERT_EQ(crc16(bytes, start), test::reference_crc(bytes, start))
          << n << " bytes from " << start;
    }
  }
}

TEST(HeaderCrc, ReadsTheFiveDigitsAtTheEnd) {
  struct Row {
    std::string line;
    int crc;
  };
  // The last five characters must be digits and their value at most 65535; whatever stands before
  // them is not looked at, as the bare "00000" shows. -1 marks a line without a CRC, which keeps
  // it apart from a real CRC of 0.
  const Row rows[] = {
      {";A FidoNet Nodelist for Friday, July 3, 1987 -- Day number 184 : 15943", 15943},
      {";A ... Day number 003 : 02616", 2616},
      {"00000", 0},
      {"x : 65535", 65535},
      {"x : 65536", -1},  // no CRC-16 can be that
      {"x : 2616", -1},   // four digits: the fifth is the blank
      {"x : 0261a", -1},
      {"x : 02616 ", -1},  // trailing white space is not the canonical form
      {"", -1},
  };
  for (const Row& row : rows) EXPECT_EQ(header_crc(row.line), row.crc) << row.line;
  // crc_text is the way back: it pads with zeros to five digits, without which 2616 would come out
  // in the four-digit form that header_crc refuses above.
  EXPECT_EQ(crc_text(0), "00000");
  EXPECT_EQ(crc_text(2616), "02616");
  EXPECT_EQ(crc_text(65535), "65535");
}

TEST(LineReader, LineEndsAndTheEofCharacter) {
  struct Row {
    std::string text;
    std::vector<std::string> lines;
    // Set as soon as one line ends in LF alone, even among CR LF lines. A last line with no line
    // end at all does not set it.
    bool lf_only;
    bool eof_mark;
  };
  // The EOF character ends the text, and bytes after it are not returned, as the fifth row shows.
  // Its literal is in two parts because "\x1ab" would be read as a single hex escape. A CR with no
  // LF behind it stays in the line as data.
  const Row rows[] = {
      {"a\r\nb\r\n\x1a", {"a", "b"}, false, true},
      {"a\nb\n", {"a", "b"}, true, false},
      {"a\r\nb\n", {"a", "b"}, true, false},
      {"a\r\nb", {"a", "b"}, false, false},
      {"a\r\n\x1a"
       "b\r\n",
       {"a"},
       false,
       true},
      {"a\rb\r\n", {"a\rb"}, false, false},
      {"\r\n\r\n", {"", ""}, false, false},
      {"", {}, false, false},
      {"\x1a", {}, false, true},
  };
  for (const Row& row : rows) {
    // The text in memory, and read in pieces of a few bytes, with reads that
    // return less than asked.
    for (std::size_t piece : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
      // For a piece of 3 this gives 1 + 3 / 2 = 2, less than the reader asks for, so a short read
      // must not be taken for the end of the text.
      test::Trickle input(row.text, 1 + piece / 2);
      LineReader whole(row.text), pieces(input, piece);
      // Both readers are built on each pass and the reference picks one. Piece 0 stands for the
      // text in memory; the reader made with that size is never read from.
      LineReader& reader = piece == 0 ? whole : pieces;
      // The lines are copied into strings, so the comparison after the loop does not depend on how
      // long a view stays valid.
      std::vector<std::string> got;
      std::string_view line;
      while (reader.next(line)) got.emplace_back(line);
      const std::string what =
          testing::PrintToString(row.text) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(got, row.lines) << what;
      // The count is of lines returned: 0 for an empty text, and the EOF character does not add
      // one.
      EXPECT_EQ(reader.line_number(), static_cast<long>(row.lines.size())) << what;
      EXPECT_EQ(reader.lf_only(), row.lf_only) << what;
      EXPECT_EQ(reader.eof_mark(), row.eof_mark) << what;
      EXPECT_FALSE(reader.failed()) << what;
    }
  }
}

// Whole CR LF lines are taken as one span, up to a line that is not one; a
// line taken may be given back once.
TEST(LineReader, TakesRunsOfCrLfLinesAndGivesOneBack) {
  // Three CR LF lines, one that ends in LF alone, one more CR LF line and a last line with no end:
  // the fourth is where a run has to stop.
  const std::string text = "a\r\nbb\r\n\r\nc\nd\r\ne";
  for (std::size_t piece : {std::size_t{0}, std::size_t{4}, std::size_t{64}}) {
    test::Trickle input(text, 64);
    LineReader whole(text), pieces(input, piece);
    LineReader& reader = piece == 0 ? whole : pieces;
    const std::string what = "pieces of " + std::to_string(piece);
    std::string taken, line_text;
    std::string_view span, line;
    long lines = 0;
    // Spans where the reader has them, lines where it has not.
    while (lines < 3) {
      // The limit shrinks with the lines already taken, since a reader with a small buffer may
      // give the three in several spans. A return of 0 means no whole CR LF line could be taken as
      // a span here, not that the text is over.
      long n = reader.take_crlf_lines(3 - lines, span);
      if (n == 0) {
        ASSERT_TRUE(reader.next(line)) << what;
        // next() strips the line end while a span keeps it, so CR LF is put back to make both ways
        // add up to the same bytes.
        taken += std::string(line) + "\r\n";
        n = 1;
      } else {
        taken += span;
      }
      lines += n;
    }
    EXPECT_EQ(taken, "a\r\nbb\r\n\r\n") << what;
    EXPECT_EQ(reader.line_number(), 3) << what;
    // Five lines are asked for and "d" further on does end in CR LF, yet the result is 0: a run
    // starts at the current line and does not skip one.
    EXPECT_EQ(reader.take_crlf_lines(5, span), 0) << what;  // "c" ends in LF alone
    ASSERT_TRUE(reader.next(line)) << what;
    EXPECT_EQ(line, "c") << what;
    reader.again();
    ASSERT_TRUE(reader.next(line)) << what;
    EXPECT_EQ(line, "c") << what;
    // "c" is the fourth line and was returned twice, but counts once. Line numbers in error
    // messages would drift if again() left the count where it was.
    EXPECT_EQ(reader.line_number(), 4) << what;
    std::vector<std::string> rest;
    while (reader.next(line)) rest.emplace_back(line);
    EXPECT_EQ(rest, (std::vector<std::string>{"d", "e"})) << what;
    // The flag comes from "c" alone and stays set after the CR LF line that follows.
    EXPECT_TRUE(reader.lf_only()) << what;
  }
}

// A read that fails ends the text there, and no line cut short by it is
// returned as a last line without a line end.
TEST(LineReader, AFailedReadEndsTheTextAndSaysSo) {
  const std::string text = "first\r\nsecond line\r\nthird\r\n";
  // "second" starts at byte 7, so the read fails at byte 10, after "sec". At a normal end of text
  // such a rest would be returned as a last line; after a failure it must not be, or half a line
  // would pass for a whole one.
  test::Trickle input(text, 4, text.find("second") + 3);
  LineReader reader(input, 8);
  std::vector<std::string> got;
  std::string_view line;
  while (reader.next(line)) got.emplace_back(line);
  EXPECT_EQ(got, std::vector<std::string>{"first"});
  EXPECT_TRUE(reader.failed());
}

// Applies `diff` to `list` in memory, and again with the list read in
// pieces of several sizes, which must come to the same.
Outcome apply(const std::string& list, const std::vector<std::string>& diff, StringOutput& out,
              bool canonical_diff = true) {
  // This flag shapes the diff only. The list is used with the line ends it comes with, so a caller
  // that wants an LF-only list passes it that way.
  std::string diff_bytes = canonical_diff ? dos_text(diff) : unix_text(diff);
  Outcome outcome = apply_diff({"NODELIST.353", list}, {"NODEDIFF.360", diff_bytes}, out);
  // A piece of 2 is shorter than the lines and can part a CR from its LF, 9 cuts lines at shifting
  // places, and 65536 holds a small list whole.
  for (std::size_t piece : {std::size_t{2}, std::size_t{9}, std::size_t{1} << 16}) {
    test::Trickle input(list, piece < 10 ? piece / 2 + 1 : piece);
    LineReader reader(input, piece);
    StringOutput streamed;
    Outcome again = apply_diff("NODELIST.353", reader, {"NODEDIFF.360", diff_bytes}, streamed);
    const std::string what = "in pieces of " + std::to_string(piece);
    EXPECT_EQ(again.ok, outcome.ok) << what;
    EXPECT_EQ(again.error, outcome.error) << what;
    EXPECT_EQ(again.notices, outcome.notices) << what;
    EXPECT_EQ(again.crc, outcome.crc) << what;
    EXPECT_EQ(again.lines, outcome.lines) << what;
    EXPECT_EQ(again.first_line, outcome.first_line) << what;
    // The bytes are compared only after success. For a refused diff the two forms must agree on
    // the outcome, while what had been written by then is left open.
    if (outcome.ok) {
      EXPECT_EQ(streamed.data, out.data) << what;
    }
  }
  return outcome;
}

TEST(ApplyDiff, TurnsOneWeekIntoTheNext) {
  StringOutput out;
  Outcome outcome = apply(list353().bytes(), test::diff360(), out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(out.data, list360().bytes());
  EXPECT_EQ(outcome.first_line, list360().header());
  // The count includes the first line, as does the 12 in the errors about going past the end.
  EXPECT_EQ(outcome.lines, 12);
  // The CRC returned is that of the lines after the first, which is what the first line announces.
  EXPECT_EQ(static_cast<int>(outcome.crc), header_crc(list360().header()));
  EXPECT_TRUE(outcome.notices.empty());
}

TEST(ApplyDiff, ChainsAcrossTheTurnOfTheYear) {
  StringOutput week2;
  ASSERT_TRUE(apply(list353().bytes(), test::diff360(), week2).ok);
  StringOutput week3;
  Outcome outcome =
      apply_diff({"NODELIST.360", week2.data}, {"NODEDIFF.002", dos_text(test::diff002())}, week3);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(week3.data, list002().bytes());
}

TEST(ApplyDiff, AcceptsLfOnlyAndNoEofAndSaysSo) {
  StringOutput out;
  Outcome outcome = apply(unix_text(list353().lines), test::diff360(), out, false);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(out.data, list360().bytes());
  // The order is part of the check: the list's notices come before the diff's, and line ends
  // before the EOF character. The output above is in canonical form all the same.
  EXPECT_EQ(outcome.notices, (std::vector<std::string>{
                                 "NODELIST.353: LF-only line ends (accepted)",
                                 "NODELIST.353: no EOF character at the end (accepted)",
                                 "NODEDIFF.360: LF-only line ends (accepted)",
                                 "NODEDIFF.360: no EOF character at the end (accepted)",
                             }));
}

TEST(ApplyDiff, TheOldFirstLineMayBeCopied) {
  // The new first line may come from the old list: C12 copies the list whole.
  std::vector<std::string> diff = {list353().header(), "C12"};
  StringOutput out;
  Outcome outcome = apply(list353().bytes(), diff, out);
  EXPECT_TRUE(outcome.ok) << outcome.error;
  // The diff's own first line only identifies the list and puts out nothing. Otherwise the header
  // would stand here twice, once from the diff and once from C12.
  EXPECT_EQ(out.data, list353().bytes());
}

// Each corruption of the diff and the message that names it.
TEST(ApplyDiff, RefusesCorruptDiffsWithFileAndLine) {
  const std::vector<std::string> good = test::diff360();
  // The five digits at the end of the new first line, which a CRC error quotes as the value it
  // should be.
  const std::string announced = list360().header().substr(list360().header().size() - 5);
  // The CRC of list360's lines 2 to `end`, with line 7 replaced by `line7`.
  auto crc_of = [](std::size_t end, const std::string& line7) {
    std::uint16_t crc = 0;
    // Starts at index 1 because the first line carries the CRC and is not covered by it. The CR LF
    // of each line is covered, the EOF character is not.
    for (std::size_t i = 1; i < end; ++i) {
      crc = test::reference_crc((i == 6 ? line7 : list360().lines[i]) + "\r\n", crc);
    }
    return test::five_digits(crc);
  };
  // A well-formed line with other contents: the commands and counts still fit, so nothing but the
  // CRC can tell that it is wrong.
  const std::string moved = ",2,Second_BBS,Elsewhere,Sysop_Two,1-555-0112,9600,XA";

  struct Case {
    const char* what;
    std::vector<std::string> diff;
    std::string error;
  };
  auto with = [&](std::size_t index, const std::string& text) {
    std::vector<std::string> d = good;
    d[index] = text;
    return d;
  };
  auto cut = [&](std::size_t size) {
    return std::vector<std::string>(good.begin(), good.begin() + static_cast<long>(size));
  };
  const Case cases[] = {
      {"changed data line", with(7, moved),
       "NODEDIFF.360 line 4: CRC is " + crc_of(12, moved) + ", should be " + announced},
      {"unknown command", with(4, "X5"), "NODEDIFF.360 line 5: unknown command \"X5\""},
      {"lower case command", with(4, "c5"), "NODEDIFF.360 line 5: unknown command \"c5\""},
      {"empty command line", with(4, ""), "NODEDIFF.360 line 5: unknown command \"\""},
      {"blank before command", with(4, " C5"), "NODEDIFF.360 line 5: unknown command \" C5\""},
      {"zero count", with(4, "C0"), "NODEDIFF.360 line 5: bad count in \"C0\""},
      {"no count", with(4, "C"), "NODEDIFF.360 line 5: bad count in \"C\""},
      {"negative count", with(4, "C-5"), "NODEDIFF.360 line 5: bad count in \"C-5\""},
      {"junk after count", with(4, "C5x"), "NODEDIFF.360 line 5: bad count in \"C5x\""},
      {"blank in count", with(4, "C 5"), "NODEDIFF.360 line 5: bad count in \"C 5\""},
      {"huge count", with(4, "D1234567890"), "NODEDIFF.360 line 5: bad count in \"D1234567890\""},
      {"copy past the end", with(13, "C3"),
       "NODEDIFF.360 line 14: C3 goes past the end of NODELIST.353, which has 12 lines"},
      {"delete past the end", with(13, "D9"),
       "NODEDIFF.360 line 14: D9 goes past the end of NODELIST.353, which has 12 lines"},
      {"truncated A block", with(11, "A3"),
       "NODEDIFF.360 line 12: truncated A block: A3 announces 3 lines, the diff ends after 2"},
      {"diff cut inside an A block", cut(3),
       "NODEDIFF.360 line 3: truncated A block: A1 announces 1 line, the diff ends after 0"},
      {"diff that ends early", cut(8),
       "NODEDIFF.360 line 4: CRC is " + crc_of(7, list360().lines[6]) + ", should be " + announced},
      {"new first line without CRC", with(3, ";A Test Nodelist -- Day number 360"),
       "NODEDIFF.360 line 4: the first line carries no CRC (five digits at its end)"},
      {"another list's first line", with(0, list360().header()),
       "NODEDIFF.360 line 1: first line does not match the first line of NODELIST.353"},
      {"nothing left",
       {list353().header(), "D12"},
       "NODEDIFF.360 line 2: the diff leaves an empty list"},
      {"empty diff", {}, "NODEDIFF.360 line 1: empty file, no first line"},
  };
  for (const Case& c : cases) {
    StringOutput out;
    Outcome outcome = apply(list353().bytes(), c.diff, out);
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(outcome.error, c.error) << c.what;
    // write_failed stays false so that a caller can tell a bad diff from an output that could not
    // be written.
    EXPECT_FALSE(outcome.write_failed) << c.what;
  }
}

// A list that cannot be read to its end is named as such, whatever the
// diff would have made of the part that was read.
TEST(ApplyDiff, AListThatCannotBeReadOnIsNotApplied) {
  const std::string list = list353().bytes();
  // The failure comes before any byte, three bytes into the second line, and one character before
  // the end of the last line. The first must not pass for an empty list, nor the last for a list
  // without an EOF character.
  for (std::size_t fail_at : {std::size_t{0}, list.find("\r\n") + 5, list.size() - 4}) {
    test::Trickle input(list, 16, fail_at);
    LineReader reader(input, 32);
    StringOutput out;
    Outcome outcome =
        apply_diff("NODELIST.353", reader, {"NODEDIFF.360", dos_text(test::diff360())}, out);
    EXPECT_FALSE(outcome.ok) << fail_at;
    // The line number depends on where the read failed, so only the text around it is checked.
    EXPECT_NE(outcome.error.find("NODELIST.353 line "), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(": cannot be read"), std::string::npos) << outcome.error;
  }
}

TEST(ApplyDiff, ReportsAnOutputThatRefuses) {
  // List and diff are both good here, so the refused write is the one possible cause of the
  // failure.
  struct Refusing : Output {
    bool write(std::string_view) override { return false; }
  } out;
  Outcome outcome = apply_diff({"NODELIST.353", list353().bytes()},
                               {"NODEDIFF.360", dos_text(test::diff360())}, out);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.write_failed);
}

TEST(ApplyDiff, WritesLargeListsInPiecesThatAddUp) {
  // More than one output chunk: the pieces must join to the whole list.
  std::vector<std::string> body;
  for (int i = 0; i < 20000; ++i) body.push_back("," + std::to_string(i) + ",Node_BBS,Here,Sysop");
  test::TestList big = test::make_list(";A Big list -- Day number 100", body);
  // 20000 body lines and the first line make 20001, so the diff copies the list whole and the
  // output must equal the input.
  std::vector<std::string> diff = {big.header(), "C20001"};
  struct Pieces : Output {
    bool write(std::string_view bytes) override {
      ++count;
      data.append(bytes);
      return true;
    }
    int count = 0;
    std::string data;
  } out;
  Outcome outcome =
      apply_diff({"NODELIST.100", big.bytes()}, {"NODEDIFF.107", dos_text(diff)}, out);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The body alone is 548,890 bytes. If it went out in a single write, the comparison below would
  // say nothing about joining pieces.
  EXPECT_GT(out.count, 1);
  EXPECT_EQ(out.data, big.bytes());
}

TEST(CheckList, VerifiesTheCrcOfTheFirstLine) {
  std::string corrupt = list360().bytes();
  corrupt[corrupt.find("There")] = 'W';
  std::uint16_t corrupt_crc = 0;
  for (std::size_t i = 1; i < list360().lines.size(); ++i) {
    std::string line = list360().lines[i];
    if (i == 6) line[line.find("There")] = 'W';
    corrupt_crc = test::reference_crc(line + "\r\n", corrupt_crc);
  }
  const std::string announced = list360().header().substr(list360().header().size() - 5);
  struct Row {
    const char* what;
    std::string bytes;
    std::string error;  // empty: the check passes
  };
  const Row rows[] = {
      {"canonical", list360().bytes(), ""},
      {"LF only", unix_text(list002().lines), ""},
      {"no EOF", dos_text(list353().lines, false), ""},
      {"one changed byte", corrupt,
       "L line 1: CRC is " + test::five_digits(corrupt_crc) + ", should be " + announced},
      {"first line without CRC", "no crc here\r\nbody\r\n\x1a",
       "L line 1: the first line carries no CRC (five digits at its end)"},
      {"empty", "", "L line 1: empty file, no first line"},
  };
  for (const Row& row : rows) {
    Outcome outcome = check_list({"L", row.bytes});
    EXPECT_EQ(outcome.ok, row.error.empty()) << row.what;
    EXPECT_EQ(outcome.error, row.error) << row.what;
  }
}

}  // namespace
}  // namespace vek::nodediff
