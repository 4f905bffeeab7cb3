// ASCII letter case: DOS names, configuration words and FILES.BBS keys
// compare with only a..z folded to A..Z, whatever the locale says; every
// case-insensitive comparison in VEK goes through these.
#pragma once

#include <string>
#include <string_view>

namespace vek::dos {

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string s) {
  for (char& c : s) c = ascii_upper(c);
  return s;
}

inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::string_view::size_type i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace vek::dos
