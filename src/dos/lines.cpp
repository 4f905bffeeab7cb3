#include "dos/lines.h"

#include <utility>

namespace vek::dos {

namespace {
// Written in large pieces: each write to a file system that journals costs
// a fixed amount besides its bytes.
constexpr std::string::size_type kChunk = 512 * 1024;
}  // namespace

LinePass::LinePass(std::string target, std::string work)
    : out_(target, std::move(work)), target_(std::move(target)) {}

bool LinePass::open() {
  if (!reader_.open(target_, TextReader::Kind::Edited)) return false;
  writable_ = out_.open();
  buffer_.reserve(kChunk + 512);
  return true;
}

bool LinePass::next(std::string& line, bool& ended) {
  return reader_.getline(line, &ended);
}

bool LinePass::next(std::string_view& line, bool& ended) {
  return reader_.getline(line, &ended);
}

bool LinePass::drain() {
  if (!writable_ || write_failed_) return false;
  if (!buffer_.empty() && !out_.write_bytes(buffer_)) write_failed_ = true;
  buffer_.clear();
  return !write_failed_;
}

void LinePass::put(std::string_view line, bool ended) {
  end_run();
  // DOS line ends go in as the lines do (an LF inside a line becomes CR LF,
  // as a text write makes it), so the buffer is written as it is.
  std::string_view::size_type start = 0;
  for (std::string_view::size_type nl; (nl = line.find('\n', start)) != std::string_view::npos;
       start = nl + 1) {
    append(line.substr(start, nl - start), true);
  }
  append(line.substr(start), ended);
}

void LinePass::keep(std::string_view line, bool ended) {
  if (!writable_ || write_failed_) return;
  if (!ended || !reader_.crlf_ended()) {
    end_run();
    append(line, ended);
    return;
  }
  // The line and its CR LF as they were read join the run, or start one.
  if (run_from_ == std::string::npos || run_to_ != reader_.line_start()) {
    end_run();
    run_from_ = reader_.line_start();
    reader_.hold(run_from_);
  }
  run_to_ = reader_.line_after();
  if (run_to_ - run_from_ >= kChunk) end_run();
}

void LinePass::end_run() {
  if (run_from_ == std::string::npos) return;
  const std::string_view run = reader_.held(run_from_, run_to_);
  // A long run goes out as it is, after what the buffer holds.
  if (run.size() >= kChunk / 8) {
    if (drain() && !out_.write_bytes(run)) write_failed_ = true;
  } else {
    buffer_.append(run);
    if (buffer_.size() >= kChunk) drain();
  }
  run_from_ = std::string::npos;
  reader_.hold(std::string::npos);
}

void LinePass::append(std::string_view line, bool ended) {
  if (!writable_ || write_failed_) return;
  buffer_.append(line);
  if (ended) buffer_.append("\r\n", 2);
  if (buffer_.size() >= kChunk) drain();
}

LinePass::Result LinePass::finish() {
  // Without a change the work file goes (SafeRewrite removes it uncommitted).
  if (!changed_) return Result::Unchanged;
  if (!writable_) return Result::CannotCreate;
  end_run();
  if (!drain() || !out_.commit()) return Result::CannotWrite;
  return Result::Written;
}

}  // namespace vek::dos
