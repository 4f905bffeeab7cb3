// Line differences between two texts as a unified diff (three lines of
// context, as diff -u prints it), for showing what a rewrite would change.
#pragma once

#include <string>
#include <vector>

namespace vek {

// The unified diff turning `before` into `after`, headed "--- old_name" and
// "+++ new_name"; "" when the lines are equal.
std::string unified_diff(const std::vector<std::string>& before,
                         const std::vector<std::string>& after, const std::string& old_name,
                         const std::string& new_name);

}  // namespace vek
