/*
 * Checks how the captured output of a command is copied into the log, by comparing the log's exact
 * bytes. The tests build a Capture first, which points the global configuration at a fresh
 * temporary directory and stops the clock, then write the captured text and call log_file or
 * log_file_loud. Afterwards they look at both files, because the copy normally consumes the
 * capture as well as filling the log. Since the configuration, quiet flag and failure counts are
 * global, a case must not rely on what an earlier one left there.
 */
#include <gtest/gtest.h>

#include <string>

#include "cfg/config.h"
#include "dos/console.h"
#include "log/log.h"
#include "support/node.h"

namespace {

using vek::cinf;
using vek::dos::LocalTime;

// Day, hour, minute and second are all below ten, so the expected texts show the padding: DBRIDGE
// writes 09:05, FRONTDOOR a blank and 9:05:07.
LocalTime fixed_clock() {
  return {2005, 3, 7, 9, 5, 7};
}

// dir must stay the first member: logpath and capture are initialised from it, and it is destroyed
// last.
struct Capture {
  vek::test::TempDir dir;
  std::string logpath = dir / "vek.log";
  std::string capture = dir / "debug.$$$";
  vek::test::TestEnv env;

  Capture(const char* mode, const char* style) {
    // Reset before the assignments, since cinf is shared by all tests and the other order could
    // discard the values set here.
    vek::reset_config();
    cinf->logfile = logpath;
    cinf->logmode = mode;
    cinf->logstyle = style;
    env.clock = fixed_clock;
    vek::reset_failures();
  }
  // An empty result does not tell an empty log from an absent one; a test that cares must also ask
  // exists().
  std::string log_content() const { return vek::test::read_file(logpath); }
};

struct StyleCase {
  const char* style;
  const char* expected;
};

// A copied line is the style's stamp, then " | ", then the text with its leading blanks kept, as "
// inflating" shows. The header's last word is "result" in DBRIDGE but "Result" in the other two
// styles.
TEST(LogFile, DebugCopiesUnderAHeaderInEachStyle) {
  const StyleCase cases[] = {
      {"DBRIDGE",
       "03/07/05 09:05  Shell Command result:\r\n"
       "03/07/05 09:05   | Archive:  NODELIST.Z23\r\n"
       "03/07/05 09:05   |   inflating: NODELIST.123\r\n"},
      {"bink",
       "\xFE 07 Mar 09:05:07 VEK  Shell Command Result:\r\n"
       "\xFE 07 Mar 09:05:07 VEK   | Archive:  NODELIST.Z23\r\n"
       "\xFE 07 Mar 09:05:07 VEK   |   inflating: NODELIST.123\r\n"},
      {"FRONTDOOR",
       "\xFE  9:05:07  Shell Command Result:\r\n"
       "\xFE  9:05:07   | Archive:  NODELIST.Z23\r\n"
       "\xFE  9:05:07   |   inflating: NODELIST.123\r\n"},
  };
  for (const StyleCase& c : cases) {
    Capture s("debug", c.style);
    vek::test::write_file(s.capture, "Archive:  NODELIST.Z23\r\n  inflating: NODELIST.123\r\n");
    vek::log_file(s.capture);
    EXPECT_EQ(s.log_content(), c.expected) << c.style;
    EXPECT_FALSE(vek::test::exists(s.capture)) << c.style;
  }
}

// The line end counts as one character of a piece: 297 letters and "\n" make 298 and fit, while
// 298 letters leave "\n" for a second piece. Each piece gets the prefix, but a line break appears
// only where the text had one or at its end.
TEST(LogFile, PiecesOfAtMost298Characters) {
  struct Case {
    std::string captured;
    std::string logged;
  };
  const std::string p = "03/07/05 09:05   | ";  // prefix and the separating blank
  const std::string a298(298, 'a');
  // Splitting is greedy: 600 letters become 298 + 298 + 4, so the last piece is "aaaa" with the
  // line end.
  const Case cases[] = {
      // fits in one piece with its line end
      {std::string(297, 'a') + "\n", p + std::string(297, 'a') + "\r\n"},
      // the line end is a piece of its own
      {a298 + "\n", p + a298 + p + "\r\n"},
      // the rest follows with a second prefix on the same line
      {a298 + "bc\nnext\n", p + a298 + p + "bc\r\n" + p + "next\r\n"},
      {std::string(600, 'a') + "\n", p + a298 + p + a298 + p + "aaaa\r\n"},
      // a last line without a line end is closed: the next entry starts a line
      {"no end", p + "no end\r\n"},
      {a298 + "bc", p + a298 + p + "bc\r\n"},
  };
  for (const Case& c : cases) {
    Capture s("DEBUG", "DBRIDGE");
    vek::test::write_file(s.capture, c.captured);
    vek::log_file(s.capture);
    EXPECT_EQ(s.log_content(), "03/07/05 09:05  Shell Command result:\r\n" + c.logged);
  }
}

TEST(LogFile, CapturedDosTextIsReadAsText) {
  Capture s("DEBUG", "DBRIDGE");
  // CR LF counts as one line end, a Ctrl-Z ends the text.
  vek::test::write_file(s.capture, "one\r\ntwo\r\n\x1agarbage\r\n");
  vek::log_file(s.capture);
  // Nothing after the Ctrl-Z is logged, and the CR of a CR LF pair is neither doubled nor escaped.
  EXPECT_EQ(s.log_content(),
            "03/07/05 09:05  Shell Command result:\r\n"
            "03/07/05 09:05   | one\r\n"
            "03/07/05 09:05   | two\r\n");
}

TEST(LogFile, EmptyCaptureGivesTheHeaderOnly) {
  Capture s("DEBUG", "FRONTDOOR");
  vek::test::write_file(s.capture, "");
  vek::log_file(s.capture);
  EXPECT_EQ(s.log_content(), "\xFE  9:05:07  Shell Command Result:\r\n");
  EXPECT_FALSE(vek::test::exists(s.capture));
}

TEST(LogFile, OtherModesOnlyDelete) {
  // The whole word must match: DEBUGGING does not count as DEBUG, although the first test shows
  // that lower case does.
  for (const char* mode : {"TERSE", "VERBOSE", "NONE", "verbose", "DEBUGGING"}) {
    Capture s(mode, "DBRIDGE");
    vek::test::write_file(s.capture, "output\n");
    vek::log_file(s.capture);
    EXPECT_FALSE(vek::test::exists(s.capture)) << mode;
    // Asks for the file itself, because an empty log_content() would also accept a log that was
    // created and left empty.
    EXPECT_FALSE(vek::test::exists(s.logpath)) << mode;
  }
}

// Without a known style there is no stamp, so even the header is left out, yet the capture is
// still removed.
TEST(LogFile, DebugWithUnknownStyleCopiesNothingAndDeletes) {
  Capture s("DEBUG", "OPUS");
  vek::test::write_file(s.capture, "output\n");
  vek::log_file(s.capture);
  EXPECT_EQ(s.log_content(), "");
  EXPECT_FALSE(vek::test::exists(s.capture));
}

// Differs from an empty capture, which does produce the header: with no file to read, neither the
// log nor stderr gets anything.
TEST(LogFile, MissingCaptureLogsNothing) {
  Capture s("DEBUG", "DBRIDGE");
  testing::internal::CaptureStderr();
  vek::log_file(s.capture);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.log_content(), "");
}

