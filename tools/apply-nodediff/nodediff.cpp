// Applying a nodediff in one pass over the old list and the diff.
#include "nodediff.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "dos/console.h"

namespace vek::nodediff {

namespace {

// crc_tables[0] is the usual byte table; crc_tables[k][b] is the CRC of the
// byte b followed by k zero bytes, so that sixteen bytes can be taken at once
// (each byte's share of the CRC is independent of the others').
using CrcTables = std::array<std::array<std::uint16_t, 256>, 16>;
constexpr CrcTables make_tables() {
  CrcTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}
constexpr CrcTables crc_tables = make_tables();

constexpr std::string_view crlf = "\r\n";

// Commands and data lines are quoted in messages as a terminal may show
// them: control bytes as \xNN, so that a CR or an escape in a diff cannot
// hide the message, cut to 80 characters, so that a stray binary line cannot
// flood it. An escape is never cut in two.
std::string quoted(std::string_view line) {
  constexpr std::size_t max = 80;
  std::string shown;
  for (std::size_t i = 0; i < line.size();) {
    // A UTF-8 C1 control is two bytes that go together.
    std::size_t n = static_cast<unsigned char>(line[i]) == 0xC2 && i + 1 < line.size() ? 2 : 1;
    std::string piece = dos::escape_controls(std::string(line.substr(i, n)), dos::C1::Escape);
    if (shown.size() + piece.size() > max) return "\"" + shown + "...\"";
    shown += piece;
    i += n;
  }
  return "\"" + shown + "\"";
}

std::string count_of_lines(long n) {
  return std::to_string(n) + (n == 1 ? " line" : " lines");
}

std::string at(const std::string& name, long line) {
  return name + " line " + std::to_string(line) + ": ";
}

// A count of an A, C or D command: decimal digits only, above zero.
long parse_count(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return -1;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : -1;
}

// Writes the new list in canonical form, in chunks, keeping the CRC of
// everything after the first line: it is taken over each chunk as a whole
// before the chunk goes out, not line by line.
class ListWriter {
 public:
  explicit ListWriter(Output& out) : out_(out) { buf_.reserve(chunk + 4096); }

  bool line(std::string_view text) {
    buf_.append(text);
    buf_.append(crlf);
    if (lines_++ == 0) {
      first_.assign(text);
      counted_ = buf_.size();  // the first line is no part of the CRC
    }
    return buf_.size() < chunk || flush();
  }
  // Lines after the first, taken whole with their CR LF. A large span goes
  // out as it is, without a copy into the buffer.
  bool lines(std::string_view span, long count) {
    lines_ += count;
    if (span.size() < chunk / 4) {
      buf_.append(span);
      return buf_.size() < chunk || flush();
    }
    if (!buf_.empty() && !flush()) return false;
    crc_ = crc16(span, crc_);
    return out_.write(span);
  }
  bool finish() {
    settle();
    buf_.push_back('\x1a');  // no part of the CRC
    counted_ = buf_.size();
    return flush();
  }
  long lines() const { return lines_; }
  unsigned crc() {
    settle();
    return crc_;
  }
  const std::string& first() const { return first_; }

