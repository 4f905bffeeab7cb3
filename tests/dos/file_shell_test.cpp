// DOS text files, the checked copy, the safe rewrite, the interpreter and the
// console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "dos/dos.h"
#include "support/node.h"

namespace vek::dos {
namespace {

using test::TempDir;
using test::write_file;

// The fixture for the tests that need a directory of their own. SetUp points the test environment
// at a fresh temporary directory, so a plain name such as "T.TXT" is looked up there and not where
// the test program was started. Tests also set fields of env for one run and put them back before
// the local objects those fields point to are gone.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { env.dir = dir.path(); }
  TempDir dir;
  test::TestEnv env;
};

// Whole files, their heads and the bytes read in pieces agree, whatever the
// file: empty, larger than one read, or a /proc file whose size says 0.
TEST_F(DosFiles, FileReaderHeadsAndWholeReadsAgree) {
  std::string big;
  // The letters repeat every 26 bytes and 7000 is not a multiple of 26, so a 7000-byte piece lost
  // or read twice below would shift the rest of the pattern by 6 letters as well as change the
  // length.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  write_file(dir / "big", big);
  write_file(dir / "empty", "");
  std::string status;
  ASSERT_TRUE(read_file("/proc/self/status", status));
  ASSERT_NE(status.find("Name:"), std::string::npos);
  struct Case {
    std::string path;
    // For the two files on disk this is the whole content and is compared in full. For /proc it is
    // only the first five bytes, the part known beforehand.
    std::string bytes;  // what the file holds (its start, for /proc)
  } cases[] = {{dir / "big", big}, {dir / "empty", ""}, {"/proc/self/status", "Name:"}};
  for (const Case& c : cases) {
    std::string whole, head, small;
    ASSERT_TRUE(read_file(c.path, whole)) << c.path;
    // The limit of 1048576 bytes is above the 300000 of the largest file here, so this head must
    // be the whole file. The limit of 5 in the next call cuts it short.
    ASSERT_TRUE(read_head(c.path, 1 << 20, head)) << c.path;
    ASSERT_TRUE(read_head(c.path, 5, small)) << c.path;
    FileReader reader;
    ASSERT_TRUE(reader.open(c.path)) << c.path;
    std::string pieces;
    char piece[7000];
    // A read may return fewer bytes than asked and the buffer has no terminating NUL, so exactly n
    // bytes are appended. The 300000-byte file takes at least 43 reads, and the loop ends on 0 or
    // on a negative result.
    for (long n; (n = reader.read(piece, sizeof piece)) > 0;) pieces.append(piece, n);
    EXPECT_EQ(whole.substr(0, c.bytes.size()), c.bytes) << c.path;
    if (c.path.rfind("/proc", 0) != 0) {  // a /proc file changes between reads
      EXPECT_EQ(whole, c.bytes) << c.path;
      EXPECT_EQ(head, c.bytes) << c.path;
      EXPECT_EQ(pieces, c.bytes) << c.path;
    } else {
      EXPECT_EQ(pieces.substr(0, 5), "Name:");
    }
    // For the empty file substr gives "", so a head of an empty file must succeed with no bytes
    // and not fail.
    EXPECT_EQ(small, c.bytes.substr(0, 5)) << c.path;
  }
  std::string none;
  FileReader missing, directory, fifo;
  EXPECT_FALSE(read_file(dir / "missing", none));
  EXPECT_FALSE(read_head(dir / "missing", 5, none));
  EXPECT_FALSE(missing.open(dir / "missing"));
  // On Linux a plain read-only open of a directory succeeds, so the reader has to look at the kind
  // of file to refuse it.
  EXPECT_FALSE(directory.open(dir.path()));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(fifo.open(dir / "fifo"));  // would wait for a writer
}

TEST_F(DosFiles, TextReadingRules) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},
      {"a\rb\r\n", "a\rb\n"},  // a lone CR stays
      {"a\r\n\x1a"
       "junk",
       "a\n"},
      {"", ""},
  };
  // The file is written as t.txt and asked for as T.TXT, so these cases also need the lookup to
  // ignore case.
  for (const Case& c : cases) {
    write_file(dir / "t.txt", c.bytes);
    std::string text;
    ASSERT_TRUE(read_text("T.TXT", text));
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  // A missing file gives false, while the empty file in the cases above gives true and an empty
  // text. Callers can tell the two apart only by the result.
  EXPECT_FALSE(read_text("missing.txt", text));
  EXPECT_FALSE(read_edited_text("missing.txt", text));
  // A LF ends a line and does not separate two: "a\n" is one line, not "a" and an empty one. An
  // empty line in the middle is kept, and an empty text has no lines at all.
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
}

// Files the sysop edits come from other editors: CR alone as the line end
// (old Mac editors, tools that strip LF) and a UTF-8 byte-order mark
// (Notepad). The control file keeps DOS line ends but loses the mark too.
TEST_F(DosFiles, EditedTextKeepsItsLines) {
  // CR alone counts as a line end only if the text holds no LF. What follows the \x1a is not text,
  // so the LF before "junk" does not count and "A\rB\r" still becomes two lines. In "A\r\nB\r"
  // there is a LF, so the last CR stays in the line. The literal with the mark is split before "A"
  // because A is a hex digit and would be taken into the escape \xBF.
  struct Case {
    std::string bytes;
    std::string edited;  // read_edited_text
    std::string dos;     // read_text
    bool bom, cr_ends;
  } cases[] = {
      {"A\rB\rC", "A\nB\nC", "A\rB\rC", false, true},
      {"A\rB\r\x1a\njunk", "A\nB\n", "A\rB\r", false, true},
      {"A\rB\nC\r", "A\rB\nC\r", "A\rB\nC\r", false, false},  // an LF: read as today
      {"A\r\nB\r", "A\nB\r", "A\nB\r", false, false},
      {"\xEF\xBB\xBFINBOUNDDIR in\r\n", "INBOUNDDIR in\n", "INBOUNDDIR in\n", true, false},
      {"\xEF\xBB\xBF"
       "A\rB\r",
       "A\nB\n", "A\rB\r", true, true},
      {"x\xEF\xBB\xBF\n", "x\xEF\xBB\xBF\n", "x\xEF\xBB\xBF\n", false, false},  // only at the start
      {"\xEF\xBB", "\xEF\xBB", "\xEF\xBB", false, false},
      {"", "", "", false, false},
  };
  for (const Case& c : cases) {
    write_file(dir / "t.txt", c.bytes);
    std::string text;
    TextForm form;
    ASSERT_TRUE(read_edited_text("t.txt", text, &form));
    EXPECT_EQ(text, c.edited) << c.bytes;
    EXPECT_EQ(form.bom, c.bom) << c.bytes;
    EXPECT_EQ(form.cr_ends, c.cr_ends) << c.bytes;
    ASSERT_TRUE(read_text("t.txt", text, &form));
    EXPECT_EQ(text, c.dos) << c.bytes;
    EXPECT_EQ(form.bom, c.bom) << c.bytes;

    TextReader reader;
    TextForm streamed;
    // The form is checked before a line is read: open must already know about the mark and the
    // line ends, though the lines come later.
    ASSERT_TRUE(reader.open("t.txt", TextReader::Kind::Edited, &streamed));
    EXPECT_EQ(streamed.bom, c.bom) << c.bytes;
    EXPECT_EQ(streamed.cr_ends, c.cr_ends) << c.bytes;
    std::vector<std::string> lines;
    std::string line;
    while (reader.getline(line)) lines.push_back(line);
    // The stream must give the same lines as splitting the text that read_edited_text returns, so
    // the two ways of reading cannot drift apart.
    EXPECT_EQ(lines, split_lines(c.edited)) << c.bytes;
  }
  // A CR-only file larger than one read of the stream.
  std::string big;
  // One entry is 18 or 19 bytes, 18 for the numbers 0 to 9 and 19 for 10 to 99. The 20000 entries
  // make 378000 bytes without a single LF.
  for (int i = 0; i < 20000; ++i) big += "NODELIST.Z" + std::to_string(i % 100) + " entry\r";
  write_file(dir / "big.txt", big);
  TextReader reader;
  ASSERT_TRUE(reader.open("big.txt", TextReader::Kind::Edited));
  std::string line;
  int count = 0;
  while (reader.getline(line)) ++count;
  EXPECT_EQ(count, 20000);
}

