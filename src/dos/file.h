// Files: tests, removal, DOS text reading and writing, the checked copy that
// moves are made of, and the safe rewrite of a file (new content beside the
// target, fsync, rename). Every path is resolved as path.h says. Failures are
// false results; nothing here logs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::dos {

// True when `path` names an existing regular file (a symlink is not one).
bool is_file(const std::string& path);
// True when `path` is a symbolic link that the sysop may have made (owned by
// root or the run's user, as is every link after it) to a regular file.
bool is_trusted_link(const std::string& path);
// True when `path`, taken exactly as spelled in its last component (a name
// VEK made for its own work), is a regular file of root or the run's user.
bool is_own_file(const std::string& path);
// True when `path` names an existing directory.
bool is_dir(const std::string& path);
// True when something (of any kind, a dangling link too) is at `path`.
bool exists(const std::string& path);
// True when this user may write `path` (a file, or a directory's entries).
bool can_write(const std::string& path);
// Calls `line` with each line of the gzip-compressed text file `path` (its
// line end dropped), as logrotate leaves an old log. False when the file
// cannot be opened or is not whole gzip data.
bool each_gzip_line(const std::string& path, const std::function<void(const std::string&)>& line);
// While set, VEK's own reads of files open them with O_NOATIME where this
// user may (a look at the node, --status and the dry run, touches no date).
void set_keep_access_times(bool keep);
// True when this user may search the directory `path` (open names in it).
bool can_search(const std::string& path);
// The name of the user VEK runs as (its number when it has no name).
std::string user_name();
// Whether this user can rewrite the file `path` in place of itself keeping
// its owner and group (a new file beside it, given them, then renamed): ""
// when it can, else what stands in the way and the command that fixes it;
// `warning` says the rewrite works but gives the file another owner.
std::string rewrite_problem(const std::string& path, bool& warning);
// True when `a` and `b` name one directory (by device and inode when both
// exist).
bool same_dir(const std::string& a, const std::string& b);
// Why the last failed file service failed ("Permission denied"); "" when
// it gave no reason.
std::string error_text();
// Removes the file `path`. True when it was removed.
bool remove_file(const std::string& path);

// VEK's own scratch directories: created when missing (true when it is a
// directory afterwards); removed with everything in them, never following a
// symbolic link.
bool make_dir(const std::string& path);
bool remove_tree(const std::string& path);
// remove_tree for the POSIX path `host`, as it is (no name lookup); a
// directory its owner cannot read or enter is opened up first. True when
// nothing is left at `host`.
bool remove_host_tree(const std::string& host);
// Renames a file within one file system only where `to` does not exist.
// Without `durable` the directory is not synced (the caller syncs the file
// system, or either name will do after a crash).
bool rename_new(const std::string& from, const std::string& to, bool durable = true);
// Every name in the directory `dir`, of any kind, as on disk ("." and ".."
// left out); empty when it cannot be read.
std::vector<std::string> entry_names(const std::string& dir);
// The permission bits of the regular file `path` (a symlink followed); -1
// when there is none.
int file_mode(const std::string& path);
// The user who owns what `path` names (no link followed); -1 when nothing
// is there.
long file_owner(const std::string& path);
// True when `uid` is root, the run's user or the owner of the directory
// `dir`: whose file in a directory others may write is the node's.
bool node_owner(long uid, const std::string& dir);

// A file an outside program made (an unpacked member, a packed archive),
// opened without following a symbolic link: only a regular file will do. Its
// bytes can be looked at in place, and it can take its final name.
class MadeFile {
 public:
  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile();

  bool open(const std::string& path);
  // The same for `name` inside the directory `dir` (a descriptor that stays
  // open while this one is used).
  bool open_at(int dir, const std::string& name);
  long long size() const { return size_; }
  // All its bytes, mapped read-only (valid while open); false when they
  // cannot be mapped.
  bool view(std::string_view& bytes);
  // Gives it the permission bits `mode`, puts it on disk (fsync) and renames
  // it to `to`, replacing any file there, then syncs the directory. False,
  // with `to` as it was, when any step fails or the name no longer named
  // the opened file.
  bool install(const std::string& to, int mode);
  // install() for a file opened with open_at(), renamed to `to` inside the
  // directory `target` (a descriptor): the name opened must still be the
  // file opened.
  bool install_at(int target, const std::string& to, int mode);
  // True when the host path `path` names the very file opened.
  bool named_by(const std::string& path) const;

