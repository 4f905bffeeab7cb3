// vek --check end to end: each mistake a sysop makes gives its line in the
// compilers' form; a clean control file passes; nothing is ever written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// What the step a mistake fails needs to have work.
enum class Work { None, DiffInActive, ListToPack, ZipToUnpack, InboundFile, ScriptBesideCtl };

void give_work(const Node& node, Work work) {
  switch (work) {
    case Work::None:
      break;
    case Work::DiffInActive:
      write_file(node.nl() + "NODEDIFF.124", sample_text(";A diff", 2));
      break;
    case Work::ListToPack:
      write_file(node.dl() + "FILES.BBS", "");
      break;
    case Work::ZipToUnpack: {
      TempDir scratch;
      pack(node.dl() + "NODELIST.Z24", "NODELIST.124", sample_text(";A newer list", 2),
           scratch.path());
      break;
    }
    case Work::InboundFile:
      write_file(node.in() + "NODELIST.Z24", "not yet looked at");
      break;
    case Work::ScriptBesideCtl:
      // A diff applier beside vek.ctl, named relative to the start directory.
      write_file(node.root() + "/apply.sh", "#!/bin/sh\nexit 0\n");
      chmod((node.root() + "/apply.sh").c_str(), 0755);
      write_file(node.nl() + "NODEDIFF.124", sample_text(";A diff", 2));
      break;
  }
}

// The node's base control lines, with a first list in the active directory,
// so that a clean control file has no finding, and LOGMODE VERBOSE, so that
// the run's log holds its warnings too. Every file below the node is compared
// before and after each check.
struct LintNode {
  Node node;
  std::vector<std::string> before, after;
  LintNode() { write_file(node.nl() + "NODELIST.123", sample_text(";A list", 2)); }
  static std::string base(const Node& node) {
    return Node::base_config(node) + "LOGMODE VERBOSE\n";
  }
  RunResult check(const std::string& extra, Work work = Work::None) {
    node.write_ctl(base(node) + extra);
    give_work(node, work);
    before = tree();
    RunResult r = run_program({VEK_BINARY, "--check", node.ctl()}, node.root());
    after = tree();
    return r;
  }
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    walk(node.root(), "", names);
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(n + "=" + read_file(node.root() + "/" + n));
    return out;
  }
  // The finding for the `appended`-th line after the base config.
  std::string at_line(int appended, const std::string& text) const {
    int base_lines = 0;
    for (char ch : base(node)) base_lines += ch == '\n';
    return node.ctl() + "(" + std::to_string(base_lines + appended) + "): " + text;
  }
};

struct LintCase {
  const char* label;
  std::string extra;  // appended lines; @ROOT@ stands for the node
  // The findings, one a line, each after "vek.ctl(N): "; of the first
  // appended line, or of the N-th after "@N ".
  std::string found;
  int exit_code;  // --check's
  Work work;      // what the run finds to do
  int run_exit;   // the run's
  // A log line of the run that fails the step, beyond the findings
  // themselves (which every run logs at its start): a part of it, "" for none.
  std::string run_failure;
  bool log_written = true;  // the mistake leaves the log without entries
};

void PrintTo(const LintCase& c, std::ostream* os) {
  *os << c.label;
}

// Replaces every @ROOT@ by the node's directory, which is known only at run time while the table
// is built beforehand. Each search starts again from the front, so the directory's own name must
// not contain @ROOT@ or the loop would not end.
std::string expand(std::string s, const Node& node) {
  for (std::string::size_type at; (at = s.find("@ROOT@")) != std::string::npos;)
    s.replace(at, 6, node.root());
  return s;
}

// The fixture holds nothing; each row makes its own LintNode, so no row sees files left by
// another.
class Lint : public testing::TestWithParam<LintCase> {};

