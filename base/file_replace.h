// Replacing a file's whole content without ever leaving it half written.
//
// What a caller gets: the new bytes go to a temporary file in the same
// folder, flushed to the disk, which is then renamed over the old one: a
// failed write (disk full, file size limit, I/O error, killed process)
// leaves the old file as it was, and a new file appears whole or not at
// all. The old file's permission bits and group are kept; a new file gets
// `newMode` less the umask. A path that is a symbolic link replaces the
// file the link points to, so that the link survives (a broken link
// creates the file it names). The path is resolved one component at a
// time, and a link is followed only when the saver or root owns it, or it
// lies in a folder the saver alone may write: another user's link fails
// the save with kLinkNotFollowed.
//
// A rename cannot keep everything a file is: it breaks its other hard
// links, gives it our owner, and needs a folder that takes new files. The
// options let a caller have such files written in place instead, through
// their own inode, and still whole or not at all (file_replace_in_place.cpp
// tells the protocol): the old bytes are kept in an aside copy beside the
// file, which is marked as being saved until its new content is whole.
// The folder is opened once when a save begins and every later step is
// taken relative to it. Interpreter-free: the toolkit's saves and the file
// packages share it.
//
// What a reader is promised (save_mark.h): a reader that takes the guard
// beginRead never reads bytes that an in-place save wrote while it read,
// nor the torn bytes of a save killed half-way (it is refused and told the
// copy's name). Only the readers save_mark.h names take that guard; any
// other reader of a file being saved in place may see it half written.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace varno {

struct ReplaceOptions {
  // Permission bits of a file that does not exist yet (less the umask).
  unsigned newMode = 0666;
  // A symbolic link at the path is written through to the file it names;
  // false: the link itself is replaced by a regular file.
  bool followLink = true;
  // When the folder takes no new file (the temporary file cannot be made)
  // but the file itself is writable, write it in place.
  bool inPlaceWhenFolderLocked = false;
  // A file with several hard links or another owner, or whose group the
  // temporary file cannot take, is written in place, so that its links,
  // owner and group survive.
  bool inPlaceWhenRenameChangesFile = false;
  // A path that names a FIFO, a device or a socket is written to as it
  // stands (a save to /dev/stdout), opened without waiting (a FIFO that
  // nobody reads fails with ENXIO); otherwise such a path is refused
  // without being opened.
  bool writeSpecialFiles = false;
};

// errno of a save refused because its path goes through a symbolic link
// of another user, in a folder that is not the saver's alone; errnoText
// words it.
inline constexpr int kLinkNotFollowed = ENOLINK;

// Writes every byte of `bytes` to fd, going on after short writes and
// interrupted calls; false, with errno set, at the first failure.
bool writeAll(int fd, std::string_view bytes);

// Writes `bytes` as the whole content of the file at `path` (created when
// missing). False, with the old file untouched and errno set (0 when the
// failure has no system reason), when the path holds a NUL byte or names
// a folder, when the folder does not exist, when it names a special file
// that the options do not allow, or on any I/O error.
bool replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

// The descriptor of this process that `path` names through its links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N), once what stdio still buffers
// for it is written out; -1 when it names none. Bytes for such a path go
// to the descriptor, at its position: to /dev/stdout redirected to a file
// they land after what the program printed, as printing would (replaceFile
// and FileReplacer do so; a file the descriptor opened is never replaced).
int ownDescriptorFor(const std::string& path);

// replaceFile for content that arrives piece by piece (downloads, copies,
// models written by the block): the same temporary file renamed over the
// old one at commit, the same files written in place at commit. Going
// without commit (or a failed write) leaves the old content whole and the
// folder as it was; so does a commit that fails.
class FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  bool open(const std::string& path, const ReplaceOptions& options = {});
  bool write(std::string_view data);
  // Makes the new content whole on the disk without putting it in place:
  // after it, a commit only renames (or copies in place). Saves of several
  // files that belong together prepare them all before committing any.
  bool prepare();
  // Puts the new content in place (preparing it first when not done).
  bool commit();
  // The system's reason (errno) for the last open, write or commit that
  // failed; 0 when that failure had none (a NUL in the path, a folder).
  int error() const;

 private:
  friend bool replaceFile(const std::string&, std::string_view, const ReplaceOptions&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varno
