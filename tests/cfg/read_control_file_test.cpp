/*
 * Writes small control files to a temporary directory, has vek::read_control_file() read them, and
 * compares its answer, its messages and the stored settings. An accepted file gives -1, a refused
 * one 0 with the reason on stderr, and one that cannot be opened throws vek::Fatal. Reader carries
 * out one such round: reset, write, read, keep the messages. The settings land in globals (cinf
 * and the four name and description lists), so a test must look at them before the next read
 * replaces them. Tables cover the keywords and their limits; single tests cover line ends, order
 * and refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "cfg/config.h"
#include "dos/console.h"
#include "dos/fatal.h"
#include "dos/path.h"
#include "support/node.h"

namespace {

using vek::cinf;
using vek::ControlInfo;

// A name group so that the check accepts the file.
const std::string group =
    "LISTNAME NODELIST\nDIFFNAME NODEDIFF\nLISTDESC List ~D\nDIFFDESC Diff ~D\n";

// Holds the temporary directory and the messages of the latest read. The settings themselves are
// not kept here but in the vek globals, so two Readers do not give two independent configurations.
struct Reader {
  vek::test::TempDir dir;
  std::string err;

  // Writes `text` (bytes as given) as the control file and reads it.
  int read(const std::string& text) {
    // Name and description lines add entries to lists, so without the reset the group of an
    // earlier read would still be there and the sizes and indexes the tests expect would be wrong.
    vek::reset_config();
    vek::ctlname = dir / "test.ctl";
    vek::test::write_file(vek::ctlname, text);
    // GoogleTest allows one stderr capture at a time, so each one has to be ended, as two lines
    // below, before the next read begins.
    testing::internal::CaptureStderr();
    int result = vek::read_control_file();
    err = testing::internal::GetCapturedStderr();
    return result;
  }
};

// The file holds nothing but the required group, so every other field shows its default. The log's
// default is a full path in the start directory.
TEST(ReadControlFile, Defaults) {
  Reader r;
  ASSERT_EQ(r.read(vek::test::crlf(group)), -1) << r.err;
  EXPECT_EQ(r.err, "");
  const ControlInfo& c = *cinf;
  EXPECT_EQ(c.ctest, 1);
  EXPECT_EQ(c.convert, 0);
  // -1 stands for no limit, the same value that an explicit MAXLISTS 0 gives.
  EXPECT_EQ(c.maxdiffs, -1);
  EXPECT_EQ(c.maxlists, -1);
  EXPECT_EQ(c.toss, 0);
  EXPECT_EQ(c.updatelist, 0);
  EXPECT_EQ(c.applydiff, 0);
  EXPECT_EQ(c.listorder, "SORT");
  EXPECT_EQ(c.dlpath, "");
  EXPECT_EQ(c.nlpath, "");
  EXPECT_EQ(c.inpath, "");
  EXPECT_EQ(c.logfile, vek::dos::start_dir() + "/VEK.LOG");
  EXPECT_EQ(c.logmode, "TERSE");
  EXPECT_EQ(c.logstyle, "DBRIDGE");
  for (const std::string* f :
       {&c.zip,   &c.zip2,   &c.unzip, &c.unzip2, &c.zipv,      &c.zipv2,   &c.arc,   &c.arc2,
        &c.unarc, &c.unarc2, &c.arcv,  &c.arcv2,  &c.lzh,       &c.lzh2,    &c.unlzh, &c.unlzh2,
        &c.lzhv,  &c.lzhv2,  &c.apply, &c.apply2, &c.magiclist, &c.magicdir})
    EXPECT_EQ(*f, "");
  EXPECT_EQ(c.arcpref, "Z");
  EXPECT_EQ(c.cleanup, "NONE");
}

// A pointer to member names the field a keyword should fill, so one loop can check them all
// through cinf->*field.
struct TextCase {
  const char* line;
  std::string ControlInfo::*field;
  const char* value;
};

// Each keyword lands in its own field, the value exactly as written.
const TextCase text_cases[] = {
    {"INBOUNDDIR /srv/in/", &ControlInfo::inpath, "/srv/in/"},
    {"NODELISTDIR /srv/nl/", &ControlInfo::nlpath, "/srv/nl/"},
    {"DOWNLOADDIR /srv/files/", &ControlInfo::dlpath, "/srv/files/"},
    {"LOGFILE /var/log/Vek.Log", &ControlInfo::logfile, "/var/log/Vek.Log"},
    {"LOGMODE verbose", &ControlInfo::logmode, "verbose"},
    {"LOGSTYLE Bink", &ControlInfo::logstyle, "Bink"},
    {"APPLYCOMMAND apply-nodediff -n NODELIST  ", &ControlInfo::apply,
     "apply-nodediff -n NODELIST  "},
    {"APPLYCOMMAND2 second", &ControlInfo::apply2, "second"},
    {"FILELIST_ORDER top", &ControlInfo::listorder, "top"},
    {"ZIP zip -j", &ControlInfo::zip, "zip -j"},
    {"ZIP2 z2", &ControlInfo::zip2, "z2"},
    {"UNZIP unzip -o -j", &ControlInfo::unzip, "unzip -o -j"},
    {"UNZIP2 uz2", &ControlInfo::unzip2, "uz2"},
    {"ZIPVIEW unzip -Z1", &ControlInfo::zipv, "unzip -Z1"},
    {"ZIPVIEW2 zv2", &ControlInfo::zipv2, "zv2"},
    {"ARC arc aw", &ControlInfo::arc, "arc aw"},
    {"ARC2 a2", &ControlInfo::arc2, "a2"},
    {"UNARC arc xwo", &ControlInfo::unarc, "arc xwo"},
    {"UNARC2 ua2", &ControlInfo::unarc2, "ua2"},
    {"ARCVIEW arc ln", &ControlInfo::arcv, "arc ln"},
    {"ARCVIEW2 av2", &ControlInfo::arcv2, "av2"},
    {"LZH vek-lzh-pack", &ControlInfo::lzh, "vek-lzh-pack"},
    {"LZH2 l2", &ControlInfo::lzh2, "l2"},
    {"UNLZH lhasa xfi", &ControlInfo::unlzh, "lhasa xfi"},
    {"UNLZH2 ul2", &ControlInfo::unlzh2, "ul2"},
    {"LZHVIEW lhasa l", &ControlInfo::lzhv, "lhasa l"},
    {"LZHVIEW2 lv2", &ControlInfo::lzhv2, "lv2"},
    {"arcpref L", &ControlInfo::arcpref, "L"},
    {"CLEANUP diffs", &ControlInfo::cleanup, "diffs"},
    {"MAGICLIST /srv/magic.lst", &ControlInfo::magiclist, "/srv/magic.lst"},
    {"MAGICDIR /srv/magic/", &ControlInfo::magicdir, "/srv/magic/"},
};

// Each row is read into a reset configuration, so a value cannot be left over from the row before.
// The keyword comes after the group, without which the reader would refuse the file.
TEST(ReadControlFile, TextKeywordTable) {
  for (const TextCase& c : text_cases) {
    Reader r;
    ASSERT_EQ(r.read(group + c.line + "\n"), -1) << c.line << ": " << r.err;
    EXPECT_EQ(cinf->*c.field, c.value) << c.line;
  }
}

// `lines` may hold several lines and brings its own newlines, which lets a row repeat a keyword:
// MAXDIFFS 4 and then 9 gives 9.
struct IntCase {
  const char* lines;
  int ControlInfo::*field;
  int value;
};

// A switch is turned on by its keyword alone and the text after it is not looked at, so "APPLYDIFF
// off" still gives 1. SKIPTEST works the other way and clears ctest, which is 1 by default.
// UPDATE_FILELISTS passes as UPDATE_FILELIST because a keyword is cut to 15 characters; SKIPTESTS
// is shorter, is compared whole and matches nothing.
const IntCase int_cases[] = {
    {"CONVERT\n", &ControlInfo::convert, 1},
    {"convert\n", &ControlInfo::convert, 1},
    {"CONVERT NO\n", &ControlInfo::convert, 1},
    {"SKIPTEST\n", &ControlInfo::ctest, 0},
    {"TOSSFILES\n", &ControlInfo::toss, 1},
    {"UPDATE_FILELIST\n", &ControlInfo::updatelist, 1},
    {"UPDATE_FILELISTS\n", &ControlInfo::updatelist, 1},
    {"APPLYDIFF off\n", &ControlInfo::applydiff, 1},
    // Numbers: C decimal reading, 0 and no digits mean no limit.
    {"MAXLISTS 0\n", &ControlInfo::maxlists, -1},
    {"MAXLISTS 5X\n", &ControlInfo::maxlists, 5},
    {"MAXLISTS ABC\n", &ControlInfo::maxlists, -1},
    {"MAXLISTS -3\n", &ControlInfo::maxlists, -3},
    {"MAXLISTS +12\n", &ControlInfo::maxlists, 12},
    {"MAXLISTS  \t 7\n", &ControlInfo::maxlists, 7},
    {"MAXLISTS\n", &ControlInfo::maxlists, -1},
    {"MAXDIFFS 32767\n", &ControlInfo::maxdiffs, 32767},
    {"MAXDIFFS -32768\n", &ControlInfo::maxdiffs, -32768},
    // Beyond 16 bits a number is held at the end of the range, never wrapped.
    {"MAXLISTS 65537\n", &ControlInfo::maxlists, 32767},
    {"MAXLISTS 99999999999999999999\n", &ControlInfo::maxlists, 32767},
    {"MAXLISTS -65535\n", &ControlInfo::maxlists, -32768},
    {"MAXDIFFS 4\nMAXDIFFS 9\n", &ControlInfo::maxdiffs, 9},
    // Lines that are no keyword lines leave the defaults.
    {" CONVERT\n", &ControlInfo::convert, 0},
    {";CONVERT\n", &ControlInfo::convert, 0},
    {"CONVERT=1\n", &ControlInfo::convert, 0},
    {"CONVERT\tyes\n", &ControlInfo::convert, 0},
    {"SKIPTESTS\n", &ControlInfo::ctest, 1},
};

// The settings are compared as stored, after any change the reader makes: 65537 is expected as
// 32767, and 0 as -1.
TEST(ReadControlFile, SwitchAndNumberTable) {
  for (const IntCase& c : int_cases) {
    Reader r;
    ASSERT_EQ(r.read(group + c.lines), -1) << c.lines << r.err;
    EXPECT_EQ(cinf->*c.field, c.value) << c.lines;
  }
}

// The odd lines name settings whose defaults are known, so a line wrongly taken would show as
// BINK, FRONTDOOR or /x.log. They must also pass without a refusal, the unknown keyword included.
TEST(ReadControlFile, LaterLineWinsAndOddLinesAreIgnored) {
  Reader r;
  ASSERT_EQ(r.read(group + "LOGMODE VERBOSE\r\n"
                           "LOGMODE DEBUG\r\n"
                           "LOGFILE=/x.log\r\n"
                           " LOGSTYLE BINK\r\n"
                           "; LOGSTYLE FRONTDOOR\r\n"
                           "\r\n"
                           "NOSUCHWORD value\r\n"),
            -1)
      << r.err;
  EXPECT_EQ(cinf->logmode, "DEBUG");
  EXPECT_EQ(cinf->logstyle, "DBRIDGE");
  EXPECT_EQ(cinf->logfile, vek::dos::start_dir() + "/VEK.LOG");
}

TEST(ReadControlFile, LongLineIsReadWhole) {
  // Cut after 78 characters this line would run a truncated command and
  // add a LISTNAME entry from its tail.
  std::string command = "apply " + std::string(59, 'x') + "LISTNAME EXTRA and more";
  // The keyword and its blank take 13 characters, "apply " 6 and the x's 59, together 78, so
  // LISTNAME starts exactly where a cut at 78 would fall. The two assertions below keep that true
  // if the text is edited. The command itself has 88 characters, below its limit of 119.
  std::string line = "APPLYCOMMAND " + command;
  ASSERT_GT(line.size(), 78u);
  ASSERT_EQ(line.substr(78, 8), "LISTNAME");
  Reader r;
  ASSERT_EQ(r.read(group + line + "\r\n"), -1) << r.err;
  EXPECT_EQ(cinf->apply, command);
  // A second entry here would mean that the tail was read as a line of its own.
  ASSERT_EQ(vek::listnames.size(), 1u);
  EXPECT_EQ(vek::listnames[0].listname, "NODELIST");
}

// Both reads end at the last byte of a value, with no newline after it. The first loses only a
// setting if that line is dropped, the second a required description.
TEST(ReadControlFile, LastLineWithoutLineEndIsApplied) {
  Reader r;
  ASSERT_EQ(r.read(vek::test::crlf(group) + "LOGMODE DEBUG"), -1) << r.err;
  EXPECT_EQ(cinf->logmode, "DEBUG");

  // The last name line counts too: without it the check would refuse.
  ASSERT_EQ(r.read("LISTNAME A\nDIFFNAME B\nLISTDESC C\nDIFFDESC D"), -1) << r.err;
  ASSERT_EQ(vek::diffdesc.size(), 1u);
  EXPECT_EQ(vek::diffdesc[0].desc, "D");
}

// The four keywords are mixed on purpose: an entry's place in its list depends on the earlier
// lines of the same keyword, not on what stands between them. DIFFDESC dd1 comes before any
// DIFFNAME and is still the first of its list.
TEST(ReadControlFile, ChainsKeepEachKeywordsOrder) {
  Reader r;
  ASSERT_EQ(r.read("LISTNAME LA\n"
                   "DIFFDESC dd1\n"
                   "DIFFNAME DA\n"
                   "LISTNAME LB\n"
                   "LISTDESC ld1\n"
                   "DIFFNAME DB\n"
                   "LISTDESC ld2\n"
                   "LISTNAME LZ\n"
                   "DIFFDESC dd2\n"
                   "LISTDESC ld3\n"
                   "DIFFNAME DZ\n"
                   "DIFFDESC dd3\n"),
            -1)
      << r.err;
  std::vector<std::string> ln, dn, ld, dd;
  for (const auto& e : vek::listnames) ln.push_back(e.listname);
  for (const auto& e : vek::diffnames) dn.push_back(e.diffname);
  for (const auto& e : vek::listdesc) ld.push_back(e.desc);
  for (const auto& e : vek::diffdesc) dd.push_back(e.desc);
  EXPECT_EQ(ln, (std::vector<std::string>{"LA", "LB", "LZ"}));
  EXPECT_EQ(dn, (std::vector<std::string>{"DA", "DB", "DZ"}));
  EXPECT_EQ(ld, (std::vector<std::string>{"ld1", "ld2", "ld3"}));
  EXPECT_EQ(dd, (std::vector<std::string>{"dd1", "dd2", "dd3"}));
}

// `limit` is the longest value that is still accepted; one character more is refused.
struct LimitCase {
  const char* keyword;
  std::size_t limit;
  char fill;  // first character of the value; directories and files start with '/'
};

// Both limit tests walk this table, so a row added here is tested at its limit and one past it. A
// new keyword that adds to a name or description list also needs a pairing line in the first of
// them.
const LimitCase limit_cases[] = {
    {"FILELIST_ORDER", 9, 'S'},  {"CLEANUP", 19, 'A'},    {"LOGMODE", 29, 'D'},
    {"LOGSTYLE", 29, 'B'},       {"LISTNAME", 34, 'N'},   {"DIFFNAME", 34, 'N'},
    {"ARCPREF", 39, 'Z'},        {"ZIP", 39, 'z'},        {"UNZIP2", 39, 'u'},
    {"LZHVIEW2", 39, 'l'},       {"INBOUNDDIR", 78, '/'}, {"NODELISTDIR", 78, '/'},
    {"DOWNLOADDIR", 78, '/'},    {"MAGICDIR", 198, '/'},  {"LOGFILE", 79, '/'},
    {"LISTDESC", 79, 'D'},       {"DIFFDESC", 79, 'D'},   {"APPLYCOMMAND", 119, 'a'},
    {"APPLYCOMMAND2", 119, 'a'}, {"MAGICLIST", 199, '/'},
};

TEST(ReadControlFile, ValueAtItsLimitIsHeldWhole) {
  for (const LimitCase& c : limit_cases) {
    // The fill character and limit - 1 x's make exactly `limit` characters: for LISTNAME, one N
    // and 33 x's are 34.
    std::string value = c.fill + std::string(c.limit - 1, 'x');
    Reader r;
    std::string text = std::string(c.keyword) + " " + value + "\n" + group;
    // A name or description at its limit adds a second group member: pair it.
    std::string kw = c.keyword;
    // The reader wants as many of each of the four group keywords, so the extra one needs the
    // other three beside it. Where both names are added they are X and Y, since a name used twice
    // is refused.
    if (kw == "LISTNAME") text += "DIFFNAME X\nLISTDESC X\nDIFFDESC X\n";
    if (kw == "DIFFNAME") text += "LISTNAME X\nLISTDESC X\nDIFFDESC X\n";
    if (kw == "LISTDESC") text += "LISTNAME X\nDIFFNAME Y\nDIFFDESC X\n";
    if (kw == "DIFFDESC") text += "LISTNAME X\nDIFFNAME Y\nLISTDESC X\n";
    EXPECT_EQ(r.read(text), -1) << c.keyword << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.keyword;
  }
  Reader r;
  ASSERT_EQ(r.read(group + "LISTNAME " + std::string(34, 'L') + "\n" +
                   "DIFFNAME D\nLISTDESC d\nDIFFDESC d\n"),
            -1);
  // Index 1 is the second LISTNAME line, after the group's NODELIST. The table loop checks only
  // that the value is accepted; this shows that it is also stored uncut.
  EXPECT_EQ(vek::listnames[1].listname, std::string(34, 'L'));
}

TEST(ReadControlFile, ValueOverItsLimitRefusesWithLineNumber) {
  for (const LimitCase& c : limit_cases) {
    // One character too many: the fill character and `limit` x's.
    std::string value = c.fill + std::string(c.limit, 'x');
    Reader r;
    // Three lines of the group before it, the comment counts as a line too.
    std::string text = "LISTNAME NODELIST\nDIFFNAME NODEDIFF\n; comment\n" +
                       std::string(c.keyword) + " " + value + "\nLISTDESC L ~D\nDIFFDESC D ~D\n";
    EXPECT_EQ(r.read(text), 0) << c.keyword;
    EXPECT_EQ(r.err, vek::ctlname + "(4): " + c.keyword + " value is longer than " +
                         std::to_string(c.limit) + " characters\n");
  }
}

TEST(ReadControlFile, NulByteInAValueRefusesWithLineNumber) {
  Reader r;
  // The NUL is added as a std::string of length 1, because a literal with the NUL inside it would
  // end there when turned into a string.
  std::string text = "LISTNAME NODELIST\nDIFFNAME NODE" + std::string(1, '\0') +
                     "DIFF\nLISTDESC L ~D\nDIFFDESC D ~D\n";
  EXPECT_EQ(r.read(text), 0);
  EXPECT_EQ(r.err, vek::ctlname + "(2): DIFFNAME value holds a NUL byte\n");
}

// Reader is not used because its read() creates the file. EXPECT_THROW catches the exception, so
// the capture is still ended below. The fields checked last hold the reset values, "" and 0, where
// a file that opens gives the VEK.LOG path and 1: defaults are stored only after the open
// succeeds.
TEST(ReadControlFile, UnopenableFileStopsWithThreeLines) {
  vek::test::TempDir dir;
  vek::reset_config();
  vek::ctlname = dir / "missing.ctl";
  testing::internal::CaptureStderr();
  EXPECT_THROW(vek::read_control_file(), vek::Fatal);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "! ERROR! Can't open control file " + vek::ctlname +
                     ": No such file or directory.\n" + vek::dos::console_text("\xFE") +
                     " The control file must be either in the current\n"
                     "  directory or specified on the command line.\n");
  // No default has been stored.
  EXPECT_EQ(cinf->logfile, "");
  EXPECT_EQ(cinf->ctest, 0);
}

// All four missing parts are reported in one go, not just the first. The defaults are in place
// although the file is refused, so a caller has to go by the return value and not by filled
// fields.
TEST(ReadControlFile, OnlyCommentsIsRefusedByTheCheck) {
  Reader r;
  EXPECT_EQ(r.read("; nothing here\r\n;\r\n"), 0);
  EXPECT_EQ(r.err,
            "No List Names Provided!\nNo List Diffnames Provided!\n"
            "No List Descriptions Provided!\nNo Diff Descriptions Provided!\n");
  EXPECT_EQ(cinf->arcpref, "Z");
}

}  // namespace

namespace {

// A list or diff name is a file's base name: wildcards, blanks and a name
// used twice are refused with the keyword and the line; a name with a path
// or an extension is read as before.
TEST(ReadControlFile, NamesThatAreNotNamesAreRefused) {
  // Completes the group, so that the names are the only reason for a refusal. The row with two
  // names of each kind carries a second copy of its own.
  const std::string descs = "LISTDESC l\nDIFFDESC d\n";
  struct Case {
    std::string names;
    std::string err;  // after "<ctl>("
  } cases[] = {
      {"LISTNAME NODELIST\nDIFFNAME NODELIST\n",
       "2): DIFFNAME NODELIST is named already on line 1 (LISTNAME)\n"},
      {"LISTNAME *\nDIFFNAME NODEDIFF\n", "1): LISTNAME * holds a wildcard\n"},
      {"LISTNAME NODELIST\nDIFFNAME NODE?IFF\n", "2): DIFFNAME NODE?IFF holds a wildcard\n"},
      {"LISTNAME NODE LIST\nDIFFNAME NODEDIFF\n", "1): LISTNAME NODE LIST holds a blank\n"},
      {"LISTNAME NODELIST\nDIFFNAME NODEDIFF\t\n", "2): DIFFNAME NODEDIFF\t holds a blank\n"},
      {"LISTNAME\nDIFFNAME NODEDIFF\n", "1): LISTNAME  holds no name\n"},
      {"LISTNAME NODELIST\nDIFFNAME NODEDIFF\nLISTNAME nodelist\nDIFFNAME OTHER\n" + descs,
       "3): LISTNAME nodelist is named already on line 1 (LISTNAME)\n"},
      {"DIFFNAME NODEDIFF\nLISTNAME NODEDIFF\n",
       "2): LISTNAME NODEDIFF is named already on line 1 (DIFFNAME)\n"},
  };
  for (const Case& c : cases) {
    Reader r;
    EXPECT_EQ(r.read(c.names + descs), 0) << c.names;
    EXPECT_EQ(r.err, vek::ctlname + "(" + c.err) << c.names;
  }
  // The last of these shows that whole names are compared: NODE is only the beginning of NODELIST
  // and does not clash with it.
  for (const char* names :
       {"LISTNAME NODELIST.TXT\nDIFFNAME NODEDIFF\n", "LISTNAME sub/NODELIST\nDIFFNAME NODEDIFF\n",
        "LISTNAME NODE\nDIFFNAME NODELIST\n"}) {
    Reader r;
    EXPECT_EQ(r.read(names + descs), -1) << names << r.err;
    EXPECT_EQ(r.err, "") << names;
  }
}

// Notepad saves a byte-order mark before the first keyword.
TEST(ReadControlFile, ByteOrderMarkIsPassedOver) {
  Reader r;
  ASSERT_EQ(r.read("\xEF\xBB\xBFINBOUNDDIR /in\r\n" + vek::test::crlf(group)), -1) << r.err;
  // The directory is written without a closing slash and stored with one.
  EXPECT_EQ(cinf->inpath, "/in/");
  EXPECT_TRUE(vek::ctl_bom);
  // The second read has no mark and shows that ctl_bom is set anew for each file, not left over
  // from the last.
  ASSERT_EQ(r.read("INBOUNDDIR /in\r\n" + vek::test::crlf(group)), -1) << r.err;
  EXPECT_FALSE(vek::ctl_bom);
}

}  // namespace
