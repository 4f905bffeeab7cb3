// VEK's scratch directories inside directories others may write: made under
// a fresh unpredictable name, opened and checked through the descriptor
// (owner the run's user, mode 0700), and worked in only through it, so a
// rename or exchange of its path by somebody else changes nothing.
#pragma once

#include <string>
#include <vector>

namespace vek::dos {

enum class Copied { Yes, NoSource, NoDest };

class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();  // removes it

  // Makes a directory `prefix` + six random letters and digits + ".$$$"
  // inside the host directory `parent`, after removing what a killed run
  // left: a directory of exactly that form, owned by the run's user, mode
  // 0700. False when it cannot be made or is not VEK's once opened.
  bool make(const std::string& parent, const std::string& prefix);
  // The scratch and its parent, by descriptor (-1 before make()).
  int fd() const { return fd_; }
  int parent_fd() const { return parent_fd_; }
  // Its host path, for messages and for programs that only take a path.
  const std::string& path() const { return path_; }
  const std::string& parent() const { return parent_; }

  // Every name inside it, as on disk.
  std::vector<std::string> names() const;
  // Copies the regular file at the host path `src` (no link followed) to
  // `name` inside, created exclusively, with the source's modification
  // time: NoSource when the source cannot be opened as one, NoDest when the
  // copy cannot be made.
  Copied copy_in(const std::string& src, const std::string& name);
  // Removes it with everything inside, through its descriptor.
  void remove();

 private:
  int fd_ = -1;
  int parent_fd_ = -1;
  std::string name_, path_, parent_;
};

// Removes, through the directory descriptor `dir`, everything inside it
// (never following a link; a directory its owner cannot enter is opened up
// first). True when it is empty afterwards.
bool empty_dir_at(int dir);

}  // namespace vek::dos