// One mistake, three looks: --check's finding, the run's exit code and the
// run's log, side by side; an error never ends in a run that exits 0.
TEST_P(Lint, CheckAndRunAgree) {
  const LintCase& c = GetParam();
  LintNode n;
  RunResult r = n.check(expand(c.extra, n.node), c.work);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  std::string expected, found = expand(c.found, n.node);
  std::vector<std::string> finding_lines;
  for (std::string::size_type from = 0, end; from < found.size(); from = end + 1) {
    end = found.find('\n', from);
    if (end == std::string::npos) end = found.size();
    // "@N " in front: the finding of the N-th appended line.
    std::string one = found.substr(from, end - from);
    int appended = 1;
    if (one.size() > 3 && one[0] == '@' && one[2] == ' ') {
      appended = one[1] - '0';
      one = one.substr(3);
    }
    finding_lines.push_back(n.at_line(appended, one));
    expected += finding_lines.back() + "\n";
  }
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(n.after, n.before) << "--check changed the node";

  RunResult run = n.node.run();
  EXPECT_EQ(run.exit_code, c.run_exit) << run.out << run.err;
  // An error fails its step whenever that step has work.
  if (c.exit_code != 0 && c.work != Work::None) {
    EXPECT_NE(run.exit_code, 0) << "--check's error, the run's success";
  }
  std::vector<std::string> log = n.node.log_messages();
  std::vector<std::string> shown = echo_lines(run.out);
  // A name without a first list is told where an archive of it waits.
  if (c.label == std::string("list_not_unpacked")) finding_lines.clear();
  auto has = [](const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  for (const std::string& f : finding_lines) {
    if (c.log_written) {
      EXPECT_TRUE(has(log, f)) << f << " not in the log";
    }
  }
  if (!c.run_failure.empty()) {
    EXPECT_TRUE(has(c.log_written ? log : shown, expand(c.run_failure, n.node)))
        << c.run_failure << "\n"
        << read_file(n.node.logpath()) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lint,
    testing::Values(
        LintCase{"unknown_keyword", "TOSSFILE\n",
                 "warning: unknown keyword TOSSFILE (did you mean TOSSFILES?): the line is ignored",
                 0, Work::None, 0, ""},
        LintCase{"misspelt_keyword", "APLYDIFF\n",
                 "warning: unknown keyword APLYDIFF (did you mean APPLYDIFF?): the line is ignored",
                 0, Work::None, 0, ""},
        LintCase{"tab_after_keyword", "LOGMODE\tDEBUG\n",
                 "warning: LOGMODE is followed by a tab, not a blank: the line is not read", 0,
                 Work::None, 0, ""},
        LintCase{"cleanup_word", "CLEANUP FOO\n",
                 "warning: CLEANUP FOO is none of ALL, DIFFS, LISTS, NONE: the active directory is "
                 "not cleaned",
                 0, Work::None, 0, ""},
        LintCase{"logmode_word", "LOGMODE LOUD\n",
                 "warning: LOGMODE LOUD is none of DEBUG, VERBOSE, TERSE, NONE: every entry is "
                 "logged",
                 0, Work::None, 0, ""},
        LintCase{"number_word", "MAXLISTS four\n",
                 "warning: MAXLISTS four is not a number: it is read as 0 (0 keeps every archive)",
                 0, Work::None, 0, ""},
        LintCase{"order_case", "FILELIST_ORDER sort\nUPDATE_FILELIST\n",
                 "FILELIST_ORDER sort is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS "
                 "entry is written",
                 1, Work::ListToPack, 2,
                 "Cannot write the FILES.BBS entry of NODELIST.Z23: @ROOT@/vek.ctl("},
        LintCase{"order_case_unused", "FILELIST_ORDER sort\n",
                 "warning: FILELIST_ORDER sort is none of TOP, SORT, BOTTOM (upper case): no "
                 "FILES.BBS entry is written once UPDATE_FILELIST is on",
                 0, Work::None, 0, ""},
        LintCase{"order_word", "FILELIST_ORDER NAME\nUPDATE_FILELIST\n",
                 "FILELIST_ORDER NAME is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS "
                 "entry is written",
                 1, Work::ListToPack, 2, "Cannot write the FILES.BBS entry of NODELIST.Z23"},
        LintCase{"arcpref_letter", "ARCPREF X\n",
                 "ARCPREF X is none of Z, A, L: new lists are never packed", 1, Work::None, 2,
                 "Cannot pack @ROOT@/nl/NODELIST.123: @ROOT@/vek.ctl("},
        LintCase{"arcpref_lower_case", "ARCPREF z\nUPDATE_FILELIST\n", "", 0, Work::ListToPack, 0,
                 "Archiving @ROOT@/files/NODELIST.Z23"},
        LintCase{"logstyle_word", "LOGSTYLE BINKD\n",
                 "LOGSTYLE BINKD is none of DBRIDGE, BINK, FRONTDOOR: the log gets no entries", 1,
                 Work::None, 2, "Failures in this run: 1", false},
        LintCase{"program_not_found", "UNZIP unzipp -o\n", "UNZIP: unzipp is not found on the PATH",
                 1, Work::ZipToUnpack, 2,
                 "Unpacking @ROOT@/files/NODELIST.Z24: the unpacker failed, exit status 127"},
        LintCase{"diff_program_not_found", "APPLYDIFF\nAPPLYCOMMAND no-such-applier @ROOT@/nl\n",
                 "@2 APPLYCOMMAND: no-such-applier is not found on the PATH", 1, Work::DiffInActive,
                 2, "Diff command not run: @ROOT@/vek.ctl("},
        LintCase{"diff_program_unused", "APPLYCOMMAND no-such-applier @ROOT@/nl\n",
                 "warning: APPLYCOMMAND: no-such-applier is not found on the PATH (APPLYDIFF is "
                 "off: no run starts it)",
                 0, Work::DiffInActive, 0, ""},
        LintCase{"apply_without_command", "APPLYDIFF\n",
                 "APPLYDIFF is on but there is no APPLYCOMMAND: diffs are unpacked and never "
                 "applied",
                 1, Work::DiffInActive, 2, "Diff command not run: @ROOT@/vek.ctl("},
        LintCase{"apply_misspelt_command", "APPLYDIFF\nAPLYCOMMAND apply-nodediff @ROOT@/nl\n",
                 "APPLYDIFF is on but there is no APPLYCOMMAND: diffs are unpacked and never "
                 "applied\n"
                 "@2 warning: unknown keyword APLYCOMMAND (did you mean APPLYCOMMAND?): the line "
                 "is ignored",
                 1, Work::DiffInActive, 2, "Diff command not run"},
        LintCase{"inbound_missing", "TOSSFILES\nINBOUNDDIR @ROOT@/nowhere/\n",
                 "@2 INBOUNDDIR @ROOT@/nowhere/ does not exist", 1, Work::None, 2,
                 "Cannot toss: @ROOT@/vek.ctl("},
        LintCase{"missing_directory", "MAGICDIR @ROOT@/nowhere/\n",
                 "MAGICDIR @ROOT@/nowhere/ does not exist", 1, Work::None, 2, ""},
        LintCase{"file_as_directory", "MAGICDIR @ROOT@/vek.ctl\n",
                 "MAGICDIR @ROOT@/vek.ctl is not a directory", 1, Work::None, 2, ""},
        LintCase{"trailing_blank_in_directory", "MAGICDIR @ROOT@/magic/ \n",
                 "warning: MAGICDIR \"@ROOT@/magic/ \" ends in a blank, which is part of the name\n"
                 "MAGICDIR \"@ROOT@/magic/ \" does not exist",
                 1, Work::None, 2, ""},
        LintCase{"files_bbs_missing", "UPDATE_FILELIST\n",
                 "UPDATE_FILELIST is on but @ROOT@/files/FILES.BBS does not exist", 1, Work::None,
                 2, ""},
        LintCase{"log_not_writable", "LOGFILE @ROOT@/nowhere/vek.log\n",
                 "LOGFILE @ROOT@/nowhere/vek.log cannot be written by this user", 1, Work::None, 2,
                 "", false},
        LintCase{"list_not_unpacked",
                 "LISTNAME OTHERLST\nDIFFNAME OTHERDIF\nLISTDESC o ~D\nDIFFDESC d ~D\n",
                 "OTHERLST is not unpacked until a first OTHERLST.ddd is in NODELISTDIR", 1,
                 Work::None, 0, ""},
        // What a shell line starts is looked up as the shell would start it.
        LintCase{"home_in_first_word", "APPLYDIFF\nAPPLYCOMMAND ~/no-such-applier\n",
                 "@2 APPLYCOMMAND: @ROOT@/no-such-applier is not found", 1, Work::DiffInActive, 2,
                 "Diff command not run: @ROOT@/vek.ctl("},
        LintCase{"shell_keyword_line", "APPLYDIFF\nAPPLYCOMMAND if true; then :; fi\n", "", 0,
                 Work::DiffInActive, 0, "1 diffs found. Executing if true; then :; fi"},
        LintCase{"shell_group_line", "APPLYDIFF\nAPPLYCOMMAND { true; }\n", "", 0,
                 Work::DiffInActive, 0, ""},
        LintCase{"shell_subshell_line", "APPLYDIFF\nAPPLYCOMMAND ( true )\n", "", 0,
                 Work::DiffInActive, 0, ""},
        LintCase{"shell_negation_line", "APPLYDIFF\nAPPLYCOMMAND ! false\n", "", 0,
                 Work::DiffInActive, 0, ""},
        LintCase{"shell_variable_program", "APPLYDIFF\nAPPLYCOMMAND $HOME/no-such-applier x\n",
                 "@2 APPLYCOMMAND: @ROOT@/no-such-applier is not found", 1, Work::DiffInActive, 2,
                 "Diff command not run: @ROOT@/vek.ctl("},
        // A relative name is found from where the command runs, which
        // depends on the run's course: nothing unpacked leaves the start
        // directory, an unpack NODELISTDIR.
        LintCase{"relative_program", "APPLYDIFF\nAPPLYCOMMAND ./apply.sh\n",
                 "@2 warning: APPLYCOMMAND: ./apply.sh is a relative name, found from the start "
                 "directory but not from NODELISTDIR (after an unpack), where the run may start "
                 "it: give its full path",
                 0, Work::ScriptBesideCtl, 0, "1 diffs found. Executing ./apply.sh"},
        LintCase{"relative_program_nowhere", "APPLYDIFF\nAPPLYCOMMAND ./no-such-applier\n",
                 "@2 APPLYCOMMAND: ./no-such-applier is not found from NODELISTDIR (after an "
                 "unpack) or the start directory",
                 1, Work::DiffInActive, 2, "Diff command not run: @ROOT@/vek.ctl("},
        LintCase{"substitution_unchecked", "APPLYDIFF\nAPPLYCOMMAND $(echo true)\n",
                 "@2 warning: APPLYCOMMAND $(echo true): its program cannot be checked without "
                 "running it",
                 0, Work::DiffInActive, 0, ""}),
    [](const testing::TestParamInfo<LintCase>& info) { return std::string(info.param.label); });

TEST(LintRun, CleanControlFilePassesAndRefusalsAreErrors) {
  LintNode n;
  RunResult r = n.check("");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(n.after, n.before);
  // What a run refuses is an error of the check too.
  r = n.check("LISTNAME " + std::string(35, 'N') + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, n.at_line(1, "LISTNAME value is longer than 34 characters") + "\n");
  EXPECT_FALSE(exists(n.node.logpath()));
  // Two roles in one directory: the run's own refusal.
  r = n.check("MAGICDIR " + n.node.nl() + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, n.at_line(1, "NODELISTDIR and MAGICDIR name one directory: " + n.node.root() +
                                    "/nl\n"));
  // No control file: named with the reason.
  r = run_program({VEK_BINARY, "--check", n.node.root() + "/absent.ctl"}, n.node.root());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, n.node.root() + "/absent.ctl: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

// The node and all in it given to nobody, and the words that run a program
// as nobody.
void give_to_nobody(const Node& node) {
  std::vector<std::string> names;
  walk(node.root(), "", names);
  ASSERT_EQ(chown(node.root().c_str(), 65534, 65534), 0);
  for (const std::string& name : names)
    ASSERT_EQ(lchown((node.root() + "/" + name).c_str(), 65534, 65534), 0) << name;
}
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

// FILES.BBS made by root (`touch` in the first-time setup) and a run as the
// node's own user: the rewrite cannot keep root's group, so --check says so
// with the command that fixes it, and the run's failure gives the reason.
TEST(LintOwners, AFileTheRunCannotRewriteIsNamedWithItsFix) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  LintNode n;
  n.node.write_ctl(LintNode::base(n.node) + "UPDATE_FILELIST\n");
  ASSERT_NO_FATAL_FAILURE(give_to_nobody(n.node));
  const std::string bbs = n.node.dl() + "FILES.BBS";
  write_file(bbs, "");  // root's, in root's group
  std::vector<std::string> check = as_nobody;
  for (const std::string& a : {std::string(VEK_BINARY), std::string("--check"), n.node.ctl()})
    check.push_back(a);
  RunResult r = run_program(check, n.node.root());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("): FILES.BBS is owned by root:root, whose group a run as nobody cannot "
                       "keep when it rewrites it (chown nobody:nogroup " +
                       bbs + ")"),
            std::string::npos)
      << r.err;

  std::vector<std::string> run = as_nobody;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", Node::kRunDate[0], Node::kRunDate[1],
                Node::kRunDate[2]);
  for (const std::string& a : {std::string(VEK_AT_BINARY), std::string(date), n.node.ctl()})
    run.push_back(a);
  r = run_program(run, n.node.root());
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Cannot write " + bbs + ": it is owned by root:root"), std::string::npos)
      << r.out;
}