 private:
  static constexpr std::size_t chunk = 1 << 16;
  // Takes what the buffer holds beyond the part already counted into the CRC.
  void settle() {
    crc_ = crc16(std::string_view(buf_).substr(counted_), crc_);
    counted_ = buf_.size();
  }
  bool flush() {
    settle();
    bool ok = out_.write(buf_);
    buf_.clear();
    counted_ = 0;
    return ok;
  }
  Output& out_;
  std::string buf_;
  std::string first_;
  std::size_t counted_ = 0;  // bytes of buf_ already in crc_ (or the first line)
  long lines_ = 0;
  std::uint16_t crc_ = 0;
};

void add_notices(Outcome& outcome, const std::string& name, LineReader& reader) {
  if (reader.lf_only()) outcome.notices.push_back(name + ": LF-only line ends (accepted)");
  reader.read_to_end();
  if (!reader.eof_mark() && !reader.failed())
    outcome.notices.push_back(name + ": no EOF character at the end (accepted)");
}

// The announced CRC against the computed one; `where` names the first line.
bool crc_matches(Outcome& outcome, const std::string& where) {
  int expected = header_crc(outcome.first_line);
  if (expected < 0) {
    outcome.error = where + "the first line carries no CRC (five digits at its end)";
    return false;
  }
  if (static_cast<unsigned>(expected) != outcome.crc) {
    outcome.error = where + "CRC is " + crc_text(outcome.crc) + ", should be " +
                    crc_text(static_cast<unsigned>(expected));
    return false;
  }
  return true;
}

}  // namespace

namespace {

std::uint16_t crc16_by_tables(const unsigned char* p, std::size_t n, std::uint16_t crc) {
  const auto& t = crc_tables;
  for (; n >= 16; p += 16, n -= 16) {
    crc = static_cast<std::uint16_t>(
        t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xff)] ^ t[13][p[2]] ^ t[12][p[3]] ^
        t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
        t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
  }
  for (; n > 0; ++p, --n) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xff]);
  }
  return crc;
}

#if defined(__x86_64__)
// x^n mod P for the CRC's polynomial P = x^16 + x^12 + x^5 + 1.
constexpr long long x_to_the_mod_p(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

bool cpu_multiplies_carry_less() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSSE3) != 0;
}

#define VEK_FOLDING __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as a 128-bit number, the first byte highest.
VEK_FOLDING inline __m128i load_reversed(const unsigned char* at) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// a * x^k + next, where `by` holds x^(k+64) mod P high and x^k mod P low.
VEK_FOLDING inline __m128i fold(__m128i a, __m128i by, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x11), _mm_clmulepi64_si128(a, by, 0x00)), next);
}

// The CRC of whole 64-byte strides by carry-less multiplication. The bytes
// read as one polynomial (the first byte highest) leave the same remainder
// modulo P as a 128-bit accumulator that is folded forward: A * x^k is
// replaced by its high and low halves times x^(k+64) mod P and x^k mod P.
// Four accumulators run side by side and are joined at the end; the last
// 128 bits then go through the tables, which multiply by x^16 as the CRC
// does. `crc` enters as the first 16 bits of the message.
VEK_FOLDING std::uint16_t crc16_by_folding(const unsigned char* p, std::size_t strides,
                                           std::uint16_t crc) {
  constexpr long long k576 = x_to_the_mod_p(576), k512 = x_to_the_mod_p(512);
  constexpr long long k192 = x_to_the_mod_p(192), k128 = x_to_the_mod_p(128);
  const __m128i by_512 = _mm_set_epi64x(k576, k512), by_128 = _mm_set_epi64x(k192, k128);
  __m128i a0 =
      _mm_xor_si128(load_reversed(p), _mm_set_epi64x(static_cast<long long>(crc) << 48, 0));
  __m128i a1 = load_reversed(p + 16), a2 = load_reversed(p + 32), a3 = load_reversed(p + 48);
  for (std::size_t i = 1; i < strides; ++i) {
    p += 64;
    a0 = fold(a0, by_512, load_reversed(p));
    a1 = fold(a1, by_512, load_reversed(p + 16));
    a2 = fold(a2, by_512, load_reversed(p + 32));
    a3 = fold(a3, by_512, load_reversed(p + 48));
  }
  a1 = fold(a0, by_128, a1);
  a2 = fold(a1, by_128, a2);
  a3 = fold(a2, by_128, a3);
  unsigned char last[16];
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(a3, reverse));
  return crc16_by_tables(last, sizeof last, 0);
}
#endif

}  // namespace

std::uint16_t crc16(std::string_view bytes, std::uint16_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
#if defined(__x86_64__)
  static const bool folding = cpu_multiplies_carry_less();
  if (folding && n >= 256) {
    const std::size_t strides = n / 64;
    crc = crc16_by_folding(p, strides, crc);
    p += strides * 64;
    n -= strides * 64;
  }
#endif
  return crc16_by_tables(p, n, crc);
}

