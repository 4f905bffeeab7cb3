/*
 * Splits paths and edits strings by plain index scans that hold no shared state. The in-place
 * edits build on one search: striinc finds the position, and stridelete and strisrep change the
 * string there, leaving it untouched when nothing matches.
 */
#include "misc/text.h"

namespace vek {

namespace {

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

void fsplit(const std::string& src, std::string& dir, std::string& name, std::string& ext) {
  std::string::size_type sep = std::string::npos, dot = std::string::npos;
  for (std::string::size_type i = 0; i < src.size(); ++i) {
    if (is_sep(src[i])) sep = i;
    if (src[i] == '.') dot = i;
  }
  std::string::size_type start = sep == std::string::npos ? 0 : sep + 1;
  // A dot before the last separator belongs to a directory: C:\NL.OLD\NODELIST has its dot at 5
  // and separator at 9, so ext stays empty.
  bool has_ext = dot != std::string::npos && (sep == std::string::npos || dot > sep);
  dir = src.substr(0, start);
  name = src.substr(start, has_ext ? dot - start : std::string::npos);
  ext = has_ext ? src.substr(dot + 1) : std::string();
}

std::string base_name(const std::string& path) {
  std::string dir, name, ext;
  fsplit(path, dir, name, ext);
  return name;
}

std::string::size_type striinc(const std::string& a, const std::string& s) {
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    // Keeps s[i + k] in bounds; later starts leave even less room.
    if (a.size() > s.size() - i) return std::string::npos;
    std::string::size_type k = 0;
    while (k < a.size() && dos::ascii_upper(a[k]) == dos::ascii_upper(s[i + k])) ++k;
    if (k == a.size()) return i;
  }
  return std::string::npos;
}

bool stridelete(const std::string& a, std::string& s) {
  std::string::size_type pos = striinc(a, s);
  if (pos == std::string::npos) return false;
  s.erase(pos, a.size());
  return true;
}

// A position past the end, npos included, appends.
void strinsert(const std::string& a, std::string& s, std::string::size_type p) {
  s.insert(p < s.size() ? p : s.size(), a);
}

bool strisrep(std::string& s, const std::string& a, const std::string& b) {
  std::string::size_type pos = striinc(a, s);
  if (pos == std::string::npos) return false;
  // The match is gone before `b` goes in at the same position, so a `b` containing `a` is not
  // searched again.
  stridelete(a, s);
  strinsert(b, s, pos);
  return true;
}

int text_to_int(const std::string& s) {
  std::string::size_type i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned value = 0;  // only the low 16 bits matter
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = (value * 10 + (s[i++] - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  // Folds the upper half to negatives: 40000 gives -25536, while 65536 was already masked to 0.
  return value >= 0x8000 ? static_cast<int>(value) - 0x10000 : static_cast<int>(value);
}

}  // namespace vek