 private:
  bool ready(int mode);
  int fd_ = -1;
  int dir_ = -1;
  std::string name_;
  long long size_ = 0;
  std::string host_;
  void* map_ = nullptr;
};

// Creates `path` for writing as a new regular file under exactly that last
// name (VEK's own work names are never another letter case's): a stale file
// or link of that name is removed first, then it is opened
// O_CREAT|O_EXCL|O_NOFOLLOW, so
// nobody else's file and no link target is ever written. The descriptor
// (close-on-exec), or -1.
int create_exclusive(const std::string& path);

// Opens the POSIX path `host` (as it is) for reading, close-on-exec, with
// the open(2) flags `extra` (O_NOFOLLOW); only a regular file will do, so a
// FIFO cannot hang VEK. The descriptor, or -1.
int open_regular(const std::string& host, int extra);

// Reads the whole file as bytes. False when it cannot be opened or read.
bool read_file(const std::string& path, std::string& bytes);
// Reads the first `max` bytes of the file (all of a shorter one).
bool read_head(const std::string& path, std::size_t max, std::string& bytes);

// A file read from its start to its end in pieces, for a reader that holds
// only a piece at a time: anything but a directory or a FIFO will do. What
// another process does to the file meanwhile is read as it comes.
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  bool open(const std::string& path);  // false when it cannot be read
  // Up to `max` further bytes into `buf`: how many, 0 at the end, -1 when
  // reading failed.
  long read(char* buf, std::size_t max);

 private:
  int fd_ = -1;
};

// How a text file was written: with a UTF-8 byte-order mark in front, with
// CR alone as its line end (a file that holds CRs and no LF).
struct TextForm {
  bool bom = false;
  bool cr_ends = false;
};
// Reads a DOS text file: CR LF becomes LF, a Ctrl-Z ends the text, a lone CR
// stays; a byte-order mark at the start is skipped. False when it cannot be
// opened or read.
bool read_text(const std::string& path, std::string& text, TextForm* form = nullptr);
// read_text for a file that VEK rewrites and the sysop edits: one whose line
// ends are all CR alone (an old Mac editor) is read with CR as its line end,
// so that it keeps its lines.
bool read_edited_text(const std::string& path, std::string& text, TextForm* form = nullptr);
// Reads a DOS text file line by line, as read_text would see it, holding one
// line at a time: a listing or capture may be as large as an outside
// program could write.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Captures and listings are read as DOS text (a lone CR stays, a
  // byte-order mark is text); a file the sysop edits (FILES.BBS, the magic
  // list) as read_edited_text reads it.
  enum class Kind { Output, Edited };
  // False when it cannot be opened.
  bool open(const std::string& path, Kind kind = Kind::Output, TextForm* form = nullptr);
  // The next line without its line end; false at the end of the text. With
  // `ended`, tells whether the line had a line end (the last may not). A
  // line longer than `max` comes in pieces of `max` characters, the last
  // piece with the line end.
  bool getline(std::string& line, bool* ended = nullptr,
               std::string::size_type max = std::string::npos);
  // The same without a copy: the line stays valid until the next call.
  bool getline(std::string_view& line, bool* ended = nullptr);

  // Where the line returned last begins and where its line end ends, as
  // places in the whole text, and whether that line end is CR LF.
  std::size_t line_start() const { return dropped_ + line_begin_; }
  std::size_t line_after() const { return dropped_ + line_after_; }
  bool crlf_ended() const { return crlf_; }
  // Keeps the text from the place `from` on in the buffer as more is read,
  // so that held() can give it whole; npos lets it go.
  void hold(std::size_t from) { hold_ = from; }
  // The text between two places that are held and read.
  std::string_view held(std::size_t from, std::size_t to) const {
    return std::string_view(buf_).substr(from - dropped_, to - from);
  }

 private:
  bool fill();
  // Finds the next line (as getline) at `begin`, `size` in buf_.
  bool take(std::string::size_type max, std::string::size_type& begin, std::string::size_type& size,
            bool* ended);
  bool sniff(TextForm& form);
  int fd_ = -1;
  char end_ = '\n';
  std::string buf_;
  std::string::size_type pos_ = 0;
  std::string::size_type eof_at_ = std::string::npos;  // the first Ctrl-Z in buf_
  bool at_end_ = false;
  std::size_t read_size_ = 64 * 1024;  // of the next read
  std::size_t dropped_ = 0;            // bytes of the text before buf_
  std::size_t hold_ = std::string::npos;
  std::size_t line_begin_ = 0, line_after_ = 0;  // of the line returned last, in buf_
  bool crlf_ = false;
};