// Writing to FILES.BBS must land in the existing files.bbs. On a file system that tells case
// apart, a second file would otherwise appear beside it and readers could pick either one.
TEST_F(DosFiles, WritingUsesCrLfAndReusesCaseVariant) {
  write_file(dir / "files.bbs", "old");
  ASSERT_TRUE(write_text("FILES.BBS", "x\ny\n"));
  EXPECT_EQ(test::read_file(dir / "files.bbs"), "x\r\ny\r\n");
  EXPECT_FALSE(test::exists(dir / "FILES.BBS"));
  // Only the added text is converted: the CR LF already in the file stay as they are and do not
  // become CR CR LF.
  ASSERT_TRUE(append_text("files.BBS", "z\n"));
  EXPECT_EQ(test::read_file(dir / "files.bbs"), "x\r\ny\r\nz\r\n");
  EXPECT_TRUE(remove_file("FILES.bbs"));
  EXPECT_FALSE(test::exists(dir / "files.bbs"));
  // The second removal finds no file under any spelling and says so with false.
  EXPECT_FALSE(remove_file("FILES.bbs"));
}

// A transfer goes in steps: open the source, ask whether the destination is the same file, create
// the destination, finish. The question comes before create_dest, while the old destination is
// still the one on disk.
TEST_F(DosFiles, TransferCopiesAndReplaces) {
  std::string big(200000, 'q');
  write_file(dir / "src", big);
  write_file(dir / "dest", "previous");
  Transfer t;
  ASSERT_TRUE(t.open_source("src"));
  EXPECT_FALSE(t.same_file("dest"));
  ASSERT_TRUE(t.create_dest("DEST"));
  ASSERT_TRUE(t.finish());
  EXPECT_EQ(test::read_file(dir / "dest"), big);
  // The listing shows two things at once: no working file is left over, and the copy took over the
  // spelling "dest" although "DEST" was asked for.
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"dest", "src"}));
}

// The link points to an ordinary readable file, so open_source can only refuse it by looking at
// the link itself and not at what it leads to.
TEST_F(DosFiles, TransferRefusesLinksAndSpecialFiles) {
  write_file(dir / "target", "secret");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  test::make_dir(dir / "sub");
  for (const char* name : {"link", "fifo", "sub", "missing"}) {
    Transfer t;
    EXPECT_FALSE(t.open_source(name)) << name;
  }
}

TEST_F(DosFiles, TransferOntoItselfIsDetected) {
  write_file(dir / "same", "data");
  Transfer t;
  ASSERT_TRUE(t.open_source("same"));
  // The comparison must find the file behind the other spelling. Comparing the two names as text
  // would miss it.
  EXPECT_TRUE(t.same_file("SAME"));
}

// The inner block destroys the transfer before finish is called. The old destination must survive
// that, so create_dest may neither empty it nor replace it, and the destructor has to take away
// what was begun.
TEST_F(DosFiles, UnfinishedTransferLeavesNothing) {
  write_file(dir / "src", "abc");
  write_file(dir / "dest", "keep");
  {
    Transfer t;
    ASSERT_TRUE(t.open_source("src"));
    ASSERT_TRUE(t.create_dest("dest"));
  }
  EXPECT_EQ(test::read_file(dir / "dest"), "keep");
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"dest", "src"}));
}