int header_crc(std::string_view line) {
  if (line.size() < 5) return -1;
  int value = 0;
  for (char c : line.substr(line.size() - 5)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 0xffff ? value : -1;
}

std::string crc_text(unsigned crc) {
  std::string text = std::to_string(crc);
  return std::string(text.size() < 5 ? 5 - text.size() : 0, '0') + text;
}

LineReader::LineReader(std::string_view text) : data_(text.data()), size_(text.size()) {
  if (const void* eof = std::memchr(data_, '\x1a', size_)) {
    size_ = static_cast<std::size_t>(static_cast<const char*>(eof) - data_);
    eof_mark_ = true;
  }
}

LineReader::LineReader(Input& input, std::size_t piece)
    : input_(&input),
      buf_(std::max<std::size_t>(piece, 2), '\0'),
      data_(buf_.data()),
      at_end_(false) {}

bool LineReader::more() {
  if (at_end_) return false;
  // What is not used yet moves to the front; a line longer than the buffer
  // makes it larger.
  std::memmove(buf_.data(), buf_.data() + pos_, size_ - pos_);
  size_ -= pos_;
  last_ = last_ >= pos_ ? last_ - pos_ : 0;
  pos_ = 0;
  if (size_ == buf_.size()) buf_.resize(buf_.size() * 2);
  data_ = buf_.data();
  long n = input_->read(buf_.data() + size_, buf_.size() - size_);
  if (n <= 0) {
    at_end_ = true;
    failed_ = n < 0;
    return false;
  }
  const char* piece = data_ + size_;
  if (const void* eof = std::memchr(piece, '\x1a', static_cast<std::size_t>(n))) {
    n = static_cast<const char*>(eof) - piece;
    eof_mark_ = at_end_ = true;
  }
  size_ += static_cast<std::size_t>(n);
  return true;
}

bool LineReader::next(std::string_view& line) {
  const char* nl = nullptr;
  while (pos_ < size_ || !at_end_) {
    nl = static_cast<const char*>(std::memchr(data_ + pos_, '\n', size_ - pos_));
    if (nl || !more()) break;
  }
  if (failed_ || pos_ >= size_) return false;  // no line that may be cut short
  const char* begin = data_ + pos_;
  last_ = pos_;
  ++line_;
  if (!nl) {
    line = std::string_view(begin, size_ - pos_);
    pos_ = size_;
    return true;
  }
  std::size_t len = static_cast<std::size_t>(nl - begin);
  pos_ += len + 1;
  if (len > 0 && begin[len - 1] == '\r') {
    --len;
  } else {
    lf_only_ = true;
  }
  line = std::string_view(begin, len);
  return true;
}

long LineReader::take_crlf_lines(long n, std::string_view& span) {
  const char* begin = data_ + pos_;
  const char* end = data_ + size_;
  const char* p = begin;
  long taken = 0;
  while (taken < n) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!nl || nl == p || nl[-1] != '\r') break;
    last_ = static_cast<std::size_t>(p - data_);
    p = nl + 1;
    ++taken;
  }
  span = std::string_view(begin, static_cast<std::size_t>(p - begin));
  pos_ += span.size();
  line_ += taken;
  return taken;
}

void LineReader::read_to_end() {
  while (!at_end_) {
    pos_ = size_;
    more();
  }
}

void LineReader::again() {
  if (line_ == 0) return;
  pos_ = last_;
  --line_;
}

std::string_view first_line(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  return reader.next(line) ? line : std::string_view();
}

Outcome apply_diff(const NamedText& list, const NamedText& diff, Output& out) {
  LineReader old_lines(list.bytes);
  return apply_diff(list.name, old_lines, diff, out);
}

