// The sample nodelists that the whole-run tests and the demo are made of:
// the distribution format, the edition line with its date and CRC, and diffs
// that apply-nodediff turns into the next week's list exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// Both tools are run from the build directory, so they must be built before these tests start.
const std::string kGenerator = std::string(VEK_BUILD_DIR) + "/nodelist-gen";
const std::string kApply = std::string(VEK_BUILD_DIR) + "/apply-nodediff";

// CRC-16 with polynomial 0x1021, start value 0, highest bit first and no final inversion. For the
// single byte 0x01 the register starts at 0x0100, seven shifts bring it to 0x8000, and the eighth
// drops the top bit and leaves 0x1021.
std::uint16_t xmodem_crc(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= static_cast<std::uint16_t>(c << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Ties the helper to the well-known check value for this CRC, so that a mismatch in the list test
// points at the generator and not at the helper.
TEST(NodelistGen, CrcOfTheCheckInput) {
  EXPECT_EQ(xmodem_crc("123456789"), 0x31C3);
}

struct Edition {
  int year, day;
  const char* date;  // as the edition line spells it
};

// The dates are written out by hand, so the generator's calendar is checked against something it
// did not compute. In 2026 day 123 is May 3 (31+28+31+30 = 120, plus 3); 2028 is a leap year, with
// day 60 on February 29 and a day 366.
TEST(NodelistGen, ListsCarryTheirDateAndCrcInTheDistributionFormat) {
  const Edition editions[] = {
      {2026, 123, "Sunday, May 3, 2026"},       {2027, 3, "Sunday, January 3, 2027"},
      {2026, 1, "Thursday, January 1, 2026"},   {2028, 60, "Tuesday, February 29, 2028"},
      {2028, 366, "Sunday, December 31, 2028"}, {1987, 184, "Friday, July 3, 1987"},
  };
  TempDir dir;
  for (const Edition& e : editions) {
    char name[16];
    std::snprintf(name, sizeof name, "NODELIST.%03d", e.day);
    RunResult r = run_program(
        {kGenerator, "list", std::to_string(e.year), std::to_string(e.day), name}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = read_file(dir / name);
    ASSERT_FALSE(bytes.empty());
    // The list ends in one DOS end-of-file byte, which is cut off here because neither the line
    // checks nor the CRC include it.
    EXPECT_EQ(bytes.back(), '\x1a') << name;
    const std::string text = bytes.substr(0, bytes.size() - 1);
    EXPECT_EQ(text.find('\x1a'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (const std::string& line : dos_lines(text)) {
      EXPECT_FALSE(line.empty()) << name;
      EXPECT_NE(line.back(), ' ') << name << ": " << line;
    }
    const std::string::size_type eol = text.find("\r\n");
    const std::string first = text.substr(0, eol);
    char crc[8];
    // The CRC covers everything after the first line's CRLF, since the edition line cannot cover
    // the number it carries. It is printed as five decimal digits with leading zeros: 0x31C3 would
    // read 12739, and 33 would read 00033.
    std::snprintf(crc, sizeof crc, "%05u", xmodem_crc(text.substr(eol + 2)));
    char day[8];
    std::snprintf(day, sizeof day, "%03d", e.day);
    EXPECT_EQ(first, std::string(";A DemoNet Nodelist for ") + e.date + " -- Day number " + day +
                         " : " + crc);
    // A second opinion from the tool that reads these lists, independent of the helper above.
    EXPECT_EQ(run_program({kApply, "--check", name}, dir.path()).exit_code, 0) << name;
  }
}

TEST(NodelistGen, DiffsTurnLastWeeksListIntoThisWeeks) {
  // Each pair is seven days apart, and two cross a year's end: day 361 of 2026 plus 7 is 368, less
  // 365 is day 3; day 364 of 2028 plus 7 is 371, less 366 is day 5.
  struct Week {
    int year, day;            // the diff's edition
    int from_year, from_day;  // the list it applies to
  } weeks[] = {{2026, 130, 2026, 123}, {2027, 3, 2026, 361}, {2029, 5, 2028, 364}};
  for (const Week& w : weeks) {
    TempDir dir;
    char list[16], diff[16], result[16];
    std::snprintf(list, sizeof list, "NODELIST.%03d", w.from_day);
    std::snprintf(diff, sizeof diff, "NODEDIFF.%03d", w.day);
    std::snprintf(result, sizeof result, "NODELIST.%03d", w.day);
    ASSERT_EQ(run_program({kGenerator, "list", std::to_string(w.from_year),
                           std::to_string(w.from_day), list},
                          dir.path())
                  .exit_code,
              0);
    ASSERT_EQ(run_program({kGenerator, "diff", std::to_string(w.year), std::to_string(w.day), diff},
                          dir.path())
                  .exit_code,
              0);
    // Saved as "expected" so that the new NODELIST name stays free for apply-nodediff to create.
    ASSERT_EQ(
        run_program({kGenerator, "list", std::to_string(w.year), std::to_string(w.day), "expected"},
                    dir.path())
            .exit_code,
        0);
    const std::vector<std::string> diff_lines = dos_lines(read_file(dir / diff));
    // Guards the indexes 0 to 3 used below.
    ASSERT_GT(diff_lines.size(), 3u);
    // A diff opens with the old list's edition line, which names the list it applies to; D1 then
    // deletes that line and A1 adds its successor.
    EXPECT_EQ(diff_lines[0], dos_lines(read_file(dir / list))[0]);
    // The first line added is the new edition line.
    EXPECT_EQ(diff_lines[1], "D1");
    EXPECT_EQ(diff_lines[2], "A1");
    EXPECT_EQ(diff_lines[3], dos_lines(read_file(dir / "expected"))[0]);

    RunResult r = run_program({kApply, dir.path(), "NODELIST", "NODEDIFF"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / result), read_file(dir / "expected")) << result;
  }
}

// In turn: a day past the end of a common year, day 0, a diff for day 400, a year that is refused,
// an unknown command and a missing output name.
TEST(NodelistGen, RefusesDaysTheYearDoesNotHave) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "2026", "366", "x"},
                                               {"list", "2026", "0", "x"},
                                               {"diff", "2026", "400", "x"},
                                               {"list", "1979", "5", "x"},
                                               {"week", "2026", "5", "x"},
                                               {"list", "2026", "5"}}) {
    std::vector<std::string> argv{kGenerator};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(argv, dir.path());
    EXPECT_NE(r.exit_code, 0) << args[0] << " " << args[1] << " " << args[2];
    EXPECT_NE(r.err, "");
  }
  // A refused call must not leave even an empty output file behind.
  expect_lines(list_dir(dir.path()), {});
}

}  // namespace
}  // namespace vek::test