TEST(LogFile, UnopenableLogKeepsTheCapture) {
  Capture s("DEBUG", "DBRIDGE");
  // Set after the constructor, which had assigned a usable path. The directory "missing" is never
  // made, so opening the log fails with the reason expected below.
  cinf->logfile = s.dir / "missing/vek.log";
  vek::test::write_file(s.capture, "output\n");
  testing::internal::CaptureStderr();
  vek::log_file(s.capture);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), vek::dos::console_text("\xFB") +
                                                        " Cannot open logfile " + cinf->logfile +
                                                        ": No such file or directory\n");
  // The capture is deleted only once it has been dealt with; here it still holds the only copy of
  // the output.
  EXPECT_EQ(vek::test::read_file(s.capture), "output\n");
  EXPECT_EQ(vek::failure_count(vek::Failure::LogWrite), 1);
}

}  // namespace

namespace {

// The output of a failed command reaches the log in every mode that logs
// priority 3, and the console even when quiet.
TEST(LogFile, LoudCopyReachesTheLogAndTheConsoleWhateverTheMode) {
  struct Case {
    const char* mode;
    bool logged;
  };
  for (const Case& c :
       {Case{"TERSE", true}, Case{"VERBOSE", true}, Case{"DEBUG", true}, Case{"NONE", false}}) {
    Capture s(c.mode, "DBRIDGE");
    // With quiet on, plain echoes are suppressed, so whatever reaches stdout got there because the
    // copy is loud.
    vek::set_quiet(true);
    vek::test::write_file(s.capture, "NODEDIFF.130: bad CRC\r\nline two");
    testing::internal::CaptureStdout();
    vek::log_file_loud(s.capture);
    std::string out = testing::internal::GetCapturedStdout();
    // Capture does not reset the quiet flag, so it has to be cleared here or it would carry over
    // into later tests.
    vek::set_quiet(false);
    const std::string mark = vek::dos::console_text("\xFE");
    // The console gets neither the header nor the " | " marks, and the unterminated last line is
    // closed with a newline.
    EXPECT_EQ(out, mark + " NODEDIFF.130: bad CRC\n" + mark + " line two\n") << c.mode;
    EXPECT_EQ(s.log_content(), c.logged ? "03/07/05 09:05  Shell Command result:\r\n"
                                          "03/07/05 09:05   | NODEDIFF.130: bad CRC\r\n"
                                          "03/07/05 09:05   | line two\r\n"
                                        : "")
        << c.mode;
    EXPECT_FALSE(vek::test::exists(s.capture)) << c.mode;
  }
}

}  // namespace

