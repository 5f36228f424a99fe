/*
 * Reads whole regular files up to a size limit, in two ways. readRegularFile checks the path by
 * name and answers yes or no; readFileWithin opens first, checks the descriptor and reports which
 * step failed.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace varno {

// On false, `out` is untouched if a check or the opening failed, but may hold bytes if the reading
// did.
bool readRegularFile(const std::string& path, std::uintmax_t maxBytes, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The file may have grown since its size was read.
  return !in.bad() && out.size() <= maxBytes;
}

FileRead readFileWithin(const std::string& path, std::int64_t maxBytes) {
  FileRead r;
  // errno arrives as an argument, so it is saved before clear() or the closing of the descriptor
  // can change it.
  auto failed = [&r](FileReadFault fault, int err) {
    r.fault = fault;
    r.err = err;
    r.bytes.clear();
    return r;
  };
  // c_str() would stop at an embedded NUL and open a different, shorter path.
  if (path.empty() || path.find('\0') != std::string::npos) return failed(FileReadFault::frMissing, ENOENT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return failed(errno == ENOENT || errno == ENOTDIR ? FileReadFault::frMissing : FileReadFault::frSystem, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(FileReadFault::frSystem, errno);
  if (!S_ISREG(st.st_mode)) return failed(FileReadFault::frNotRegular, 0);
  if (st.st_size > maxBytes) return failed(FileReadFault::frTooLarge, 0);
  // The size is fixed here, so bytes appended later are not read and the limit holds.
  r.bytes.assign(size_t(st.st_size), '\0');
  size_t got = 0;
  // read may return less than asked: 4 of 10 bytes leave 6 for the next turn.
  while (got < r.bytes.size()) {
    const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(FileReadFault::frSystem, errno);
    if (n == 0) break;  // the file shrank while it was read
    got += size_t(n);
  }
  r.bytes.resize(got);
  return r;
}

}  // namespace varno
