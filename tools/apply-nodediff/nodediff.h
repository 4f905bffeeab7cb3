// Nodelists and nodediffs in memory: the CRC-16 that a list's first line
// carries, a line reader that takes CR LF or LF and stops at Ctrl-Z, and the
// one-pass application of a diff to a list. Failures are results carrying a
// message with the file and line they are about; nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::nodediff {

// CRC-16 with polynomial x^16 + x^12 + x^5 + 1, initial value 0, no
// reflection (the XMODEM form), continued from `crc`.
std::uint16_t crc16(std::string_view bytes, std::uint16_t crc = 0);

// The CRC a list's first line announces: its last five characters as a
// decimal number. -1 when the line does not end in five digits or the number
// exceeds 65535.
int header_crc(std::string_view first_line);

// "02616": a CRC as the first line writes it.
std::string crc_text(unsigned crc);

// A source of bytes read in pieces: a list as it is read from its file.
class Input {
 public:
  virtual ~Input() = default;
  // Up to `max` further bytes into `buf`: how many, 0 at the end, -1 when
  // reading failed.
  virtual long read(char* buf, std::size_t max) = 0;
};

// Lines of a nodelist-shaped text. CR LF or a lone LF ends a line, a Ctrl-Z
// ends the text, a last line without a line end still counts. The text is
// either all in memory or read from an Input a piece at a time, so that a
// large list costs no more memory than its longest line and a piece.
class LineReader {
 public:
  explicit LineReader(std::string_view text);
  explicit LineReader(Input& input, std::size_t piece = 1 << 16);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its end; false when the text is used up. The
  // line stays valid until the next call.
  bool next(std::string_view& line);
  // Up to `n` further lines that end in CR LF and are read already, as one
  // span of bytes with their line ends: how many. 0 when the next line is
  // not such a line (next() then takes it).
  long take_crlf_lines(long n, std::string_view& span);
  // The line next() returned last comes once more.
  void again();
  long line_number() const { return line_; }   // of the line returned last
  bool lf_only() const { return lf_only_; }    // a line read so far ended in LF alone
  bool eof_mark() const { return eof_mark_; }  // the text ends at a Ctrl-Z
  bool failed() const { return failed_; }      // the Input could not be read on
  // Reads what is left of the text without its lines, so that eof_mark()
  // tells of the whole text.
  void read_to_end();

 private:
  bool more();  // reads the next piece; false when there is none
  Input* input_ = nullptr;
  std::string buf_;       // the pieces read and not yet used, from an Input
  const char* data_;      // the text at hand: all of it, or buf_
  std::size_t size_ = 0;  // of the text at hand
  std::size_t pos_ = 0;   // of the next line in it
  std::size_t last_ = 0;  // where the line returned last began
  long line_ = 0;
  bool lf_only_ = false;
  bool eof_mark_ = false;
  bool at_end_ = true;  // nothing more to read
  bool failed_ = false;
};

// The output of a new list, in its canonical form: `write` is called with
// consecutive pieces of the file. A false result stops the application.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool write(std::string_view bytes) = 0;
};

class StringOutput : public Output {
 public:
  bool write(std::string_view bytes) override {
    data.append(bytes);
    return true;
  }
  std::string data;
};

// A file's bare name (for messages) and its bytes.
struct NamedText {
  std::string name;
  std::string_view bytes;
};

struct Outcome {
  bool ok = false;
  bool write_failed = false;         // `out` refused a piece
  std::string error;                 // "NODEDIFF.010 line 7: unknown command "X12""
  std::vector<std::string> notices;  // forms accepted although not canonical
  std::string first_line;            // of the list produced or checked
  unsigned crc = 0;                  // as computed over line 2 to the end
  long lines = 0;                    // of the list produced or checked
};

// Applies `diff` to `list` in one pass, writing the new list to `out` as
// CR LF lines with a final Ctrl-Z, and checks its CRC against the one its
// first line announces. On failure what reached `out` must be discarded.
Outcome apply_diff(const NamedText& list, const NamedText& diff, Output& out);
// The same with the list read from `list` as it goes; `list_name` names it.
Outcome apply_diff(const std::string& list_name, LineReader& list, const NamedText& diff,
                   Output& out);

// Checks a list's CRC against the one its first line announces.
Outcome check_list(const NamedText& list);

// The first line of a text (without its line end); empty when there is none.
std::string_view first_line(std::string_view text);

}  // namespace vek::nodediff
