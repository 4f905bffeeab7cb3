#include <gtest/gtest.h>

#include "purg/purg.h"

namespace {

struct Case {
  const char* name;
  int valid;
};

TEST(ValidListfile, DayNumberInTheExtension) {
  const Case cases[] = {
      {"NODELIST.123", 1},
      {"NODELIST.Z23", 1},
      {"nodelist.a07", 1},
      {"NODELIST.007", 1},
      {"NODELIST.L99", 1},
      // days 100, 200 and 300 keep only "00" in their archive names
      {"NODELIST.100", 1},
      {"NODELIST.Z00", 1},
      {"NODELIST.A00", 1},
      {"NODELIST.300", 1},
      // a zero read from anything else is no day number
      {"NODELIST.Z0", 0},
      {"NODELIST.ZX0", 0},
      {"NODELIST.TXT", 0},
      {"NODELIST.BAK", 0},
      {"README.ARC", 0},
      {"NODELIST.Z", 0},
      {"NODELIST.1", 0},
      {"NODELIST.", 0},
      {"NODELIST", 0},
      {"", 0},
      // the number is read from the extension's second character on, atoi-style
      {"NODELIST.Z2X", 1},
      {"NODELIST.ZX2", 0},
      {"NODELIST.Z5", 1},
      // a DOS extension holds three characters: the fourth is not read
      {"NODELIST.Z230", 1},
      {"NODELIST.X00Q", 1},
      // the directory part never supplies the extension
      {"D:\\FILES.NL\\NODELIST", 0},
      {"/srv/files.123/NODELIST", 0},
      {"/srv/fido/files/NODELIST.Z23", 1},
      {"D:\\FILES\\NODEDIFF.A30", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vek::valid_listfile(c.name), c.valid) << "name: \"" << c.name << "\"";
}

}  // namespace
