// vek --check end to end: each mistake a sysop makes gives its line in the
// compilers' form; a clean control file passes; nothing is ever written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/node.h"

namespace vek::test {
namespace {

// The node's base control lines, with a first list in the active directory,
// so that a clean control file has no finding. Every file below the node is
// compared before and after each check.
struct LintNode {
  // A fresh node directory for each LintNode; the snapshots below are overwritten by each check().
  Node node;
  std::vector<std::string> before, after;
  LintNode() { write_file(node.nl() + "NODELIST.123", sample_text(";A list", 2)); }
  // The control file is written before the first snapshot, so that the test's own write does not
  // count as a change made by the program. `extra` goes straight after the base config, which
  // therefore has to end in a newline for at_line() to be right.
  RunResult check(const std::string& extra) {
    node.write_ctl(Node::base_config(node) + extra);
    before = tree();
    RunResult r = run_program({VEK_BINARY, "--check", node.ctl()}, node.root());
    after = tree();
    return r;
  }
  // One "path=contents" string for each name walk() gives, so comparing two snapshots shows a file
  // added, removed or altered. A file rewritten with the same bytes does not show.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    walk(node.root(), "", names);
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(n + "=" + read_file(node.root() + "/" + n));
    return out;
  }
  // The finding for the `appended`-th line after the base config.
  std::string at_line(int appended, const std::string& text) const {
    int base = 0;
    for (char ch : Node::base_config(node)) base += ch == '\n';
    return node.ctl() + "(" + std::to_string(base + appended) + "): " + text + "\n";
  }
};

// One row is one control file with a mistake. Rows whose finding starts with "warning: " expect
// exit code 0, the others expect 1, so a warning alone must not fail the check.
struct LintCase {
  const char* label;
  std::string extra;  // appended lines; @ROOT@ stands for the node
  std::string
      found;  // the findings of the first appended line, one a line, each after "vek.ctl(N): "
  int exit_code;
};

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

// Compares the whole of stderr, not a part of it, so a second finding that the row does not list
// fails the test as well.
TEST_P(Lint, OneMistakeOneLine) {
  const LintCase& c = GetParam();
  LintNode n;
  RunResult r = n.check(expand(c.extra, n.node));
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  std::string expected, found = expand(c.found, n.node);
  // Cuts `found` at its newlines and gives each piece the number of the first appended line. For
  // "A\nB" the pieces start at 0 and 2; the last has no newline, so `end` becomes the size 3 and
  // `from` 4, which ends the loop. An empty `found` expects an empty stderr.
  for (std::string::size_type from = 0, end; from < found.size(); from = end + 1) {
    end = found.find('\n', from);
    if (end == std::string::npos) end = found.size();
    expected += n.at_line(1, found.substr(from, end - from));
  }
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(n.after, n.before) << "--check changed the node";
}

// The label becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. The line at fault has to come first in `extra`, as in
// list_not_unpacked, where three more lines complete the group but the finding belongs to the
// LISTNAME line.
INSTANTIATE_TEST_SUITE_P(
    Table, Lint,
    testing::Values(
        LintCase{"unknown_keyword", "TOSSFILE\n",
                 "warning: unknown keyword TOSSFILE (did you mean TOSSFILES?): the line is ignored",
                 0},
        LintCase{"misspelt_keyword", "APLYDIFF\n",
                 "warning: unknown keyword APLYDIFF (did you mean APPLYDIFF?): the line is ignored",
                 0},
        LintCase{"tab_after_keyword", "LOGMODE\tDEBUG\n",
                 "warning: LOGMODE is followed by a tab, not a blank: the line is not read", 0},
        LintCase{"cleanup_word", "CLEANUP FOO\n",
                 "warning: CLEANUP FOO is none of ALL, DIFFS, LISTS, NONE: the active directory is "
                 "not cleaned",
                 0},
        LintCase{"logmode_word", "LOGMODE LOUD\n",
                 "warning: LOGMODE LOUD is none of DEBUG, VERBOSE, TERSE, NONE: every entry is "
                 "logged",
                 0},
        LintCase{"number_word", "MAXLISTS four\n",
                 "warning: MAXLISTS four is not a number: it is read as 0 (0 keeps every archive)",
                 0},
        LintCase{
            "order_case", "FILELIST_ORDER sort\n",
            "FILELIST_ORDER sort is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS entry "
            "is written",
            1},
        LintCase{
            "order_word", "FILELIST_ORDER NAME\n",
            "FILELIST_ORDER NAME is none of TOP, SORT, BOTTOM (upper case): no FILES.BBS entry "
            "is written",
            1},
        LintCase{"arcpref_letter", "ARCPREF X\n",
                 "ARCPREF X is none of Z, A, L: new lists are never packed", 1},
        LintCase{"logstyle_word", "LOGSTYLE BINKD\n",
                 "LOGSTYLE BINKD is none of DBRIDGE, BINK, FRONTDOOR: the log gets no entries", 1},
        LintCase{"program_not_found", "UNZIP unzipp -o\n", "UNZIP: unzipp is not found on the PATH",
                 1},
        LintCase{"diff_program_not_found", "APPLYCOMMAND no-such-applier @ROOT@/nl\n",
                 "APPLYCOMMAND: no-such-applier is not found on the PATH", 1},
        LintCase{"apply_without_command", "APPLYDIFF\n",
                 "APPLYDIFF is on but there is no APPLYCOMMAND: diffs are unpacked and never "
                 "applied",
                 1},
        LintCase{"missing_directory", "MAGICDIR @ROOT@/nowhere/\n",
                 "MAGICDIR @ROOT@/nowhere/ does not exist", 1},
        LintCase{"file_as_directory", "MAGICDIR @ROOT@/vek.ctl\n",
                 "MAGICDIR @ROOT@/vek.ctl is not a directory", 1},
        LintCase{"trailing_blank_in_directory", "MAGICDIR @ROOT@/magic/ \n",
                 "MAGICDIR \"@ROOT@/magic/ \" ends in a blank, which is part of the name\n"
                 "MAGICDIR \"@ROOT@/magic/ \" does not exist",
                 1},
        LintCase{"files_bbs_missing", "UPDATE_FILELIST\n",
                 "UPDATE_FILELIST is on but @ROOT@/files/FILES.BBS does not exist", 1},
        LintCase{"log_not_writable", "LOGFILE @ROOT@/nowhere/vek.log\n",
                 "LOGFILE @ROOT@/nowhere/vek.log cannot be written by this user", 1},
        LintCase{"list_not_unpacked",
                 "LISTNAME OTHERLST\nDIFFNAME OTHERDIF\nLISTDESC o ~D\nDIFFDESC d ~D\n",
                 "OTHERLST is not unpacked until a first OTHERLST.ddd is in NODELISTDIR", 1}),
    [](const testing::TestParamInfo<LintCase>& info) { return std::string(info.param.label); });

// The table above has one mistake in each row; this covers the clean file and the refusals that a
// real run would make, whose messages do not all carry a line number.
TEST(LintRun, CleanControlFilePassesAndRefusalsAreErrors) {
  LintNode n;
  RunResult r = n.check("");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(n.after, n.before);
  // What a run refuses is an error of the check too.
  r = n.check("LISTNAME " + std::string(35, 'N') + "\n");
  // 35 characters are one more than a list name may have.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, n.at_line(1, "LISTNAME value is longer than 34 characters"));
  // The check leaves no log behind, even for a control file it refuses.
  EXPECT_FALSE(exists(n.node.logpath()));
  // Two roles in one directory: the run's own refusal.
  r = n.check("MAGICDIR " + n.node.nl() + "\n");
  EXPECT_EQ(r.exit_code, 1);
  // The message concerns two settings, so it has no file and line before it and at_line() is not
  // used.
  EXPECT_EQ(r.err, "NODELISTDIR and MAGICDIR name one directory: " + n.node.nl() + "\n");
  // No control file: named with the reason.
  r = run_program({VEK_BINARY, "--check", n.node.root() + "/absent.ctl"}, n.node.root());
  // The program is started directly because check() would first write a control file and then pass
  // that one.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, n.node.root() + "/absent.ctl: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace vek::test
