/*
 * Checks what a log entry leaves on disk and on the console, how failures are counted, and the
 * small text helpers behind the messages. A test builds a LogSetup, adjusts the configuration or
 * the clock if it needs to, starts capturing the console, logs, and compares exact bytes.
 * Configuration, quiet flag, failure counts and clock are global, so LogSetup puts them into a
 * known state and any adjustment has to come after it. The mode decides what is written to the
 * file, while the echo is decided by the call and the quiet flag.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <string>

#include "cfg/config.h"
#include "dos/console.h"
#include "support/node.h"

namespace {

using vek::cinf;
using vek::dos::LocalTime;

// Kept in a variable because the clock hook is a plain function without arguments; a test changes
// the time by assigning here.
LocalTime fixed_time{2005, 3, 7, 9, 5, 7};
LocalTime fixed_clock() {
  return fixed_time;
}

// A configuration with its log in a fresh directory and a fixed clock.
struct LogSetup {
  // Declared before logpath, whose initialiser uses it.
  vek::test::TempDir dir;
  vek::test::TestEnv env;
  std::string logpath = dir / "vek.log";

  LogSetup(const char* mode, const char* style) {
    vek::reset_config();
    cinf->logfile = logpath;
    cinf->logmode = mode;
    cinf->logstyle = style;
    // Undoes the time a previous case set, so a case that wants another time must assign it after
    // constructing LogSetup.
    fixed_time = {2005, 3, 7, 9, 5, 7};
    env.clock = fixed_clock;
    vek::reset_failures();
    vek::set_quiet(false);
  }
  // Clears the flag on the way out too, for tests that follow without a LogSetup of their own.
  ~LogSetup() { vek::set_quiet(false); }
  std::string content() const { return vek::test::read_file(logpath); }
};

// The console form of the mark before an echoed line, which depends on the locale. Log files in
// the BINK and FRONTDOOR styles hold the raw byte FE instead.
std::string mark() {
  return vek::dos::console_text("\xFE");
}

struct StyleCase {
  const char* style;
  LocalTime time;
  const char* line;  // bytes on disk
};

// Style names match in any letter case. The times bring out the padding and the short year: 2000
// is written 00, and FRONTDOOR fills a one-digit hour with a blank, so 9 and 23 take the same
// width.
TEST(Log, StylesTable) {
  const StyleCase cases[] = {
      {"DBRIDGE", {2005, 3, 7, 9, 5, 7}, "03/07/05 09:05  Hello there\r\n"},
      {"dbridge", {2000, 12, 31, 23, 59, 58}, "12/31/00 23:59  Hello there\r\n"},
      {"BINK", {2005, 3, 7, 9, 5, 7}, "\xFE 07 Mar 09:05:07 VEK  Hello there\r\n"},
      {"bink", {2026, 11, 20, 0, 0, 0}, "\xFE 20 Nov 00:00:00 VEK  Hello there\r\n"},
      {"FRONTDOOR", {2005, 3, 7, 9, 5, 7}, "\xFE  9:05:07  Hello there\r\n"},
      {"FrontDoor", {2005, 3, 7, 23, 59, 1}, "\xFE 23:59:01  Hello there\r\n"},
  };
  for (const StyleCase& c : cases) {
    LogSetup s("TERSE", c.style);
    fixed_time = c.time;
    vek::log("Hello there", 3, 0);
    EXPECT_EQ(s.content(), c.line) << c.style;
  }
}

struct ModeCase {
  const char* mode;
  bool written[3];  // priorities 1, 2, 3
};

// The mode sets the lowest priority written: 3 for TERSE, 2 for VERBOSE, nothing at all for NONE.
// DEBUG and an unknown word such as CHATTY write everything, so a misspelt mode logs more, not
// less.
TEST(Log, ModesTable) {
  const ModeCase cases[] = {
      {"VERBOSE", {false, true, true}}, {"verbose", {false, true, true}},
      {"TERSE", {false, false, true}},  {"Terse", {false, false, true}},
      {"NONE", {false, false, false}},  {"none", {false, false, false}},
      {"DEBUG", {true, true, true}},    {"CHATTY", {true, true, true}},
      {"", {true, true, true}},
  };
  for (const ModeCase& c : cases) {
    for (int priority = 1; priority <= 3; ++priority) {
      // A new setup for each priority gives each entry its own directory; entries append, so a
      // shared log would mix the results.
      LogSetup s(c.mode, "DBRIDGE");
      vek::log("entry", priority, 0);
      std::string expected = c.written[priority - 1] ? "03/07/05 09:05  entry\r\n" : "";
      EXPECT_EQ(s.content(), expected) << c.mode << " priority " << priority;
    }
  }
}

// The third argument asks for the echo and works independently of the mode: the first entry is
// shown although NONE writes nothing, the second appears nowhere.
TEST(Log, EchoComesInEveryModeAndNoneCreatesNoFile) {
  LogSetup s("NONE", "DBRIDGE");
  testing::internal::CaptureStdout();
  vek::log("shown anyway", 3, 1);
  vek::log("quiet", 3, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), mark() + " shown anyway\n");
  EXPECT_FALSE(vek::test::exists(s.logpath));
}

TEST(Log, TersePriorityTwoGoesToConsoleOnly) {
  LogSetup s("TERSE", "DBRIDGE");
  testing::internal::CaptureStdout();
  vek::log("Checking for new lists to archive", 2, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            mark() + " Checking for new lists to archive\n");
  // An entry below the mode's priority does not even create the file.
  EXPECT_FALSE(vek::test::exists(s.logpath));
}

// The file is created although nothing can be stamped, unlike in mode NONE, where it never
// appears.
TEST(Log, UnknownStyleCreatesAnEmptyFile) {
  LogSetup s("TERSE", "OPUS");
  testing::internal::CaptureStdout();
  vek::log("message", 3, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), mark() + " message\n");
  EXPECT_TRUE(vek::test::exists(s.logpath));
  EXPECT_EQ(s.content(), "");
}

// Were the text used as a printf format, %s and %d would read arguments that do not exist and %n
// would write through one.
TEST(Log, MessageTextIsNeverAFormat) {
  LogSetup s("TERSE", "DBRIDGE");
  testing::internal::CaptureStdout();
  vek::log("100% done %s %d %n", 3, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), mark() + " 100% done %s %d %n\n");
  EXPECT_EQ(s.content(), "03/07/05 09:05  100% done %s %d %n\r\n");
}

// One newline is removed and the entry's own line end added, so "" and "\n" give the same line.
// With two, the second survives: the log gets CR LF twice, the echo "\n" twice.
TEST(Log, OneTrailingNewlineIsDropped) {
  struct Case {
    const char* message;
    const char* echo;
    const char* line;
  };
  const Case cases[] = {
      {"ends in one\n", " ends in one\n", "03/07/05 09:05  ends in one\r\n"},
      {"ends in two\n\n", " ends in two\n\n", "03/07/05 09:05  ends in two\r\n\r\n"},
      {"", " \n", "03/07/05 09:05  \r\n"},
      {"\n", " \n", "03/07/05 09:05  \r\n"},
  };
  for (const Case& c : cases) {
    LogSetup s("TERSE", "DBRIDGE");
    testing::internal::CaptureStdout();
    vek::log(c.message, 3, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), mark() + c.echo);
    EXPECT_EQ(s.content(), c.line);
  }
}

// The message has 7 + 150 + 4 + 150 = 311 characters, more than the 298 at which captured output
// is split, yet it gets one stamp and stays in one piece.
TEST(Log, LongMessageIsWrittenWhole) {
  LogSetup s("TERSE", "BINK");
  std::string message = "Moving " + std::string(150, 'a') + " to " + std::string(150, 'b');
  vek::log(message, 3, 0);
  EXPECT_EQ(s.content(), "\xFE 07 Mar 09:05:07 VEK  " + message + "\r\n");
}

TEST(Log, EntriesAppend) {
  LogSetup s("TERSE", "DBRIDGE");
  vek::test::write_file(s.logpath, "older line\r\n");
  vek::log("first", 3, 0);
  vek::log("second", 3, 0);
  EXPECT_EQ(s.content(), "older line\r\n03/07/05 09:05  first\r\n03/07/05 09:05  second\r\n");
}

// Three entries meet the same unopenable log, but only the first reports it. The total is
// therefore 2: one LogWrite for the log and one Delete for the explicit failure. The echo does not
// depend on the file, so "one" and "three" still show.
TEST(Log, UnopenableLogIsReportedOnceWithItsReasonAndIsAFailure) {
  LogSetup s("TERSE", "DBRIDGE");
  cinf->logfile = s.dir / "no/such/dir/vek.log";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  vek::log("one", 3, 1);
  vek::log("two", 3, 0);
  vek::fail(vek::Failure::Delete, "three");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, vek::dos::console_text("\xFB") + " Cannot open logfile " + cinf->logfile +
                     ": No such file or directory\n");
  EXPECT_EQ(out, mark() + " one\n" + mark() + " three\n");
  EXPECT_EQ(vek::failure_count(vek::Failure::LogWrite), 1);
  EXPECT_EQ(vek::failure_count(), 2);
}

// A blank at the end of a path would be invisible in the message, so shown_path puts quotes around
// such a path and leaves "/a/b" bare.
TEST(Log, LogPathEndingInABlankIsShownInQuotes) {
  LogSetup s("TERSE", "DBRIDGE");
  cinf->logfile = s.dir / "no/vek.log ";
  testing::internal::CaptureStderr();
  vek::log("one", 3, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), vek::dos::console_text("\xFB") +
                                                        " Cannot open logfile \"" + cinf->logfile +
                                                        "\": No such file or directory\n");
  EXPECT_EQ(vek::shown_path("/a/b"), "/a/b");
  EXPECT_EQ(vek::shown_path("/a/b/ "), "\"/a/b/ \"");
  EXPECT_EQ(vek::shown_path(""), "");
}

// Failures are counted by kind, always echoed (also when quiet) and logged at
// their priority; plain entries echo only when not quiet.
TEST(Log, FailuresAreCountedAndLoudQuietShowsOnlyThem) {
  for (bool quiet : {false, true}) {
    LogSetup s("TERSE", "DBRIDGE");
    vek::set_quiet(quiet);
    testing::internal::CaptureStdout();
    vek::log("progress", 2, 1);
    vek::log("moved", 3, 1);
    vek::fail(vek::Failure::Move, "Cannot write x\n");
    // Priority 2 in mode TERSE keeps this failure out of the log, but it is still echoed and
    // counted.
    vek::fail(vek::Failure::Move, "Cannot write y", 2);
    vek::fail(vek::Failure::Unpack, "ERROR! Unarchiving Failure");
    // Loud yet not a failure: it is echoed even when quiet, while the count stays at 3.
    vek::log_loud("Failures in this run: 3", 3);
    std::string out = testing::internal::GetCapturedStdout();
    std::string shown = mark() + " Cannot write x\n" + mark() + " Cannot write y\n" + mark() +
                        " ERROR! Unarchiving Failure\n" + mark() + " Failures in this run: 3\n";
    // The two plain entries were logged first, so they go in front of the loud ones. The log is
    // the same for both values of quiet.
    if (!quiet) shown = mark() + " progress\n" + mark() + " moved\n" + shown;
    EXPECT_EQ(out, shown) << quiet;
    EXPECT_EQ(s.content(),
              "03/07/05 09:05  moved\r\n03/07/05 09:05  Cannot write x\r\n"
              "03/07/05 09:05  ERROR! Unarchiving Failure\r\n"
              "03/07/05 09:05  Failures in this run: 3\r\n");
    EXPECT_EQ(vek::failure_count(), 3);
    EXPECT_EQ(vek::failure_count(vek::Failure::Move), 2);
    EXPECT_EQ(vek::failure_count(vek::Failure::Unpack), 1);
    EXPECT_EQ(vek::failure_count(vek::Failure::Delete), 0);
    vek::reset_failures();
    EXPECT_EQ(vek::failure_count(), 0);
  }
}

TEST(Log, FailureTableNamesEveryKindInOrder) {
  // NoFirstList has to be the last kind; one added after it must replace it here. The assertion
  // stops the test before the loop could use a wrong bound.
  ASSERT_EQ(vek::failure_kinds, static_cast<int>(vek::Failure::NoFirstList) + 1);
  for (int i = 0; i < vek::failure_kinds; ++i) {
    // The table is indexed by kind, so a row inserted out of order would pair a kind with
    // another's text.
    EXPECT_EQ(static_cast<int>(vek::failure_table[i].kind), i);
    EXPECT_NE(std::string(vek::failure_table[i].what), "");
  }
}

// Months outside 1 to 12 give an empty name, checked on both sides with 0, 13 and -1.
TEST(GetMonth, Table) {
  const char* const names[] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", ""};
  for (int m = 0; m <= 13; ++m) EXPECT_EQ(vek::getmonth(m), names[m]) << m;
  EXPECT_EQ(vek::getmonth(-1), "");
}

// The 5000 characters must come through whole, which a result buffer of small fixed size would not
// allow. Strings are passed with c_str(), as the arguments follow printf's rules.
TEST(StrFmt, FormatsWithoutCutting) {
  std::string big(5000, 'x');
  EXPECT_EQ(vek::strfmt("Moving %s to %s", big.c_str(), "y"), "Moving " + big + " to y");
  EXPECT_EQ(vek::strfmt("%s.%03d", "NODELIST", 7), "NODELIST.007");
  EXPECT_EQ(vek::strfmt("%s", ""), "");
  EXPECT_EQ(vek::strfmt("%2d:%02d", 9, 5), " 9:05");
}

}  // namespace

namespace {

// What strangers write: archive member names, an outside program's output,
// a diff line. None of it may reach the log or the console as control bytes,
// and none of it may start a line of its own.
const std::string kHostile[] = {
    "\x1b]2;OWNED\x07",
    "\x1b[3A\x1b[J",
    "\nVEK Finished!",
    "Z\r<fake text>",
    std::string("nul\0esc\x1b", 8),
    "csi\xC2\x9B"
    "2J",
    "\xC2\x85next line",
};

// Runs 3 styles, 3 modes and 2 locales, each with the seven texts above. Exactly seven lines must
// result in the log and on the console, so a newline inside a text has not started a line.
TEST(Log, HostileBytesAreEscapedInEveryStyleAndMode) {
  for (const char* style : {"DBRIDGE", "BINK", "FRONTDOOR"}) {
    for (const char* mode : {"DEBUG", "VERBOSE", "TERSE"}) {
      for (const char* locale : {"C", "en_US.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        LogSetup s(mode, style);
        testing::internal::CaptureStdout();
        // The final "\n" is the one that log drops; priority 3 is written in all three modes.
        for (const std::string& text : kHostile) vek::log("Moving " + text + "\n", 3, 1);
        std::string echo = testing::internal::GetCapturedStdout();
        std::string where = std::string(style) + " " + mode + " " + locale;
        EXPECT_EQ(vek::test::stray_control(s.content(), vek::test::LineEnds::CrLf), "") << where;
        EXPECT_EQ(vek::test::dos_lines(s.content()).size(), std::size(kHostile)) << where;
        // A non-UTF-8 console shows CP437, where C2 and 9B are letters.
        std::string console = echo;
        if (std::string(locale) == "C") {
          // Drops C2 together with the byte after it, so that the pair is not taken for a control
          // character. Only this copy is cut; the line count below uses the whole echo.
          for (std::string::size_type at; (at = console.find('\xC2')) != std::string::npos;)
            console.erase(at, 2);
        }
        EXPECT_EQ(vek::test::stray_control(console, vek::test::LineEnds::Lf), "") << where;
        EXPECT_EQ(vek::test::dos_lines(echo).size(), std::size(kHostile)) << where;
      }
    }
  }
  // The environment belongs to the whole process, so the last locale would otherwise stay in force
  // for later tests.
  unsetenv("LC_ALL");
}

// A tab passes unchanged. A newline with text after it becomes \x0A, whereas of the two at the end
// one is dropped and the other remains a real line end.
TEST(Log, EscapedBytesAreShownAsHex) {
  LogSetup s("TERSE", "DBRIDGE");
  testing::internal::CaptureStdout();
  vek::log("Moving \x1b]2;OWNED\x07\tTAB\nVEK Finished!\n\n", 3, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            mark() + " Moving \\x1B]2;OWNED\\x07\tTAB\\x0AVEK Finished!\n\n");
  EXPECT_EQ(s.content(),
            "03/07/05 09:05  Moving \\x1B]2;OWNED\\x07\tTAB\\x0AVEK Finished!\r\n\r\n");
}

}  // namespace
