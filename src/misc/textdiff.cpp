#include "misc/textdiff.h"

#include <algorithm>

namespace vek {

namespace {

enum class Op { Same, Del, Add };
struct Edit {
  Op op;
  int a, b;  // line indexes in before/after (the one that applies)
};

// Beyond this many differing lines the diff shows the whole texts replaced:
// the search's memory grows with its square.
constexpr int kMaxDifferences = 4000;

// Myers' shortest edit script between a and b.
std::vector<Edit> edit_script(const std::vector<std::string>& a,
                              const std::vector<std::string>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = std::min(n + m, kMaxDifferences);
  std::vector<int> v(2 * static_cast<std::size_t>(max) + 3, 0);
  const int off = max + 1;
  std::vector<std::vector<int>> trace;  // v over -d..d after step d
  int found = -1;
  for (int d = 0; d <= max && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[k - 1 + off] < v[k + 1 + off])) ? v[k + 1 + off]
                                                                       : v[k - 1 + off] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[k + off] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.emplace_back(v.begin() + (off - d), v.begin() + (off + d + 1));
  }
  std::vector<Edit> edits;
  if (found < 0) {  // too different: everything goes, everything comes
    for (int i = 0; i < n; ++i) edits.push_back({Op::Del, i, 0});
    for (int j = 0; j < m; ++j) edits.push_back({Op::Add, 0, j});
    return edits;
  }
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[static_cast<std::size_t>(d - 1)];
    auto at = [&](int k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
    int k = x - y;
    bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    int pk = down ? k + 1 : k - 1;
    int px = at(pk), py = px - pk;
    int sx = down ? px : px + 1, sy = down ? py + 1 : py;
    while (x > sx && y > sy) edits.push_back({Op::Same, --x, --y});
    if (down)
      edits.push_back({Op::Add, px, py});
    else
      edits.push_back({Op::Del, px, py});
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) edits.push_back({Op::Same, --x, --y});
  std::reverse(edits.begin(), edits.end());
  return edits;
}

std::string range(int start, int count) {
  // diff -u: a range of one line is its number; an empty range names the
  // line before it.
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(const std::vector<std::string>& before,
                         const std::vector<std::string>& after, const std::string& old_name,
                         const std::string& new_name) {
  constexpr int kContext = 3;
  std::vector<Edit> edits = edit_script(before, after);
  const int total = static_cast<int>(edits.size());
  std::string out;
  int i = 0;
  while (i < total) {
    while (i < total && edits[static_cast<std::size_t>(i)].op == Op::Same) ++i;
    if (i == total) break;
    int start = std::max(0, i - kContext);
    // The hunk runs on while the next change is within two contexts.
    int end = i, same_run = 0;
    for (int j = i; j < total; ++j) {
      if (edits[static_cast<std::size_t>(j)].op == Op::Same) {
        if (++same_run > 2 * kContext) break;
      } else {
        same_run = 0;
        end = j;
      }
    }
    int stop = std::min(total, end + 1 + kContext);
    int a0 = -1, b0 = -1, a_count = 0, b_count = 0;
    // Line numbers where the hunk starts in each text.
    int a_line = 0, b_line = 0;
    for (int j = 0; j < start; ++j) {
      Op op = edits[static_cast<std::size_t>(j)].op;
      if (op != Op::Add) ++a_line;
      if (op != Op::Del) ++b_line;
    }
    a0 = a_line;
    b0 = b_line;
    std::string body;
    for (int j = start; j < stop; ++j) {
      const Edit& e = edits[static_cast<std::size_t>(j)];
      if (e.op == Op::Same) {
        body += " " + before[static_cast<std::size_t>(e.a)] + "\n";
        ++a_count;
        ++b_count;
      } else if (e.op == Op::Del) {
        body += "-" + before[static_cast<std::size_t>(e.a)] + "\n";
        ++a_count;
      } else {
        body += "+" + after[static_cast<std::size_t>(e.b)] + "\n";
        ++b_count;
      }
    }
    if (out.empty()) out = "--- " + old_name + "\n+++ " + new_name + "\n";
    out += "@@ -" + range(a0, a_count) + " +" + range(b0, b_count) + " @@\n" + body;
    i = stop;
  }
  return out;
}

}  // namespace vek
