/*
 * Feeds single control lines to vek::split_string() and compares the keyword and the value it
 * hands back. The keyword is put in upper case and ends at the first blank or after 15 characters;
 * the value keeps its case, tabs and trailing blanks and loses one line end.
 */
#include <gtest/gtest.h>

#include "cfg/config.h"

namespace {

struct SplitCase {
  const char* line;
  const char* keyword;
  const char* value;
};

// Without a blank in reach the value starts at the 15th character, which is also the keyword's
// last: the alphabet row gives A to O and then O to Z.
const SplitCase split_cases[] = {
    {"LISTNAME NODELIST", "LISTNAME", "NODELIST"},
    {"listname nodelist", "LISTNAME", "nodelist"},
    {"LISTDESC  two blanks before", "LISTDESC", "two blanks before"},
    {"LISTDESC Day ~D  ", "LISTDESC", "Day ~D  "},
    {"LISTDESC  \tafter a tab", "LISTDESC", "\tafter a tab"},
    {"APPLYCOMMAND nd \"a b\" c:\\x\n", "APPLYCOMMAND", "nd \"a b\" c:\\x"},
    {"ZIP zip -j ; not a comment", "ZIP", "zip -j ; not a comment"},
    {"CONVERT", "CONVERT", ""},
    {"CONVERT\n", "CONVERT", ""},
    {"CONVERT   ", "CONVERT", ""},
    {"LOGFILE=D:\\X.LOG", "LOGFILE=D:\\X.LO", "OG"},
    {"LOGFILE=/x.log", "LOGFILE=/X.LOG", ""},
    {"MAXLISTS\t5", "MAXLISTS\t5", ""},
    {"UPDATE_FILELIST", "UPDATE_FILELIST", "T"},
    {"UPDATE_FILELISTS yes", "UPDATE_FILELIST", "TS yes"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO", "OPQRSTUVWXYZ"},
    {"", "", ""},
    {"LOGMODE DEBUG\n\n", "LOGMODE", "DEBUG\n"},
};

TEST(SplitString, KeywordAndValueTable) {
  for (const SplitCase& c : split_cases) {
    // The old contents show that both strings are overwritten, even by an empty line.
    std::string kw = "stale", op = "stale";
    vek::split_string(c.line, kw, op);
    EXPECT_EQ(kw, c.keyword) << "line: " << c.line;
    EXPECT_EQ(op, c.value) << "line: " << c.line;
  }
}

}  // namespace