// A rewrite counts only once commit succeeds. The first one goes out of scope with half its text
// written, and the old file must be unchanged and the working file gone. The second commits, and
// the LF it was given arrives as CR LF.
TEST_F(DosFiles, SafeRewriteCommitsOrLeavesOldContent) {
  write_file(dir / "FILES.BBS", "old\r\n");
  // The mode is set to one that can be recognised afterwards. The last check needs it to be
  // carried over to the new content, or a rewrite would change who may read the file.
  chmod((dir / "FILES.BBS").c_str(), 0640);
  {
    SafeRewrite rw("files.bbs", "WORKFILE.$$$");
    ASSERT_TRUE(rw.open());
    ASSERT_TRUE(rw.write("half\n"));
  }  // no commit
  EXPECT_EQ(test::read_file(dir / "FILES.BBS"), "old\r\n");
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"FILES.BBS"}));

  SafeRewrite rw("files.bbs", "WORKFILE.$$$");
  ASSERT_TRUE(rw.open());
  ASSERT_TRUE(rw.write("new\n"));
  ASSERT_TRUE(rw.commit());
  EXPECT_EQ(test::read_file(dir / "FILES.BBS"), "new\r\n");
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"FILES.BBS"}));
  struct stat st;
  ASSERT_EQ(stat((dir / "FILES.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DosFiles, SafeRewriteIntoMissingDirectoryFails) {
  SafeRewrite rw("nodir/FILES.BBS", "nodir/WORKFILE.$$$");
  EXPECT_FALSE(rw.open());
  // A commit after a failed open must report failure too, so a caller that checks only the commit
  // still learns of it.
  EXPECT_FALSE(rw.commit());
}

// Stands in for the command interpreter: it starts nothing and notes what run hands over. The four
// vectors grow together, so the same index in all of them belongs to one call. It answers Ran
// whatever the line is.
class ScriptedInterpreter : public Interpreter {
 public:
  RunStatus run(const std::string& line, const std::string& cwd, int output,
                Streams streams) override {
    lines.push_back(line);
    dirs.push_back(cwd);
    outputs.push_back(output);
    both.push_back(streams == Streams::Both);
    return RunStatus::Ran;
  }
  std::vector<std::string> lines, dirs;
  std::vector<int> outputs;
  std::vector<bool> both;
};

// NODELIST.Z23 exists under another spelling, so the line carries its full path as it is on disk.
// The other two names are not there and stay as given, except that "-x.Z23" gets "./" in front, or
// the program would take it for an option. A quote inside a name closes the quoting, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
TEST_F(DosFiles, CommandLinesQuoteNamesWithoutRedirection) {
  write_file(dir / "nodelist.z23", "");
  ShellCommand view{"unzip -Z1", {"NODELIST.Z23"}, capture_path("tempfile.$$$"), Streams::Both};
  EXPECT_EQ(view.line(), "unzip -Z1 '" + dir.path() + "/nodelist.z23'");
  ShellCommand hostile{"zip -j", {"-x.Z23", "a'b;$(rm) `x`"}, "", Streams::Both};
  EXPECT_EQ(hostile.line(), "zip -j './-x.Z23' 'a'\\''b;$(rm) `x`'");

  ScriptedInterpreter scripted;
  env.script = &scripted;
  EXPECT_EQ(run(view), RunStatus::Ran);
  EXPECT_EQ(run(hostile), RunStatus::Ran);
  // The interpreter is a local object and dies before the fixture's environment does, so the
  // pointer to it is taken back first.
  env.script = nullptr;
  EXPECT_EQ(scripted.lines, (std::vector<std::string>{view.line(), hostile.line()}));
  EXPECT_EQ(scripted.dirs, (std::vector<std::string>{dir.path(), dir.path()}));
  // The capture arrives as an open descriptor and is not written into the line as a redirection.
  // Without a capture the value is -1.
  EXPECT_GE(scripted.outputs[0], 0);
  EXPECT_EQ(scripted.outputs[1], -1);
  EXPECT_TRUE(scripted.both[0]);
}

TEST_F(DosFiles, CapturesLieInTheRunsPrivateDirectory) {
  const std::string first = run_dir();
  ASSERT_FALSE(first.empty());
  struct stat st;
  // lstat does not follow links, so a link to a directory in this place would fail the check
  // below.
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(capture_path("debug.$$$"), first + "/debug.$$$");
  EXPECT_EQ(run_start(), st.st_mtime);
  remove_run_dir();
  EXPECT_FALSE(test::exists(first));
  // After a removal the next call makes a directory again, so the later tests in this process
  // still get one.
  EXPECT_NE(run_dir(), "");
}

TEST_F(DosFiles, ARunRemovesWhatKilledRunsLeft) {
  // This yields the number of a process that has certainly ended. Waiting for the child matters:
  // until it is reaped it remains as a zombie and its number still exists. _exit leaves without
  // running the exit handlers or flushing the output buffers copied from the parent.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string killed = dir / ("vek-run." + std::to_string(gone) + ".AbCdEf");
  const std::string living = dir / ("vek-run." + std::to_string(getpid()) + ".AbCdEf");
  for (const std::string& d : {killed, living}) {
    test::make_dir(d);
    write_file(d + "/debug.$$$", "old");
  }
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may make the pointer from getenv invalid.
  const std::string old_tmp = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  // The directory of this process may already exist elsewhere from an earlier test. Removing it
  // makes the next run_dir create one under the new TMPDIR, and that is when the leftovers there
  // are looked at.
  remove_run_dir();
  const std::string made = run_dir();
  remove_run_dir();
  if (saved != nullptr)
    setenv("TMPDIR", old_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // rfind with position 0 only tries the start of the string, so this asks whether the path begins
  // with the prefix.
  EXPECT_EQ(made.rfind(dir / ("vek-run." + std::to_string(getpid()) + "."), 0), 0u) << made;
  EXPECT_FALSE(test::exists(killed));
  // The second leftover carries the number of this very process, which is alive, so it must stay
  // even though it is not the directory in use.
  EXPECT_TRUE(test::exists(living));
}

TEST_F(DosFiles, CaptureIsCreatedAfreshAndNeverThroughALink) {
  // A stale capture and a link in its place: the program's output goes into
  // a new file of VEK's, the link's target is untouched.
  write_file(dir / "outside", "keep");
  const std::string capture = capture_path("tempfile.$$$");
  ASSERT_EQ(symlink((dir / "outside").c_str(), capture.c_str()), 0);
  EXPECT_EQ(run(ShellCommand{"echo listed", {}, capture, Streams::Both}), RunStatus::Ran);
  EXPECT_EQ(test::read_file(dir / "outside"), "keep");
  struct stat st;
  // lstat shows the entry itself. With stat a link still in place would look like the regular file
  // it points to.
  ASSERT_EQ(lstat(capture.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::read_file(capture), "listed\n");
  // A capture that cannot be created runs nothing.
  test::make_dir(dir / "blocked");
  // A directory already has the capture's name, so no file can be created there. The command would
  // leave "ran" behind if it were started all the same.
  EXPECT_EQ(run(ShellCommand{"touch ran", {}, dir / "blocked", Streams::Both}),
            RunStatus::NotStarted);
  EXPECT_FALSE(test::exists(dir / "ran"));
}

// If a blank program were passed on, the archive's name would come first on the line and be taken
// for the command. The capture is still created, so a caller that reads it next finds an empty
// file and not a missing one.
TEST_F(DosFiles, EmptyProgramRunsNothingAndLeavesEmptyCapture) {
  ScriptedInterpreter scripted;
  env.script = &scripted;
  const std::string capture = capture_path("debug.$$$");
  EXPECT_EQ(run(ShellCommand{" \t", {"archive.z23"}, capture, Streams::Both}), RunStatus::Ran);
  env.script = nullptr;
  EXPECT_TRUE(scripted.lines.empty());
  EXPECT_TRUE(test::exists(capture));
  EXPECT_EQ(test::read_file(capture), "");
}

TEST_F(DosFiles, RealInterpreterRunsInCurrentDirWithoutInput) {
  test::make_dir(dir / "work");
  ASSERT_TRUE(change_dir("work"));
  const std::string out = capture_path("out.$$$"), only = capture_path("only.$$$");
  // cat returns at once only if its input is empty, so this line would hang if the program
  // inherited a terminal. The "err" at the end shows that both streams go into the one capture.
  EXPECT_EQ(run(ShellCommand{"sh -c 'pwd; cat; echo err >&2'", {}, out, Streams::Both}),
            RunStatus::Ran);
  EXPECT_EQ(test::read_file(out), dir.path() + "/work\nerr\n");
  EXPECT_EQ(run(ShellCommand{"sh -c 'echo out; echo err >&2'", {}, only, Streams::Stdout}),
            RunStatus::Ran);
  EXPECT_EQ(test::read_file(only), "out\n");
  // sh expands nothing in quoted names: the file named like a command stays a name.
  write_file(dir / "work/x;touch pwned", "");
  // Without the quotes sh would end the ls command at the semicolon and create "pwned" in the work
  // directory.
  EXPECT_EQ(run(ShellCommand{"ls", {"x;touch pwned"}, capture_path("ls.$$$"), Streams::Both}),
            RunStatus::Ran);
  EXPECT_FALSE(test::exists(dir / "work/pwned"));
}

TEST(CommandWords, OnlyLinesThatNeedNoShellAreSplit) {
  using Words = std::vector<std::string>;
  // The program part is split at blanks and the names follow as one word apiece, whatever
  // characters they hold. Any sign that sh would interpret gives an empty list. So does a first
  // word that sh handles itself: echo and test also exist as programs, but sh would use its own.
  // An equals sign is accepted in a later word such as --opt=a, but not in the first, where sh
  // reads it as an assignment.
  struct Case {
    std::string program;
    Words words;  // empty: the line goes to sh
  } cases[] = {
      {"unzip -o -j", {"unzip", "-o", "-j", "./-x.z23", "a'b;$(rm) `x`"}},
      {" /usr/bin/lhasa\txfi ", {"/usr/bin/lhasa", "xfi", "./-x.z23", "a'b;$(rm) `x`"}},
      {"zip -j --opt=a,b:c+d@e%f^g",
       {"zip", "-j", "--opt=a,b:c+d@e%f^g", "./-x.z23", "a'b;$(rm) `x`"}},
      {"unzip -o > log", {}},
      {"unzip -o 2>&1", {}},
      {"arc aw | tee", {}},
      {"arc aw; rm x", {}},
      {"arc aw && true", {}},
      {"sleep 1 &", {}},
      {"$HOME/bin/unzip", {}},
      {"unzip `x`", {}},
      {"unzip 'my dir'", {}},
      {"unzip \"my dir\"", {}},
      {"un\\zip", {}},
      {"ls *.zip", {}},
      {"ls NODELIST.?23", {}},
      {"ls [a]", {}},
      {"~/bin/unzip", {}},
      {"unzip #comment", {}},
      {"(unzip)", {}},
      {"{ unzip; }", {}},
      {"! unzip", {}},
      {"LANG=C unzip", {}},
      {"unzip\n-o", {}},
      {"echo listed", {}},
      {"ulimit -f", {}},
      {"cd /tmp", {}},
      {"exec unzip", {}},
      {". ./script", {}},
      {"test -f x", {}},
  };
  for (const Case& c : cases) {
    ShellCommand cmd{c.program, {"-x.z23", "a'b;$(rm) `x`"}, "", Streams::Both};
    // Even with the names taken as given, a leading dash still gets "./" in front, as the expected
    // words show.
    cmd.names_as_given = true;
    EXPECT_EQ(cmd.words(), c.words) << c.program;
  }
}

// A plain command is started directly: its parent is the keeper of its
// process group, whose parent is VEK; it is found on the
// PATH VEK gives, it runs where VEK runs it with PWD saying so, and every name
// arrives as one argument. A line with a metacharacter still goes to sh.
TEST_F(DosFiles, PlainCommandsStartWithoutAShell) {
  test::make_dir(dir / "bin");
  test::make_dir(dir / "work");
  write_file(dir / "bin/probe",
             "#!/bin/sh\nprintf '%s\\n' \"$(cut -d' ' -f4 /proc/$PPID/stat)\" \"$PWD\" \"$@\"\n");
  ASSERT_EQ(chmod((dir / "bin/probe").c_str(), 0755), 0);
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  setenv("PATH", (dir.path() + "/bin:" + saved_path).c_str(), 1);
  ASSERT_TRUE(change_dir("work"));
  const std::string me = std::to_string(getpid());

  ShellCommand plain{
      "probe one", {"-x.z23", "a'b;$(rm) `x`"}, capture_path("probe.$$$"), Streams::Both};
  plain.names_as_given = true;
  EXPECT_EQ(run(plain), RunStatus::Ran);
  EXPECT_EQ(test::read_file(plain.capture),
            me + "\n" + dir.path() + "/work\none\n./-x.z23\na'b;$(rm) `x`\n");

  ShellCommand shell{"probe one 2>&1", {"-x.z23"}, capture_path("shell.$$$"), Streams::Both};
  shell.names_as_given = true;
  EXPECT_EQ(run(shell), RunStatus::Ran);
  const std::string out = test::read_file(shell.capture);
  const std::string parent = out.substr(0, out.find('\n'));
  EXPECT_NE(parent, me) << "went without sh";
  EXPECT_EQ(out.substr(out.find('\n')), "\n" + dir.path() + "/work\none\n./-x.z23\n");
  setenv("PATH", saved_path.c_str(), 1);
}

// A program that only lists, started without a shell, is VEK's own child
// (no keeper between them), gets the PATH VEK gives and PWD, and is killed by
// the kernel when VEK is: nothing of it outlives a run killed mid-listing.
TEST_F(DosFiles, AListerIsVeksOwnChildAndDiesWithIt) {
  test::make_dir(dir / "bin");
  write_file(dir / "bin/lister",
             "#!/bin/sh\nprintf '%s\\n' \"$PPID\" \"$PWD\" \"$PATH\"\n"
             "[ -n \"$PIDFILE\" ] || exit 0\necho $$ > \"$PIDFILE.tmp\"\n"
             "mv \"$PIDFILE.tmp\" \"$PIDFILE\"\nexec sleep 30\n");
  ASSERT_EQ(chmod((dir / "bin/lister").c_str(), 0755), 0);
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  setenv("PATH", (dir.path() + "/bin:" + saved_path).c_str(), 1);
  ASSERT_TRUE(change_dir(dir.path()));
  ShellCommand lister{"lister", {}, capture_path("lister.$$$"), Streams::Both};
  lister.lists_only = true;
  EXPECT_EQ(run(lister), RunStatus::Ran);
  const std::string out = test::read_file(lister.capture);
  EXPECT_EQ(out.substr(0, out.find('\n')), std::to_string(getpid())) << out;
  EXPECT_NE(out.find("\n" + dir.path() + "\n" + dir.path() + "/bin:"), std::string::npos) << out;

  // A run killed while its lister runs.
  const std::string pidfile = dir / "lister.pid";
  setenv("PIDFILE", pidfile.c_str(), 1);
  pid_t run_pid = fork();
  ASSERT_GE(run_pid, 0);
  if (run_pid == 0) {
    ShellCommand slow{"lister", {}, capture_path("slow.$$$"), Streams::Both};
    slow.lists_only = true;
    run(slow);
    _exit(0);
  }
  unsetenv("PIDFILE");
  setenv("PATH", saved_path.c_str(), 1);
  for (int i = 0; i < 500 && !test::exists(pidfile); ++i) usleep(10000);
  ASSERT_TRUE(test::exists(pidfile));
  const pid_t lister_pid = std::stoi(test::read_file(pidfile));
  kill(run_pid, SIGKILL);
  waitpid(run_pid, nullptr, 0);
  // Gone, or a zombie nobody has reaped yet: no longer running.
  auto running = [&] {
    std::string stat;
    if (!read_file("/proc/" + std::to_string(lister_pid) + "/stat", stat)) return false;
    const std::string::size_type paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
  };
  for (int i = 0; i < 300 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running()) << "the lister outlived its run";
  if (running()) kill(lister_pid, SIGKILL);
}

// Outside programs keep their scratch in the run's own directory: what one
// leaves there (a killed unpacker's temporary file) goes with the run, and
// the caller's $TMPDIR is never written.
TEST_F(DosFiles, OutsideProgramsScratchGoesWithTheRun) {
  // Without a template mktemp creates a file in $TMPDIR, prints its path and leaves it there, so
  // the capture tells where the program's scratch went.
  write_file(dir / "leaver", "#!/bin/sh\nmktemp\n");
  ASSERT_EQ(chmod((dir / "leaver").c_str(), 0755), 0);
  ASSERT_TRUE(change_dir(dir.path()));
  const std::string scratch = run_dir() + "/tmp/";
  std::vector<std::string> left;
  // The first line can be started directly and the second needs sh because of its redirection.
  // Both ways must hand over the same scratch directory.
  for (const char* line : {"./leaver", "./leaver 2>&1"}) {
    ShellCommand leaver{line, {}, capture_path("leaver.$$$"), Streams::Both};
    ASSERT_EQ(run(leaver), RunStatus::Ran) << line;
    std::string made = test::read_file(leaver.capture);
    ASSERT_FALSE(made.empty()) << line;
    // Drops the line end mktemp prints. The check before it is needed, since pop_back on an empty
    // string is undefined.
    made.pop_back();
    EXPECT_EQ(made.rfind(scratch, 0), 0u) << line << ": " << made;
    EXPECT_TRUE(test::exists(made)) << made;
    left.push_back(made);
    remove_file(leaver.capture);
  }
  remove_run_dir();
  for (const std::string& made : left) EXPECT_FALSE(test::exists(made)) << made;
}

// A program that only lists (the view command) writes its listing into a
// file with no name and keeps the caller's $TMPDIR: the run makes no
// directory for it, and nothing of it is left in $TMPDIR, whatever happens
// to the run. The run's start is fixed without a directory too.
TEST_F(DosFiles, AListingHasNoNameAndNeedsNoDirectoryOfTheRun) {
  const TempDir caller;
  write_file(dir / "lister",
             "#!/bin/sh\necho \"tmp=$TMPDIR\"\nls \"$TMPDIR\"\necho NODELIST.123\n");
  ASSERT_EQ(chmod((dir / "lister").c_str(), 0755), 0);
  ASSERT_TRUE(change_dir(dir.path()));
  const char* saved = std::getenv("TMPDIR");
  const std::string old_tmp = saved != nullptr ? saved : "";
  setenv("TMPDIR", caller.path().c_str(), 1);
  remove_run_dir();
  const std::time_t start = run_start();
  std::string listing;
  {
    UnnamedCapture capture;
    ASSERT_GE(capture.fd(), 0);
    ShellCommand lister{"./lister", {}, "", Streams::Both};
    lister.lists_only = true;
    lister.capture_fd = capture.fd();
    EXPECT_EQ(run(lister), RunStatus::Ran);
    listing = test::read_file(capture.path());
  }
  const bool made = !made_run_dir().empty();
  const bool left = !std::filesystem::is_empty(caller.path());
  remove_run_dir();
  if (saved != nullptr)
    setenv("TMPDIR", old_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // The program saw an empty $TMPDIR of the caller's: the capture is in it
  // without a name.
  EXPECT_EQ(listing, "tmp=" + caller.path() + "\nNODELIST.123\n");
  EXPECT_FALSE(made);
  EXPECT_FALSE(left);
  EXPECT_GT(start, 0);
  EXPECT_LE(std::abs(start - std::time(nullptr)), 2);
}

// Debian's arc packs through a temporary file in $TMPDIR and leaves it when
// it is killed: stopped at the time limit (its input never ends), it leaves
// nothing in the caller's $TMPDIR once the run is over.
TEST_F(DosFiles, AKilledArchiversTemporaryFileGoesWithTheRun) {
  const TempDir caller;
  // Nobody opens the fifo for writing, so a program that opens it to read waits until it is
  // stopped.
  ASSERT_EQ(mkfifo((dir / "NODELIST.123").c_str(), 0600), 0);
  ASSERT_TRUE(change_dir(dir.path()));
  const char* saved = std::getenv("TMPDIR");
  const std::string old_tmp = saved != nullptr ? saved : "";
  setenv("TMPDIR", caller.path().c_str(), 1);
  // The run directory is made under TMPDIR, so an older one has to go first. Otherwise the run
  // would keep its files elsewhere and the caller's directory would be empty for the wrong reason.
  remove_run_dir();
  env.limit = 1;
  const RunStatus status = run(ShellCommand{"arc a X.ARC NODELIST.123", {}, "", Streams::Both});
  env.limit = 0;
  remove_run_dir();
  if (saved != nullptr)
    setenv("TMPDIR", old_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // Stopped also shows that arc was really started: a program that is not found ends as Ran with
  // code 127, as the next test requires.
  EXPECT_EQ(status, RunStatus::Stopped);
  EXPECT_EQ(test::list_dir(caller.path()), std::vector<std::string>{});
}

// Exit statuses, signals, a program not found and one that cannot be run end
// as they do under sh: the same line with a metacharacter tells the same.
TEST_F(DosFiles, DirectlyStartedProgramsEndAsUnderTheShell) {
  write_file(dir / "ends",
             "#!/bin/sh\ncase \"$1\" in kill) kill -\"$2\" $$ ;; *) exit \"$1\" ;; esac\n");
  ASSERT_EQ(chmod((dir / "ends").c_str(), 0755), 0);
  write_file(dir / "notrun", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod((dir / "notrun").c_str(), 0644), 0);
  // A program killed by a signal ends as 128 plus the signal's number, so TERM (15) gives 143 and
  // KILL (9) gives 137. A name that is not found gives 127, and a file without the execute
  // permission gives 126.
  struct Case {
    std::string program;
    int code;
  } cases[] = {
      {"./ends 0", 0},
      {"./ends 3", 3},
      {"./ends kill TERM", 128 + SIGTERM},
      {"./ends kill KILL", 128 + SIGKILL},
      {"no-such-program-of-vek", 127},
      {"./notrun", 126},
  };
  for (const Case& c : cases) {
    // The added semicolon changes nothing in what the line does but makes it one for sh, so each
    // case runs both ways against the same expected code.
    for (const std::string& line : {c.program, c.program + " ;"}) {
      ShellCommand cmd{line, {}, capture_path("ends.$$$"), Streams::Both};
      Ending ending;
      EXPECT_EQ(run(cmd, &ending), RunStatus::Ran) << line;
      EXPECT_EQ(ending.code, c.code) << line;
      // The signal stays 0 even for the two kill cases: a program that ends by its own signal is
      // told through the code alone.
      EXPECT_EQ(ending.signal, 0) << line;
      if (c.code == 127) {
        // A direct start has no sh to print this message, so it must reach the capture there too.
        EXPECT_NE(test::read_file(cmd.capture).find("not found"), std::string::npos) << line;
      }
    }
  }
}

// The PATH is searched as sh searches it: an earlier directory's entry that
// is a link loop, a file being written or one without the x bit is passed
// over for the next directory's program; only unrunnable entries give 126
// (POSIX's status for a program found but not runnable; dash's own PATH
// search says 127 there, so that case is the direct start's alone), none at
// all 127. --check's look-up tells the same, but for the file being written,
// which a later look may find runnable.
TEST_F(DosFiles, DirectStartSearchesThePathAsTheShellDoes) {
  for (const char* d : {"loop", "busy", "noexec", "good"}) test::make_dir(dir / d);
  ASSERT_EQ(symlink("vekprog", (dir / "loop/vekprog").c_str()), 0);
  write_file(dir / "busy/vekprog", "#!/bin/sh\nexit 5\n");
  ASSERT_EQ(chmod((dir / "busy/vekprog").c_str(), 0755), 0);
  write_file(dir / "noexec/vekprog", "#!/bin/sh\nexit 6\n");
  write_file(dir / "good/vekprog", "#!/bin/sh\necho ran\n");
  ASSERT_EQ(chmod((dir / "good/vekprog").c_str(), 0755), 0);
  // A file open for writing cannot be run (ETXTBSY) while it stays open.
  int busy = ::open((dir / "busy/vekprog").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(busy, 0);
  const char* saved = std::getenv("PATH");
  const std::string old_path = saved != nullptr ? saved : "";
  struct Case {
    std::string path;
    int code;
    Lookup lookup;
    std::string found;
  } cases[] = {
      {dir / "loop:" + dir / "busy:" + dir / "noexec:" + dir / "good", 0, Lookup::Found,
       dir / "busy/vekprog"},
      {dir / "loop:" + dir / "noexec:" + dir / "good", 0, Lookup::Found, dir / "good/vekprog"},
      {dir / "loop:" + dir / "noexec", 126, Lookup::NotRunnable, ""},
      {dir / "nowhere:" + dir / "alsonowhere", 127, Lookup::NotFound, ""},
  };
  for (const Case& c : cases) {
    setenv("PATH", (c.path + ":/bin:/usr/bin").c_str(), 1);
    std::vector<std::string> lines = {"vekprog"};
    if (c.code != 126) lines.push_back("vekprog ;");
    for (const std::string& line : lines) {
      ShellCommand cmd{line, {}, capture_path("path.$$$"), Streams::Both};
      Ending ending;
      EXPECT_EQ(run(cmd, &ending), RunStatus::Ran) << line << " " << c.path;
      EXPECT_EQ(ending.code, c.code)
          << line << " " << c.path << ": " << test::read_file(cmd.capture);
      if (c.code == 0) {
        EXPECT_EQ(test::read_file(cmd.capture), "ran\n");
      }
      remove_file(cmd.capture);
    }
    std::string found;
    EXPECT_EQ(look_up("vekprog", outside_path(), dir.path(), &found), c.lookup) << c.path;
    if (c.lookup == Lookup::Found) {
      EXPECT_EQ(found, c.found);
    }
  }
  setenv("PATH", old_path.c_str(), 1);
  ::close(busy);
}

TEST_F(DosFiles, HangingProgramIsStoppedAtTheTimeLimit) {
  env.limit = 1;
  auto start = std::chrono::steady_clock::now();
  // Both sleeps last 30 seconds, so coming back in under 10 shows that the run was cut off and not
  // waited out.
  EXPECT_EQ(run(ShellCommand{"sleep 30 & sleep 30", {}, "", Streams::Both}), RunStatus::Stopped);
  env.limit = 0;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(DosFiles, OutsideProgramsHaveAFileSizeLimit) {
  const std::string limit = capture_path("limit.$$$");
  // ulimit is built into the shell, so this line goes to sh, which reports the limit it inherited
  // from its parent.
  EXPECT_EQ(run(ShellCommand{"ulimit -f", {}, limit, Streams::Both}), RunStatus::Ran);
  // sh reports the limit in 512-byte blocks: 1 GiB.
  EXPECT_EQ(test::read_file(limit), "2097152\n");
}

// Outside programs find VEK's helpers beside its executable, after the
// sysop's own PATH; an empty PATH never turns into the current directory.
TEST_F(DosFiles, OutsidePathEndsInVeksOwnDirectory) {
  // The running executable here is the test program, so its directory is the one expected at the
  // end of the path.
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  // An empty entry in PATH means the current directory. Joining an empty PATH and ":" and the own
  // directory would create just such an entry, which is why the empty and the unset case both
  // start from /bin:/usr/bin.
  struct Case {
    const char* path;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/usr/bin:/bin", "/usr/bin:/bin:" + own},
      {"/opt/arc/bin:/usr/bin", "/opt/arc/bin:/usr/bin:" + own},
      {"", "/bin:/usr/bin:" + own},
      {nullptr, "/bin:/usr/bin:" + own},
  };
  for (const Case& c : cases) {
    if (c.path != nullptr)
      setenv("PATH", c.path, 1);
    else
      unsetenv("PATH");
    EXPECT_EQ(outside_path(), c.expected) << (c.path != nullptr ? c.path : "(unset)");
  }
  // Already on the PATH (with or without a trailing slash): left as it is.
  for (const std::string& path : {own + ":/bin", "/bin:" + own + "/"}) {
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(outside_path(), path);
  }
  // The program sees it; VEK's own environment keeps its PATH.
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string capture = capture_path("path.$$$");
  // The dollar sign sends the line to sh, which fills in the PATH it was given.
  EXPECT_EQ(run(ShellCommand{"echo \"$PATH\"", {}, capture, Streams::Stdout}), RunStatus::Ran);
  EXPECT_EQ(test::read_file(capture), "/usr/bin:/bin:" + own + "\n");
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin");
  setenv("PATH", saved_path.c_str(), 1);
}

// Bytes from outside as a terminal or the log shows them.
TEST(Console, ControlBytesAreShownEscaped) {
  // C2 80 to C2 9F are the UTF-8 forms of the control characters U+0080 to U+009F, and only the
  // second mode escapes them. C2 A0 is the next character after that range and stays in both. The
  // same bytes without a leading C2 are left alone, as the last case shows. The NUL case passes
  // its length because a string built from a plain literal would stop at the NUL. "\x9B" is split
  // from "2J" because 2 is a hex digit.
  struct Case {
    std::string in;
    std::string keep_c1;
    std::string escape_c1;
  } cases[] = {
      {"NODELIST.Z23", "NODELIST.Z23", "NODELIST.Z23"},
      {"\x1b]2;OWNED\x07", "\\x1B]2;OWNED\\x07", "\\x1B]2;OWNED\\x07"},
      {"\x1b[3A\x1b[J", "\\x1B[3A\\x1B[J", "\\x1B[3A\\x1B[J"},
      {"a\nVEK Finished!", "a\\x0AVEK Finished!", "a\\x0AVEK Finished!"},
      {"Z\rfake", "Z\\x0Dfake", "Z\\x0Dfake"},
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
      {"del\x7f tab\t", "del\\x7F tab\t", "del\\x7F tab\t"},
      {"csi\xC2\x9B"
       "2J",
       "csi\xC2\x9B"
       "2J",
       "csi\\xC2\\x9B"
       "2J"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
      {"\x9B\x80\xFE\xC2", "\x9B\x80\xFE\xC2", "\x9B\x80\xFE\xC2"},  // CP437 letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_controls(c.in, C1::Keep), c.keep_c1) << c.in;
    EXPECT_EQ(escape_controls(c.in, C1::Escape), c.escape_c1) << c.in;
  }
  // The same bytes are shown differently by locale: C2 9B is a control character only where the
  // console reads UTF-8. Unlike escape_controls, write_stdout lets the line end through. The
  // locale changes between the two calls, so it must be looked at anew.
  for (auto [locale, shown] :
       {std::pair{"C", "\\x1B\xC2\x9B\n"}, std::pair{"en_US.UTF-8", "\\x1B\\xC2\\x9B\n"}}) {
    setenv("LC_ALL", locale, 1);
    testing::internal::CaptureStdout();
    write_stdout("\x1b\xC2\x9B\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), shown) << locale;
  }
  unsetenv("LC_ALL");
}

// Whatever a caller hands to standard output or error, only tabs and line
// ends reach the terminal as control bytes.
TEST(Console, StandardStreamsCarryNoControlBytes) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  testing::internal::CaptureStdout();
  write_stdout("a\x1b[2J\tb\rc\xC2\x9B\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\\x1B[2J\tb\\x0Dc\\xC2\\x9B\n");
  testing::internal::CaptureStderr();
  // In UTF-8 the mark U+221A is E2 88 9A. Its last two bytes lie between 80 and 9F, so the
  // escaping has to go by whole characters or it would break the mark apart.
  write_stderr("\x07" + console_text("\xFB") + " x\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\\x07\u221A x\n");
  unsetenv("LC_ALL");
}

TEST(Console, MarksFollowTheLocale) {
  // Not UTF-8: ASCII, never a raw code-page byte (cron labels its mail UTF-8).
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(console_text("\xFE hi \xFB"), "* hi v");
  EXPECT_EQ(console_text("\xC9\xCD\xBB\xBA\xC8\xBC"), "+-+|++");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(console_text("\xFE hi \xFB"), "\u25A0 hi \u221A");
  EXPECT_EQ(console_text("\xC9\xCD\xBB\xBA\xC8\xBC"), "\u2554\u2550\u2557\u2551\u255A\u255D");
  unsetenv("LC_ALL");
  setenv("LC_CTYPE", "de_DE.utf8", 1);
  EXPECT_TRUE(utf8_console());
  unsetenv("LC_CTYPE");
}

// A locale the machine has is asked for its character set, whatever its
// name says ("plain" is a UTF-8 locale made for the test); the process's own
// locale stays the C locale.
TEST(Console, TheLocaleTellsItsCharacterSet) {
  TempDir locales;
  ASSERT_EQ(
      test::run_program({"localedef", "-i", "C", "-f", "UTF-8", locales / "plain"}, locales.path())
          .exit_code,
      0);
  // glibc looks for locales in the directory named by LOCPATH, which is how "plain" is found
  // without being installed on the system.
  setenv("LOCPATH", locales.path().c_str(), 1);
  struct Case {
    const char* lc_all;
    bool utf8;
  } cases[] = {{"plain", true}, {"C.UTF-8", true}, {"POSIX", false}, {"C", false}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(utf8_console(), c.utf8) << c.lc_all;
    // With a null locale setlocale only reports the current one. This shows that asking about
    // another locale did not switch the whole process to it.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << c.lc_all;
  }
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

// The callback takes no arguments, so the count it keeps has to live outside the test.
int waits = 0;
void count_wait() {
  ++waits;
}

TEST(RunLockTest, SecondHolderWaitsThenGivesUp) {
  test::TempDir dir;
  test::write_file(dir / "vek.ctl", "x");
  RunLock first;
  // The lock is asked for under the other spelling and the second holder uses the real one. Both
  // must reach the same file, or they would not exclude each other.
  ASSERT_EQ(first.acquire(dir / "VEK.CTL", 1, count_wait), RunLock::Result::Locked);
  EXPECT_EQ(waits, 0);
  RunLock second;
  auto start = std::chrono::steady_clock::now();
  // Both holders are in one process, so the lock has to belong to the open file. A classic fcntl
  // lock belongs to the process and would be granted a second time here.
  EXPECT_EQ(second.acquire(dir / "vek.ctl", 1, count_wait), RunLock::Result::TimedOut);
  // The bound lies a little under the full second to leave room for rounding in the timing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(waits, 1);  // said once
  RunLock missing;
  EXPECT_EQ(missing.acquire(dir / "none.ctl", 1, count_wait), RunLock::Result::CannotOpen);
}

TEST(RunLockTest, ReleasedOnDestruction) {
  test::TempDir dir;
  test::write_file(dir / "vek.ctl", "x");
  {
    RunLock first;
    ASSERT_EQ(first.acquire(dir / "vek.ctl", 1, nullptr), RunLock::Result::Locked);
  }
  RunLock again;
  // With a limit of 0 a free lock must still be taken: the limit covers only the waiting, not the
  // first try. The null callback is allowed here since there is nothing to announce.
  EXPECT_EQ(again.acquire(dir / "vek.ctl", 0, nullptr), RunLock::Result::Locked);
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

TEST(TransferNames, LongestDestinationNameStillCopies) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  // The 12 characters and 243 more make 255 bytes, the longest file name common Linux file systems
  // take. A working file named by adding something to the destination's name would be too long to
  // create.
  std::string name = "NODELIST.Z34" + std::string(243, 'x');  // 255 bytes
  write_file(dir / "src", "bytes");
  Transfer t;
  ASSERT_TRUE(t.open_source("src"));
  ASSERT_TRUE(t.create_dest(name));
  ASSERT_TRUE(t.finish());
  EXPECT_EQ(test::read_file(dir / name), "bytes");
}

TEST(ScratchDirs, MadeRemovedAndRenamedInto) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  ASSERT_TRUE(make_dir("scratch"));
  ASSERT_TRUE(make_dir("scratch"));  // already there
  write_file(dir / "scratch/a", "1");
  test::make_dir(dir / "scratch/sub");
  write_file(dir / "outside", "keep");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "scratch/sub/link").c_str()), 0);
  // The link lies one level down, so the removal has to tell links from directories and files at
  // depth too and delete the link itself, not its target.
  EXPECT_TRUE(remove_tree("scratch"));
  EXPECT_FALSE(test::exists(dir / "scratch"));
  EXPECT_EQ(test::read_file(dir / "outside"), "keep");  // links are not followed
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

// The line reader sees a file exactly as read_text and split_lines do,
// also where a CR LF straddles its reading blocks, whether it copies the
// lines out or hands them out in place.
TEST(TextReaderTest, AgreesWithWholeFileReading) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  // With the 65535 letters in front, the CR is byte 65536 and the LF the one after it, so a reader
  // working in 64 KiB blocks finds the two in different blocks.
  std::string block_edge(65535, 'x');
  const std::string cases[] = {
      "a\r\nb\r\n",
      "a\nb",
      "a\rb\r\n",
      "a\r\n\x1a"
      "junk",
      "",
      "\r\n\r\n",
      "last\r",
      block_edge + "\r\nnext",
      std::string(200000, 'y') + "\n",
      "\x1a",
      "x\r\x1a",
      "a\n\nb\n",
  };
  for (const std::string& bytes : cases) {
    test::write_file(dir / "t.txt", bytes);
    std::string text;
    ASSERT_TRUE(read_text("t.txt", text));
    TextReader reader;
    ASSERT_TRUE(reader.open("T.TXT"));
    std::vector<std::string> lines;
    std::string line;
    while (reader.getline(line)) lines.push_back(line);
    // The expected lines come from read_text and not from a list, so the two readers are held to
    // each other. The message shows only 20 bytes, as some cases are very long.
    EXPECT_EQ(lines, split_lines(text)) << bytes.substr(0, 20);

    TextReader in_place;
    ASSERT_TRUE(in_place.open("t.txt"));
    std::vector<std::string> viewed;
    // The view may point into the reader's own buffer, which the next call can overwrite, so the
    // loop copies each line before going on.
    std::string_view view;
    bool ended = false;
    // The list of lines alone cannot tell "b" at the end of a file from "b\n". Putting the LF back
    // only where ended was set must give the exact text: "a\nb" comes back without a last LF.
    std::string joined;  // the lines with a LF where each had a line end
    while (in_place.getline(view, &ended)) {
      viewed.emplace_back(view);
      joined += std::string(view) + (ended ? "\n" : "");
    }
    EXPECT_EQ(viewed, lines) << bytes.substr(0, 20);
    EXPECT_EQ(joined, text) << bytes.substr(0, 20);
  }
  TextReader missing;
  EXPECT_FALSE(missing.open("none.txt"));
}

TEST(TextReaderTest, TellsWhetherALineWasEnded) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  test::write_file(dir / "t.txt", "one\r\ntwo");
  TextReader reader;
  ASSERT_TRUE(reader.open("t.txt"));
  std::string line;
  bool ended = false;
  ASSERT_TRUE(reader.getline(line, &ended));
  EXPECT_TRUE(ended);
  // The last line has no line end. It is still returned as a line, with ended false, and only the
  // call after it reports the end of the file.
  ASSERT_TRUE(reader.getline(line, &ended));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(ended);
  EXPECT_FALSE(reader.getline(line, &ended));
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

TEST(TextReaderTest, LongLinesComeInPiecesOfTheLimit) {
  test::TempDir dir;
  test::TestEnv env;
  env.dir = dir.path();
  test::write_file(dir / "t.txt",
                   std::string(7, 'a') + "\r\nbbb\r\n" + std::string(3, 'c') + "\r\n");
  TextReader reader;
  ASSERT_TRUE(reader.open("t.txt"));
  std::vector<std::pair<std::string, bool>> pieces;
  std::string piece;
  bool ended = false;
  while (reader.getline(piece, &ended, 3)) pieces.emplace_back(piece, ended);
  // A CR LF right at the limit still ends its line.
  EXPECT_EQ(pieces,
            (std::vector<std::pair<std::string, bool>>{
                {"aaa", false}, {"aaa", false}, {"a", true}, {"bbb", true}, {"ccc", true}}));
}

}  // namespace
}  // namespace vek::dos

namespace vek::dos {
namespace {

// A long path reaches the program relative to its directory when that is
// shorter; a short one stays absolute.
TEST(CommandNames, LongPathsGoRelative) {
  test::TempDir dir;
  // The 60-letter directory makes the absolute path much longer than "../NODELIST.Z23", which has
  // 15 characters.
  std::string deep = dir.path() + "/" + std::string(60, 'd');
  test::make_dir(deep);
  test::make_dir(deep + "/files");
  test::make_dir(deep + "/files/.vek-pack.$$$");
  test::make_dir(deep + "/nl");
  write_file(deep + "/files/NODELIST.Z23", "");
  write_file(dir / "short.z23", "");
  test::TestEnv env;
  // Relative names are worked out from the directory the program will run in, here one below
  // "files", so a single step up reaches the archive. short.z23 would need three steps up and
  // stays absolute.
  env.dir = deep + "/files/.vek-pack.$$$";
  ShellCommand cmd{"arc aw", {deep + "/files/NODELIST.Z23", dir / "short.z23"}, "", Streams::Both};
  EXPECT_EQ(cmd.line(), "arc aw '../NODELIST.Z23' '" + dir.path() + "/short.z23'");
  // From a sibling directory the path has to go up and down again, which gives
  // "../files/NODELIST.Z23".
  env.dir = deep + "/nl";
  ShellCommand other{"arc xwo", {deep + "/files/NODELIST.Z23"}, "", Streams::Both};
  EXPECT_EQ(other.line(), "arc xwo '../files/NODELIST.Z23'");
}

}  // namespace
}  // namespace vek::dos
