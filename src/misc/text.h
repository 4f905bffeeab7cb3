// String and file-name helpers: path splitting, case-insensitive search and
// in-place edits, and the C library's decimal reading with 16-bit results.
// None of them fails: "not found" is npos (or false).
#pragma once

#include <string>

#include "dos/ascii.h"

namespace vek {

// dir (with its trailing separator), name and ext (after the last dot of the
// last component, without the dot).
void fsplit(const std::string& src, std::string& dir, std::string& name, std::string& ext);
// The name part of `path`: no directory, no extension (NODELIST for
// C:\NL\NODELIST.123).
std::string base_name(const std::string& path);
// Position of the first case-insensitive occurrence of `a` in `s`, or npos.
std::string::size_type striinc(const std::string& a, const std::string& s);
// Removes the first occurrence of `a` from `s`; false when absent.
bool stridelete(const std::string& a, std::string& s);
// Inserts `a` into `s` before position `p`.
void strinsert(const std::string& a, std::string& s, std::string::size_type p);
// Replaces the first occurrence of `a` in `s` by `b`; false when absent.
bool strisrep(std::string& s, const std::string& a, const std::string& b);
// Case-insensitive equality and upper case, ASCII letters only.
inline bool iequals(std::string_view a, std::string_view b) {
  return dos::ascii_iequals(a, b);
}
inline std::string upper(const std::string& s) {
  return dos::ascii_upper(s);
}
// atoi's reading (leading white space, one sign, digits), low 16 bits signed.
int text_to_int(const std::string& s);

}  // namespace vek