Outcome apply_diff(const std::string& list_name, LineReader& old_lines, const NamedText& diff,
                   Output& out) {
  Outcome outcome;
  LineReader diff_lines(diff.bytes);
  ListWriter writer(out);
  std::string first_where;  // where the new list's first line came from

  auto fail = [&](std::string message) {
    add_notices(outcome, list_name, old_lines);
    add_notices(outcome, diff.name, diff_lines);
    outcome.error = std::move(message);
    return outcome;
  };
  auto unreadable = [&] {
    return fail(at(list_name, old_lines.line_number() + 1) + "cannot be read");
  };
  auto emit = [&](std::string_view text, const std::string& name, long line) {
    if (writer.lines() == 0) first_where = at(name, line);
    return writer.line(text);
  };

  // The diff's first line names the old list; the commands count the old
  // list from its own first line on.
  std::string_view diff_first, list_first;
  if (!diff_lines.next(diff_first)) return fail(at(diff.name, 1) + "empty file, no first line");
  if (!old_lines.next(list_first)) {
    if (old_lines.failed()) return unreadable();
    return fail(at(list_name, 1) + "empty file, no first line");
  }
  if (diff_first != list_first) {
    return fail(at(diff.name, 1) + "first line does not match the first line of " + list_name);
  }
  old_lines.again();

  std::string_view command;
  while (diff_lines.next(command)) {
    const long where = diff_lines.line_number();
    const char kind = command.empty() ? '\0' : command[0];
    if (kind != 'A' && kind != 'C' && kind != 'D') {
      return fail(at(diff.name, where) + "unknown command " + quoted(command));
    }
    const long count = parse_count(command.substr(1));
    if (count < 0) return fail(at(diff.name, where) + "bad count in " + quoted(command));

    LineReader& from = kind == 'A' ? diff_lines : old_lines;
    std::string_view text;
    for (long i = 0; i < count;) {
      // Whole CR LF lines go as they are, once the first line is written.
      if (kind == 'D' || writer.lines() > 0) {
        const long taken = from.take_crlf_lines(count - i, text);
        if (taken > 0) {
          i += taken;
          if (kind != 'D' && !writer.lines(text, taken)) {
            outcome.write_failed = true;
            return fail(at(diff.name, where) + "the new list could not be written");
          }
          continue;
        }
      }
      if (!from.next(text)) {
        if (kind == 'A') {
          return fail(at(diff.name, where) + "truncated A block: " + std::string(command) +
                      " announces " + count_of_lines(count) + ", the diff ends after " +
                      std::to_string(i));
        }
        if (old_lines.failed()) return unreadable();
        return fail(at(diff.name, where) + std::string(command) + " goes past the end of " +
                    list_name + ", which has " + count_of_lines(old_lines.line_number()));
      }
      ++i;
      if (kind == 'D') continue;
      if (!emit(text, kind == 'A' ? diff.name : list_name, from.line_number())) {
        outcome.write_failed = true;
        return fail(at(diff.name, where) + "the new list could not be written");
      }
    }
  }

  outcome.first_line = writer.first();
  outcome.crc = writer.crc();
  outcome.lines = writer.lines();
  if (writer.lines() == 0) {
    return fail(at(diff.name, diff_lines.line_number()) + "the diff leaves an empty list");
  }
  if (!crc_matches(outcome, first_where)) return fail(std::move(outcome.error));
  if (!writer.finish()) {
    outcome.write_failed = true;
    return fail(at(diff.name, diff_lines.line_number()) + "the new list could not be written");
  }
  add_notices(outcome, list_name, old_lines);
  add_notices(outcome, diff.name, diff_lines);
  outcome.ok = true;
  return outcome;
}

Outcome check_list(const NamedText& list) {
  Outcome outcome;
  LineReader reader(list.bytes);
  std::string_view line;
  if (reader.next(line)) {
    outcome.first_line.assign(line);
    std::uint16_t crc = 0;
    while (reader.next(line)) crc = crc16(crlf, crc16(line, crc));
    outcome.crc = crc;
    outcome.lines = reader.line_number();
  }
  add_notices(outcome, list.name, reader);
  if (outcome.lines == 0) {
    outcome.error = at(list.name, 1) + "empty file, no first line";
    return outcome;
  }
  outcome.ok = crc_matches(outcome, at(list.name, 1));
  return outcome;
}

}  // namespace vek::nodediff
