// Fuzzes the nodediff parser and applier. Input: a list, a NUL byte, a diff.
// Each part lies in a buffer of exactly its size, so a read past the input is
// an AddressSanitizer report. Lines must lie within their text; a diff that
// applies must give a canonical list (CR LF lines, final Ctrl-Z) whose CRC
// check passes with the same figures; a refusal must say why.
#include "nodediff.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fixtures.h"
#include "fuzz_support.h"

namespace {

using vek::fuzz::require;
namespace nd = vek::nodediff;

// A private copy of exactly `n` bytes: no terminator, no spare capacity.
std::unique_ptr<char[]> exact_copy(const char* src, std::size_t n) {
  std::unique_ptr<char[]> buf(new char[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(buf.get(), src, n);
  return buf;
}

void check_lines(std::string_view text) {
  nd::LineReader reader(text);
  std::string_view line;
  long count = 0;
  while (reader.next(line)) {
    ++count;
    require(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size(),
            "a line lies outside its text");
    require(reader.line_number() == count, "line numbers skip");
    require(static_cast<std::size_t>(count) <= text.size(), "more lines than bytes");
  }
  int crc = nd::header_crc(nd::first_line(text));
  require(crc >= -1 && crc <= 65535, "header CRC out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(bytes, '\0', size);
  std::size_t list_size =
      nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
  std::size_t diff_size = nul == nullptr ? 0 : size - list_size - 1;
  std::unique_ptr<char[]> list_buf = exact_copy(bytes, list_size);
  std::unique_ptr<char[]> diff_buf = exact_copy(bytes + size - diff_size, diff_size);
  std::string_view list(list_buf.get(), list_size);
  std::string_view diff(diff_buf.get(), diff_size);

  check_lines(list);
  check_lines(diff);
  std::size_t half = list.size() / 2;
  require(nd::crc16(list) == nd::crc16(list.substr(half), nd::crc16(list.substr(0, half))),
          "CRC does not continue");

  nd::Outcome checked = nd::check_list({"NODELIST.362", list});
  require(checked.ok || !checked.error.empty(), "a list refused without a reason");

  nd::StringOutput out;
  nd::Outcome applied = nd::apply_diff({"NODELIST.362", list}, {"NODEDIFF.003", diff}, out);
  // The list read in small pieces comes to the same.
  nd::test::Trickle input(list, 1 + size % 5);
  nd::LineReader streamed_lines(input, 2 + size % 7);
  nd::StringOutput streamed;
  nd::Outcome again_streamed =
      nd::apply_diff("NODELIST.362", streamed_lines, {"NODEDIFF.003", diff}, streamed);
  require(again_streamed.ok == applied.ok && again_streamed.error == applied.error &&
              again_streamed.notices == applied.notices,
          "the list read in pieces gives another outcome");
  require(!applied.ok || (streamed.data == out.data && again_streamed.crc == applied.crc),
          "the list read in pieces gives another list");
  if (!applied.ok) {
    require(!applied.error.empty(), "a diff refused without a reason");
    return 0;
  }
  require(!applied.write_failed, "applied although a write failed");
  const std::string& made = out.data;
  require(!made.empty() && made.back() == '\x1A', "new list without its final Ctrl-Z");
  for (std::size_t i = 0; i < made.size(); ++i)
    if (made[i] == '\n') require(i > 0 && made[i - 1] == '\r', "new list holds a bare LF");
  require(nd::first_line(made) == applied.first_line, "first line reported wrongly");
  nd::Outcome again = nd::check_list({"NODELIST.003", made});
  require(again.ok, "the new list fails its own CRC check");
  require(again.crc == applied.crc && again.lines == applied.lines,
          "the check and the applier disagree on the new list");
  return 0;
}