// A magic directory this user may write but not search (mode 0666): --check
// calls it an error, and the run that has a copy to make fails on it.
TEST(LintOwners, AMagicDirectoryWithoutSearchPermissionIsAnErrorTheRunMeets) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  LintNode n;
  n.node.write_ctl(LintNode::base(n.node) + "MAGICDIR " + n.node.magic() + "\n");
  const std::string src = n.node.root() + "/src";
  make_dir(src);
  write_file(src + "/NODELIST.123", sample_text(";A list", 2));
  ASSERT_TRUE(make_archive(n.node.dl() + "NODELIST.Z23", {src + "/NODELIST.123"}));
  ASSERT_NO_FATAL_FAILURE(give_to_nobody(n.node));
  ASSERT_EQ(chmod(n.node.magic().c_str(), 0666), 0);
  std::vector<std::string> check = as_nobody;
  for (const std::string& a : {std::string(VEK_BINARY), std::string("--check"), n.node.ctl()})
    check.push_back(a);
  RunResult r = run_program(check, n.node.root());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string finding = r.err.substr(0, r.err.find('\n'));
  EXPECT_NE(finding.find("): MAGICDIR " + n.node.magic() +
                         " cannot be written and searched by this user (nobody)"),
            std::string::npos)
      << r.err;

  // The run fails the copy it owes, naming the same finding.
  std::vector<std::string> run = as_nobody;
  const std::vector<std::string> at = n.node.run_date_argv();
  run.insert(run.end(), at.begin(), at.end());
  r = run_program(run, n.node.root());
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("Cannot create " + n.node.magic() + "NODELIST.Z23: " + finding),
            std::string::npos)
      << r.err;
  EXPECT_NE(read_file(n.node.logpath()).find(finding), std::string::npos);
}

}  // namespace
}  // namespace vek::test