namespace {

// An outside program's output is copied line by line: each captured line is
// one line of the log in VEK's stamp, its control bytes shown as \xNN.
TEST(LogFile, CapturedControlBytesAreEscapedLineByLine) {
  // The explicit length 6 keeps the NUL and what follows it. "2J" is a separate literal because a
  // hex escape takes every hex digit after it and would swallow the 2.
  const std::string captured = std::string("\x1b]2;OWNED\x07 one\r\n") + "fake\rVEK Finished!\n" +
                               std::string("nul\0x\n", 6) + "\xC2\x9B" + "2J\n" + "last\x1b[J";
  for (const char* style : {"DBRIDGE", "BINK", "FRONTDOOR"}) {
    Capture s("DEBUG", style);
    vek::test::write_file(s.capture, captured);
    vek::log_file(s.capture);
    std::string log = s.log_content();
    EXPECT_EQ(vek::test::stray_control(log, vek::test::LineEnds::CrLf), "") << style;
    EXPECT_EQ(vek::test::dos_lines(log).size(), 6u) << style;  // header and five lines
  }
  Capture s("DEBUG", "DBRIDGE");
  vek::test::write_file(s.capture, captured);
  vek::log_file(s.capture);
  // Only a CR without LF is escaped, as \x0D. C2 9B is the UTF-8 form of a control character, so
  // both of its bytes are shown as hex.
  EXPECT_EQ(s.log_content(),
            "03/07/05 09:05  Shell Command result:\r\n"
            "03/07/05 09:05   | \\x1B]2;OWNED\\x07 one\r\n"
            "03/07/05 09:05   | fake\\x0DVEK Finished!\r\n"
            "03/07/05 09:05   | nul\\x00x\r\n"
            "03/07/05 09:05   | \\xC2\\x9B2J\r\n"
            "03/07/05 09:05   | last\\x1B[J\r\n");
}

}  // namespace
