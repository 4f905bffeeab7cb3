// Text made by strangers through a whole run: archive member names with
// terminal escapes and line ends (an ARC archive made here; Debian's arc
// lists names raw), a diff line with a CR, a NUL and an escape. In every log
// style and mode, on a UTF-8 and a C console, the log and the console hold no
// control byte but tabs and VEK's own line ends, and every log line is one
// that VEK stamped.
#include <string>
#include <vector>

#include "hostile.h"

namespace vek::test::hostile {
namespace {

// Member names as the stranger chose them; all are valid Linux names.
const std::vector<std::string> kMembers = {"\x1b]2;OWNED\x07", "\x1b[3A\x1b[J", "\nVEK Finishe",
                                           "A\xC2\x9B"
                                           "2J",
                                           "tab\there"};

// The stamp a log line of `style` begins with: 'd' a digit, 'D' a digit or a
// blank, 'a' a letter, anything else itself.
std::string stamp_of(const std::string& style) {
  if (style == "DBRIDGE") return "dd/dd/dd dd:dd  ";
  if (style == "BINK") return "\xFE dd aaa dd:dd:dd VEK  ";
  return "\xFE Dd:dd:dd  ";
}

bool stamped(const std::string& line, const std::string& stamp) {
  if (line.size() < stamp.size()) return false;
  for (std::string::size_type i = 0; i < stamp.size(); ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool ok = stamp[i] == 'd'   ? digit
                    : stamp[i] == 'D' ? digit || c == ' '
                    : stamp[i] == 'a' ? letter
                                      : c == stamp[i];
    if (!ok) return false;
  }
  return true;
}

// Drops C2 xx pairs: on a console that is not UTF-8 those bytes are CP437
// letters and stay as they are.
std::string without_c2_pairs(std::string text) {
  for (std::string::size_type at; (at = text.find('\xC2')) != std::string::npos;) text.erase(at, 2);
  return text;
}

TEST(StrangersText, NoControlByteReachesTheLogOrTheConsole) {
  for (const char* style : {"DBRIDGE", "BINK", "FRONTDOOR"}) {
    for (const char* mode : {"DEBUG", "VERBOSE", "TERSE"}) {
      for (const std::string locale : {"C", "C.UTF-8"}) {
        const std::string where = std::string(style) + " " + mode + " " + locale;
        QuietNode q;
        q.write_ctl(std::string("LOGMODE ") + mode + "\nLOGSTYLE " + style +
                    "\nAPPLYDIFF\nAPPLYCOMMAND apply-nodediff " + q.node.nl() +
                    " NODELIST NODEDIFF\n");
        write_file(q.dl() + "FILES.BBS", q.files_bbs());

        // A new list among hostile members, in an archive made by arc itself.
        std::vector<std::string> files = {q.src() + "NODELIST.323"};
        write_file(files[0], sample_text(";A NODELIST for day 323", 3));
        for (const std::string& name : kMembers) {
          files.push_back(q.src() + name);
          write_file(files.back(), "stranger's bytes\n");
        }
        ASSERT_TRUE(make_archive(q.src() + "NODELIST.A23", files)) << where;
        q.receive("NODELIST.A23", read_file(q.src() + "NODELIST.A23"));
        // A diff with a bad line for the diff applier to quote.
        write_file(
            q.node.nl() + "NODEDIFF.330",
            ";A NODELIST for day 200\r\nZ\r<fake text>\x1b[2J\r\n" + std::string("C\0\x07\r\n", 5));

        RunResult r = q.node.run_on_with_env(2026, 12, 20, {{"LC_ALL", locale}});
        EXPECT_LT(r.exit_code, 128) << where;
        const std::string log = read_file(q.node.logpath());
        EXPECT_EQ(stray_control(log, LineEnds::CrLf), "") << where;
        const std::string stamp = stamp_of(style);
        for (const std::string& line : dos_lines(log))
          EXPECT_TRUE(stamped(line, stamp)) << where << ": unstamped line " << line;

        const std::string out = locale == "C" ? without_c2_pairs(r.out) : r.out;
        const std::string err = locale == "C" ? without_c2_pairs(r.err) : r.err;
        EXPECT_EQ(stray_control(out, LineEnds::Lf), "") << where;
        EXPECT_EQ(stray_control(err, LineEnds::Lf), "") << where;
        const std::string mark = locale == "C" ? "* " : "\u25A0 ";
        for (const std::string& line : dos_lines(r.out))
          EXPECT_EQ(line.rfind(mark, 0), 0u) << where << ": unmarked console line " << line;
        // The run took the list, whatever else the archive held.
        EXPECT_TRUE(exists(q.node.nl() + "NODELIST.323")) << where << "\n" << r.out;
        if (std::string(mode) == "DEBUG") {
          EXPECT_NE(log.find("\\x1B]2;OWNED\\x07"), std::string::npos) << where;
        }
      }
    }
  }
}

// Inbound names holding a UTF-8 C1 control are never tossed, like names
// holding any other control character.
TEST(StrangersText, InboundNamesWithC1ControlsStay) {
  QuietNode q;
  q.write_ctl();
  write_file(q.dl() + "FILES.BBS", q.files_bbs());
  const std::string name = "NODELIST.Z\xC2\x9B";
  q.receive(name, q.archive("NODELIST.323"));
  RunResult r = q.node.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(exists(q.in() + name));
  EXPECT_FALSE(exists(q.dl() + name));
  EXPECT_EQ(read_file(q.dl() + "FILES.BBS"), q.files_bbs());
}

// FILES.BBS and the magic list as other editors save them: CR alone as the
// line end (a classic Mac editor), a UTF-8 byte-order mark (Notepad). A toss,
// a purge and a magic rewrite keep every line that should stay; the files
// are written back as DOS text without the mark.
TEST(StrangersText, CrOnlyAndMarkedTextFilesKeepTheirLines) {
  struct Form {
    const char* label;
    std::string bom, end;
  } forms[] = {
      {"cr_only", "", "\r"},
      {"bom_crlf", "\xEF\xBB\xBF", "\r\n"},
      {"bom_cr_only", "\xEF\xBB\xBF", "\r"},
  };
  for (const Form& f : forms) {
    QuietNode q;
    q.write_ctl("MAXLISTS 1\n");
    auto as_form = [&](const std::vector<std::string>& ls) {
      std::string out = f.bom;
      for (const std::string& l : ls) out += l + f.end;
      return out;
    };
    write_file(q.dl() + "FILES.BBS",
               as_form({"-- Nodelists --", "GAMES.ZIP    Games of the board",
                        "NODELIST.Z00 Nodelist for day 200", "README.TXT   Read me first"}));
    write_file(q.magiclist(), as_form({"FILES /srv/bbs/FILES.BBS", "NODELIST /old/NODELIST.Z00",
                                       "GAMES /srv/bbs/GAMES.ZIP"}));
    q.receive("NODELIST.Z23", q.archive("NODELIST.123"));

    RunResult r = q.node.run();
    ASSERT_EQ(r.exit_code, 0) << f.label << "\n" << r.out << r.err;
    EXPECT_EQ(read_file(q.dl() + "FILES.BBS"),
              crlf("-- Nodelists --\nGAMES.ZIP    Games of the board\n"
                   "NODELIST.Z23 Nodelist for day 123\nREADME.TXT   Read me first\n"))
        << f.label;
    EXPECT_EQ(read_file(q.magiclist()), crlf("FILES /srv/bbs/FILES.BBS\nNODELIST " + q.dl() +
                                             "NODELIST.Z23\nGAMES /srv/bbs/GAMES.ZIP\n"))
        << f.label;
    EXPECT_EQ(list_dir(q.dl()), (std::vector<std::string>{"FILES.BBS", "NODELIST.Z23"})) << f.label;
  }
}

}  // namespace
}  // namespace vek::test::hostile
