// The unified diff a dry run shows for FILES.BBS and the magic list.
#include "misc/textdiff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vek {
namespace {

using Lines = std::vector<std::string>;

// Checks unified_diff in two ways. A table fixes the exact text for small inputs; random inputs
// are patched back with apply and their changed lines counted against the longest common
// subsequence. The second test thus accepts any of several equally short diffs.
struct DiffCase {
  const char* title;
  Lines before, after;
  const char* expected;
};

TEST(UnifiedDiff, Table) {
  const Lines ten = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  Lines ten_two = ten;
  ten_two[1] = "two";
  ten_two[8] = "nine";
  Lines ten_far = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"};
  Lines ten_far2 = ten_far;
  ten_far2[0] = "one";
  ten_far2[13] = "fourteen";
  const DiffCase cases[] = {
      {"equal", {"a", "b"}, {"a", "b"}, ""},
      {"both empty", {}, {}, ""},
      {"from nothing", {}, {"a", "b"}, "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"to nothing", {"a"}, {}, "--- old\n+++ new\n@@ -1 +0,0 @@\n-a\n"},
      {"entry added in order",
       {"A one", "C three"},
       {"A one", "B two", "C three"},
       "--- old\n+++ new\n@@ -1,2 +1,3 @@\n A one\n+B two\n C three\n"},
      {"line replaced",
       {"x", "old", "y"},
       {"x", "new", "y"},
       "--- old\n+++ new\n@@ -1,3 +1,3 @@\n x\n-old\n+new\n y\n"},
      {"two changes within six lines share a hunk", ten, ten_two,
       "--- old\n+++ new\n@@ -1,10 +1,10 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+nine\n"
       " 10\n"},
      {"changes farther apart make two hunks", ten_far, ten_far2,
       "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -11,4 +11,4 @@\n 11\n 12\n"
       " 13\n-14\n+fourteen\n"},
  };
  for (const DiffCase& c : cases)
    EXPECT_EQ(unified_diff(c.before, c.after, "old", "new"), c.expected) << c.title;
}

// Applies a unified diff to `before`, checking its context lines as it goes.
bool apply(const Lines& before, const std::string& diff, Lines& out) {
  out.clear();
  std::size_t pos = 0, at = 0;
  // Needs a newline at the end of each line; without one, find would give npos and nl + 1 would
  // start again at 0.
  auto next_line = [&](std::string& line) {
    if (pos >= diff.size()) return false;
    std::size_t nl = diff.find('\n', pos);
    line = diff.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  std::string line;
  // Equal texts give an empty diff: both calls return false, the loop is not entered, and the
  // closing loop copies `before` whole.
  next_line(line);
  next_line(line);  // the two headers
  while (next_line(line)) {
    if (line.rfind("@@ -", 0) == 0) {
      std::size_t start = std::stoul(line.substr(4));
      // The comma counts only if it stands before the space ending the old range. In "@@ -1 +0,0
      // @@" it belongs to the new range, so the count is 1.
      std::size_t count =
          line.find(',') < line.find(' ', 4) ? std::stoul(line.substr(line.find(',') + 1)) : 1;
      // Line numbers start at 1, so "-11,4" begins at index 10. With a count of 0 the number names
      // the line to insert after and is used as it stands.
      std::size_t first = count == 0 ? start : start - 1;
      while (at < first) out.push_back(before[at++]);
      continue;
    }
    std::string text = line.substr(1);
    if (line[0] == '+') {
      out.push_back(text);
    } else {
      // Context and removed lines must both match `before`; only context is passed on.
      if (at >= before.size() || before[at] != text) return false;
      if (line[0] == ' ') out.push_back(text);
      ++at;
    }
  }
  while (at < before.size()) out.push_back(before[at++]);
  return true;
}

TEST(UnifiedDiff, RandomTextsPatchBackWithTheFewestChanges) {
  // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    Lines a, b;
    int n = static_cast<int>(rng() % 25), m = static_cast<int>(rng() % 25);
    // Four letters for up to 24 lines force many repeats, where several alignments compete.
    for (int i = 0; i < n; ++i) a.push_back(std::string(1, static_cast<char>('a' + rng() % 4)));
    for (int i = 0; i < m; ++i) b.push_back(std::string(1, static_cast<char>('a' + rng() % 4)));
    std::string diff = unified_diff(a, b, "a", "b");
    Lines patched;
    ASSERT_TRUE(apply(a, diff, patched)) << diff;
    ASSERT_EQ(patched, b) << diff;
    // As many changed lines as the longest common subsequence leaves.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
      for (std::size_t j = b.size(); j-- > 0;)
        lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    int changed = 0;
    // Starts behind the two header lines, whose own signs would be counted. For an empty diff npos
    // + 1 wraps to 0 and the loop ends at once.
    for (std::size_t p = diff.find('\n', diff.find('\n') + 1) + 1; p < diff.size();
         p = diff.find('\n', p) + 1)
      if (diff[p] == '+' || diff[p] == '-') ++changed;
    // Each line outside the common subsequence is one removal or one addition: lengths 5 and 4
    // with 3 in common give 3 changed lines.
    EXPECT_EQ(changed, n + m - 2 * lcs[0][0]) << diff;
  }
}

}  // namespace
}  // namespace vek