// Splits text into lines without their LF; a last line without LF counts.
std::vector<std::string> split_lines(const std::string& text);
// Writes `text` as a new DOS text file (LF becomes CR LF), replacing what was
// there: created as create_exclusive does. True when every byte was written
// and the file closed without error.
bool write_text(const std::string& path, const std::string& text);
// write_text for a name VEK makes for its own work (a mark): under exactly
// that last name, never a case variant's.
bool write_own_text(const std::string& path, const std::string& text);
// Writes `text` as DOS text into a new file where nothing of that name is
// (no file, link, FIFO or directory). False when something is there or it
// cannot be written.
bool create_text(const std::string& path, const std::string& text);
// Appends `text` as DOS text, creating the file. Never through a link other
// than a trusted one (is_trusted_link); the file it names gets the text.
// False when it cannot be opened or written.
bool append_text(const std::string& path, const std::string& text);
// Converts LF to CR LF.
std::string to_dos_text(const std::string& text);

// The checked copy: open the source, create the destination, copy, then
// finish. The destination is written beside its final name and renamed into
// place only when every byte is on disk, so a failed copy leaves an existing
// destination as it was and nothing partial behind.
struct FileId;

class Transfer {
 public:
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();  // discards whatever was not finished

  // Opens `src` without following a symlink; it must be a regular file.
  bool open_source(const std::string& src);
  // A write lease on the open source (fcntl F_SETLEASE): Held while no other
  // process has the file open; Busy when one has (a writer still at work);
  // Unavailable when it cannot be asked (another owner, no CAP_LEASE, a file
  // system without leases). The source stays open until the transfer ends.
  enum class Lease { Held, Busy, Unavailable };
  Lease lease_source();
  // False when the source lies on a file system whose leases do not see
  // other openers (FUSE and network file systems, by statfs type): there a
  // granted lease proves nothing.
  bool lease_sees_openers() const;
  // Waits until `seconds` have passed since the source was opened and looks
  // again: true when its size and its modification and change times (to the
  // nanosecond) stayed as they were, and its name still names it.
  bool settled(const std::string& src, int seconds) const;
  // True when `dest` is the very file opened as source (same inode).
  bool same_file(const std::string& dest) const;
  // True when `dest` is the source file under another name or in another
  // directory (a link an interrupted move made), not the source's own name.
  bool linked_elsewhere(const std::string& src, const std::string& dest) const;
  // A move within one file system: the source is linked in under `dest`'s
  // name (replacing it) and given the date and permission bits a copy would
  // have (now, 0666 less the umask). Only a file VEK owns with no other link
  // is moved so; false, with nothing changed, when it cannot be (another
  // file system, another owner): the caller copies instead. The file's
  // bytes are on disk before it takes the name; with `sync_dir` its new
  // directory is synced too, without it the caller syncs the directories
  // once for many files (sync_directory) before relying on them.
  bool link_dest(const std::string& dest, bool sync_dir = true);
  // Ahead of such a move (while the file is asked about): the open source is
  // linked in under `dest`'s work name and synced, nothing else of it
  // changed. A later link_dest of this very file to `dest`, by any Transfer
  // of the run, then finds it there and only has it take its place; where
  // the move does not follow, drop_link_ahead removes it.
  bool link_ahead(const std::string& dest);
  // Creates the work file for `dest` in dest's directory.
  bool create_dest(const std::string& dest);
  // Copies all bytes, fsyncs, closes and renames into place, then fsyncs the
  // directory. False on any error, with nothing left behind.
  bool finish();
  // finish() in two halves, for a caller with a step between: the bytes on
  // disk beside the final name, then the rename into place.
  bool copy_data();
  bool install();
  // Before copy_data: the copy gets the source's date, not the time of the copy.
  void keep_source_date() { keep_date_ = true; }
  // After copy_data: false when the source changed while it was copied (its
  // size or date differ from when it was opened, or another process opened
  // it and broke the lease).
  bool source_unchanged() const { return unchanged_; }
  // Claims the open source: renames `src` to the exact name `held` (no other
  // letter case is it) in the same directory, where nothing of that name is,
  // then checks that the claimed name is the very file opened. Taken when
  // it is; Refused when the rename could not be made (a name already
  // there); Other when another file had taken the source's name by then:
  // that one is put back under its name (or left at `held` when the name is
  // taken again); Unwritable when this user may not rename in (or remove
  // from) the source's directory at all; TooLong when the claim name would
  // be longer than a name may be.
  enum class Claim { Taken, Refused, Other, Unwritable, TooLong };
  Claim claim(const std::string& src, const std::string& held);
  // The device and inode of the file opened as source.
  bool source_id(FileId& id) const;

