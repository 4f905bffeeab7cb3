// The string and file-name helpers.
#include "misc/text.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// Pins the edge cases of the string helpers with tables and direct calls. The editing helpers
// change the caller's string in place, so the tests check the string as well as the returned flag.
TEST(Fsplit, Table) {
  struct Case {
    const char *src, *dir, *name, *ext;
  } cases[] = {
      {"D:\\FILES\\NODELIST.Z23", "D:\\FILES\\", "NODELIST", "Z23"},
      {"/srv/files/NODELIST.Z23", "/srv/files/", "NODELIST", "Z23"},
      {"NODELIST.123", "", "NODELIST", "123"},
      {"NODELIST", "", "NODELIST", ""},
      {"NODELIST.", "", "NODELIST", ""},
      {"NODE.LIST.123", "", "NODE.LIST", "123"},
      {"D:\\FILES.NL\\NODELIST", "D:\\FILES.NL\\", "NODELIST", ""},
      {"/srv/files.nl/NODELIST", "/srv/files.nl/", "NODELIST", ""},
      {"\\NODELIST.123", "\\", "NODELIST", "123"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // The extension is looked for only behind the last separator: in "D:\FILES.NL\NODELIST" the
    // dot belongs to the directory. Of several dots the last one counts, and the dot itself is in
    // neither part.
    std::string dir, name, ext;
    fsplit(c.src, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << c.src;
    EXPECT_EQ(name, c.name) << c.src;
    EXPECT_EQ(ext, c.ext) << c.src;
  }
}

TEST(Striinc, FindsFirstOccurrenceIgnoringCase) {
  EXPECT_EQ(striinc("ab", "xxAByyab"), 2u);
  EXPECT_EQ(striinc("abc", "ab"), std::string::npos);
  EXPECT_EQ(striinc("", "x"), 0u);
  // An empty pattern is found at 0 in "x" but not in an empty text.
  EXPECT_EQ(striinc("", ""), std::string::npos);
  EXPECT_EQ(striinc("NODELIST.", "  nodelist.123"), 2u);
  EXPECT_EQ(striinc("[", "{"), std::string::npos);  // only letters fold
}

TEST(Edits, DeleteInsertReplace) {
  std::string s = "xxAByyab";
  EXPECT_TRUE(stridelete("ab", s));
  EXPECT_EQ(s, "xxyyab");
  EXPECT_FALSE(stridelete("zz", s));
  EXPECT_EQ(s, "xxyyab");

  std::string t = "abc";
  strinsert("12", t, 0);
  EXPECT_EQ(t, "12abc");
  t = "abc";
  strinsert("12", t, 3);
  EXPECT_EQ(t, "abc12");

  std::string d = "xx~dyy~D";
  // Replaces only the first match, ignoring case; the second ~D stays.
  EXPECT_TRUE(strisrep(d, "~D", "45"));
  EXPECT_EQ(d, "xx45yy~D");
  EXPECT_FALSE(strisrep(d, "~Q", "1"));
  EXPECT_EQ(d, "xx45yy~D");
}

// The value wraps as a signed 16-bit number: 65537 - 65536 gives 1, and 99999999999 leaves 59391,
// which reads as -6145. A sign must touch its digits, so "- 4" gives 0.
TEST(TextToInt, ReadsLikeAtoiWithSixteenBits) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"123", 123},     {"023", 23},
      {"5X", 5},        {"ABC", 0},
      {"  -3", -3},     {"\t+7", 7},
      {"", 0},          {"Z23", 0},
      {"32767", 32767}, {"32768", -32768},
      {"65537", 1},     {"- 4", 0},
      {" 12 3", 12},    {"99999999999", -6145},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
}

TEST(Iequals, AsciiLettersOnly) {
  EXPECT_TRUE(iequals("NodeList", "NODELIST"));
  EXPECT_FALSE(iequals("NODELIST", "NODELISTS"));
  EXPECT_EQ(upper("nodelist.z23"), "NODELIST.Z23");
}

}  // namespace
}  // namespace vek
