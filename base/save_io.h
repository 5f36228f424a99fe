// The descriptor and byte-moving helpers of whole-file saves
// (file_replace.cpp, file_replace_in_place.cpp): owned descriptors, fresh
// random names, block copies between files, and the side store where a
// save keeps bytes that nobody else may see. Not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varno::save_io {

// The unit in which bytes are moved between files and buffers.
inline constexpr std::size_t kBlock = std::size_t(1) << 16;

// A descriptor owned by one object and closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held (its errors are not reported) and holds fd.
  void reset(int fd = -1);
  // Closes the descriptor held, reporting the system's verdict (a close
  // can be where a delayed write error shows); true when none was held.
  bool close();

 private:
  int fd_;
};

// Tries `attempt` with up to 16 fresh random numbers (as text) until it
// succeeds or fails for a reason other than EEXIST (a name already
// taken). False with errno set; EEXIST when every name tried was taken.
bool withFreshName(const std::function<bool(const std::string& random)>& attempt);

// Calls step(offset, length) on [at, at + n) cut in pieces of at most
// kBlock bytes, in order, until one returns false.
bool forEachBlock(std::uint64_t at, std::uint64_t n, const std::function<bool(std::uint64_t, std::size_t)>& step);

// Whole positioned writes and reads, going on after short and interrupted
// calls; a read past the end fails with EIO (the file shrank).
bool pwriteAll(int fd, const char* data, std::size_t n, std::uint64_t at);
bool preadAll(int fd, char* data, std::size_t n, std::uint64_t at);

// Flushes the entries of the open folder (a new or removed name).
bool syncFolder(int dirFd);

// A new file in the open folder that has no name (an unnamed O_TMPFILE,
// or a name removed at once), so that nothing is left behind whatever
// happens; -1 with errno set when the folder takes none.
int openUnnamedAt(int dirFd);

// Makes the first `size` bytes of `to` those of `from`, offset for offset,
// copying the data extents only: a hole of `from` costs nothing (a 1 GB
// file with 4 kB of data copies 4 kB). `fresh`: `to` is a new empty file,
// which a file system that clones may share blocks with. Holes of `from`
// become holes (or zeros) of `to`; `to` ends `size` bytes long.
bool copyExtents(int from, int to, std::uint64_t size, bool fresh);

// Bytes kept aside by the saver itself: the new content of an in-place
// save as it arrives, or the old content where the file's folder takes no
// named copy. They go to an unnamed file of the first folder that takes
// one (the file's own, open as dirFd, else the system's temporary folder),
// else to memory; nobody but this process ever sees them.
class SideStore {
 public:
  SideStore() = default;
  SideStore(const SideStore&) = delete;
  SideStore& operator=(const SideStore&) = delete;

  void open(int dirFd);
  void reset();
  bool append(std::string_view bytes);
  bool read(std::uint64_t at, char* out, std::size_t n) const;
  std::uint64_t size() const { return size_; }

 private:
  Fd fd_;
  std::string mem_;
  std::uint64_t size_ = 0;
};

}  // namespace varno::save_io
