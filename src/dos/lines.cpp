#include "dos/lines.h"

#include <utility>

namespace vek::dos {

namespace {
constexpr std::string::size_type kChunk = 64 * 1024;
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

bool LinePass::drain() {
  if (!writable_ || write_failed_) return false;
  if (!buffer_.empty() && !out_.write(buffer_)) write_failed_ = true;
  buffer_.clear();
  return !write_failed_;
}

void LinePass::put(const std::string& line, bool ended) {
  if (!writable_ || write_failed_) return;
  buffer_ += line;
  if (ended) buffer_ += '\n';
  if (buffer_.size() >= kChunk) drain();
}

LinePass::Result LinePass::finish() {
  // Without a change the work file goes (SafeRewrite removes it uncommitted).
  if (!changed_) return Result::Unchanged;
  if (!writable_) return Result::CannotCreate;
  if (!drain() || !out_.commit()) return Result::CannotWrite;
  return Result::Written;
}

}  // namespace vek::dos