 private:
  bool leased_ = false;
  bool keep_date_ = false;
  bool unchanged_ = false;
  long long src_size_ = 0;
  long long src_mtime_ns_ = 0;
  long long src_ctime_ns_ = 0;
  std::chrono::steady_clock::time_point opened_at_;
  int src_fd_ = -1;
  int dest_fd_ = -1;
  bool copied_ = false;
  std::string dest_;
  std::string work_;
  unsigned long long work_dev_ = 0, work_ino_ = 0;  // the work file made
};

// Puts the entries of the directory `dir` on disk (fsync of the directory
// alone: nobody else's unwritten data is waited for). False when the sync
// reports an error; a file system that cannot sync a directory is no error.
bool sync_directory(const std::string& dir);
// Removes the work name that link_ahead made for `dest` (every one still
// there with an empty `dest`), where it still names the file it linked.
void drop_link_ahead(const std::string& dest = "");

// Rewrites a file safely: the new content goes into `work` (a name beside the
// target, usually VEK's *.$$$ work file name, created exclusively), and
// commit() fsyncs it, keeps the old file's owner, group and permission bits
// (a run that may not set the owner keeps group and bits; failing that the
// rewrite fails), renames it over the target and fsyncs the directory. A
// target that is a trusted link (is_trusted_link) is rewritten where the
// link points, the work file in that directory, and the link stays; another
// link is refused. Without a successful commit the work file is removed and
// the target keeps its previous content.
class SafeRewrite {
 public:
  enum class Mode { Text, Binary };
  SafeRewrite(std::string target, std::string work, Mode mode = Mode::Text);
  SafeRewrite(const SafeRewrite&) = delete;
  SafeRewrite& operator=(const SafeRewrite&) = delete;
  ~SafeRewrite();

  bool open();                              // creates (truncates) the work file
  bool write(const std::string& data);      // Text mode: LF becomes CR LF
  bool write_bytes(std::string_view data);  // as they are, in either mode
  // Puts the new content on disk (fsync, close) without replacing the
  // target yet, so a caller can do its other step between the two.
  bool flush();
  bool commit();  // flush() if not done, then rename over the target

 private:
  bool keep_owner_and_mode();
  bool put(const char* data, size_t size);
  std::string target_;
  std::string work_;
  std::string host_target_;
  std::string host_work_;
  Mode mode_;
  int fd_ = -1;
  long long written_ = 0;     // bytes written so far
  long long writing_to_ = 0;  // those whose writing to disk was started
  bool opened_ = false;
  bool flushed_ = false;
  bool failed_ = false;
  bool committed_ = false;
};

// An advisory lock (flock) on an existing file or directory, held until
// destruction, so that two runs over one node never interleave. Where the
// file system locks no directory, a hidden lock file `.vek.lock` in it is
// locked instead. The descriptor is not inherited by outside programs; a
// killed run releases the lock.
// A lock that could not be taken is never counted as held: CannotOpen says
// why (problem()). `.vek.lock` is used only when it is a regular file owned
// by root, the run's user or the directory's owner.
class RunLock {
 public:
  enum class Result { Locked, TimedOut, CannotOpen };
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  // Takes the lock on `path`, waiting up to `seconds`; `on_wait` is called
  // once when the lock is busy and waiting begins.
  Result acquire(const std::string& path, int seconds, void (*on_wait)());
  // Why the lock could not be taken, after CannotOpen.
  const std::string& problem() const { return problem_; }

 private:
  Result refuse(std::string why);
  int fd_ = -1;
  std::string problem_;
};

// Gives the regular file or directory `path` the owner and group of the
// directory it is in, so that what root makes in the node's directories is
// the node user's to rewrite; never through a link, never a file with a
// second name. True when it has them (already, or now).
bool give_to_dir_owner(const std::string& path);

// The device and inode numbers of what `path` names (links followed).
struct FileId {
  unsigned long long dev = 0, ino = 0;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
bool file_id(const std::string& path, FileId& id);
// Removes the file `path` (no link followed) only while it is the file `id`.
bool remove_same(const std::string& path, const FileId& id);

}  // namespace vek::dos
