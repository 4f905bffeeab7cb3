// One pass over a DOS text file that VEK keeps (FILES.BBS, the magic list):
// lines are read one at a time and what takes their place goes into a work
// file beside it, which replaces the file through a safe rewrite only when a
// line changed. Memory stays small however long the file; an unchanged file
// is never rewritten.
#pragma once

#include <string>
#include <string_view>

#include "dos/file.h"

namespace vek::dos {

class LinePass {
 public:
  enum class Result {
    Unchanged,     // nothing changed: the file was left as it was
    Written,       // the new content replaced the file
    CannotCreate,  // the work file could not be made; the file is as it was
    CannotWrite,   // the new content could not be written; the file is as it was
  };
  LinePass(std::string target, std::string work);
  LinePass(const LinePass&) = delete;
  LinePass& operator=(const LinePass&) = delete;

  // Opens the file for reading (false when it cannot be read) and the work
  // file for writing (a work file that cannot be made fails only a pass
  // that changes something).
  bool open();
  // The next line as read_edited_text would split it; `ended` tells whether it had
  // a line end. False at the end of the text. A line in place stays valid
  // until the next call.
  bool next(std::string& line, bool& ended);
  bool next(std::string_view& line, bool& ended);
  // Appends a line of the new content, with a line end unless `ended` is false.
  void put(std::string_view line, bool ended = true);
  // Appends the line next() gave last, which holds no LF. Lines kept one
  // after another that end in CR LF go out as they were read, in one piece.
  void keep(std::string_view line, bool ended);
  // Says that the new content differs from the old.
  void changed() { changed_ = true; }
  bool has_changed() const { return changed_; }
  // Replaces the file when something changed; otherwise drops the work file.
  Result finish();

 private:
  bool drain();
  void append(std::string_view line, bool ended);
  void end_run();
  TextReader reader_;
  // The lines kept as read and not yet appended, as places in the text.
  std::size_t run_from_ = std::string::npos, run_to_ = 0;
  SafeRewrite out_;
  std::string target_;
  std::string buffer_;
  bool writable_ = false;
  bool write_failed_ = false;
  bool changed_ = false;
};

}  // namespace vek::dos
