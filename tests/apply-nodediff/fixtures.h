// Test lists of three weeks across the turn of the year (days 353 and 360 of
// 1997, day 002 of 1998) and the two diffs between them, written out by hand.
// Their CRCs come from a bit-by-bit CRC so that the table-driven one is
// checked against something it does not share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodediff.h"

namespace vek::nodediff::test {

// A text handed out at most `step` bytes per read, as a file may be read;
// reading fails once `fail_at` bytes are out.
class Trickle : public Input {
 public:
  Trickle(std::string_view text, std::size_t step, std::size_t fail_at = std::string_view::npos)
      : text_(text), step_(step), fail_at_(fail_at) {}
  long read(char* buf, std::size_t max) override {
    if (at_ >= fail_at_) return -1;
    std::size_t n = std::min({max, step_, text_.size() - at_, fail_at_ - at_});
    text_.copy(buf, n, at_);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view text_;
  std::size_t step_, fail_at_, at_ = 0;
};

inline std::uint16_t reference_crc(std::string_view bytes, std::uint16_t crc = 0) {
  for (unsigned char c : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (c << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

inline std::string five_digits(unsigned n) {
  std::string s = std::to_string(n);
  return std::string(5 - s.size(), '0') + s;
}

// Lines joined with CR LF, and the final Ctrl-Z when `eof`.
inline std::string dos_text(const std::vector<std::string>& lines, bool eof = true) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (eof) text += '\x1a';
  return text;
}

// Lines joined with LF alone, without Ctrl-Z.
inline std::string unix_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct TestList {
  std::vector<std::string> lines;  // the first line carries the CRC of the others
  std::string bytes() const { return dos_text(lines); }
  const std::string& header() const { return lines.front(); }
};

inline TestList make_list(const std::string& title, const std::vector<std::string>& body) {
  std::uint16_t crc = 0;
  for (const std::string& line : body) crc = reference_crc(line + "\r\n", crc);
  TestList list;
  list.lines.push_back(title + " : " + five_digits(crc));
  list.lines.insert(list.lines.end(), body.begin(), body.end());
  return list;
}

inline const TestList& list353() {
  static const TestList list =
      make_list(";A Test Nodelist for Friday, December 19, 1997 -- Day number 353",
                {";A", ";A The Test Net nodelist",
                 "Zone,1,North_America,Here,Zone_Coord,1-555-0100,9600,CM,XA",
                 "Host,100,Test_Net,Here,Host_Sysop,1-555-0101,9600,XA",
                 ",1,First_BBS,Here,Sysop_One,1-555-0111,9600,XA",
                 ",2,Second_BBS,Here,Sysop_Two,1-555-0112,9600,XA",
                 ",3,Third_BBS,Here,Sysop_Three,1-555-0113,9600,XA",
                 "Down,4,Fourth_BBS,Here,Sysop_Four,1-555-0114,2400",
                 ",5,Fifth_BBS,Here,Sysop_Five,1-555-0115,9600,XA", ";S", ";S End of list"});
  return list;
}

inline const TestList& list360() {
  static const TestList list =
      make_list(";A Test Nodelist for Friday, December 26, 1997 -- Day number 360",
                {";A", ";A The Test Net nodelist",
                 "Zone,1,North_America,Here,Zone_Coord,1-555-0100,9600,CM,XA",
                 "Host,100,Test_Net,Here,Host_Sysop,1-555-0101,9600,XA",
                 ",1,First_BBS,Here,Sysop_One,1-555-0111,9600,XA",
                 ",2,Second_BBS,There,Sysop_Two,1-555-0112,9600,XA",
                 ",3,Third_BBS,Here,Sysop_Three,1-555-0113,9600,XA",
                 ",5,Fifth_BBS,Here,Sysop_Five,1-555-0115,9600,XA",
                 ",6,Sixth_BBS,Here,Sysop_Six,1-555-0116,9600,XA", ";S", ";S End of list"});
  return list;
}

inline const TestList& list002() {
  static const TestList list =
      make_list(";A Test Nodelist for Friday, January 2, 1998 -- Day number 002",
                {";A", ";A The Test Net nodelist",
                 "Zone,1,North_America,Here,Zone_Coord,1-555-0100,9600,CM,XA",
                 "Host,100,Test_Net,Here,Host_Sysop,1-555-0101,9600,XA",
                 ",1,First_BBS,Here,Sysop_One,1-555-0111,9600,XA",
                 ",2,Second_BBS,There,Sysop_Two,1-555-0112,9600,XA",
                 "Hold,3,Third_BBS,Here,Sysop_Three,1-555-0113,9600,XA",
                 ",5,Fifth_BBS,Here,Sysop_Five,1-555-0115,9600,XA",
                 ",6,Sixth_BBS,Here,Sysop_Six,1-555-0116,9600,XA",
                 ",7,Seventh_BBS,Here,Sysop_Seven,1-555-0117,9600,XA", ";S", ";S End of list"});
  return list;
}

// NODEDIFF.360: list353 into list360. Line 4 is the new first line.
inline std::vector<std::string> diff360() {
  const TestList& next = list360();
  return {list353().header(), "D1", "A1", next.header(), "C5", "D1",          "A1",
          next.lines[6],      "C1", "D1", "C1",          "A1", next.lines[9], "C2"};
}

// NODEDIFF.002: list360 into list002.
inline std::vector<std::string> diff002() {
  const TestList& next = list002();
  return {list360().header(), "D1", "A1", next.header(),  "C6", "D1", "A1",
          next.lines[7],      "C2", "A1", next.lines[10], "C2"};
}

}  // namespace vek::nodediff::test
