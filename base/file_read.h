// Whole files read where a program or a file names the path (form and
// report designs, pictures, attachments, chat histories): only a regular
// file, only up to a bound, so that a FIFO, a device or a huge file never
// holds the caller.
#pragma once

#include <cstdint>
#include <string>

namespace varno {

// The whole file in `out`; false when the path names no regular file, the
// file passes `maxBytes` (before or while reading) or cannot be read.
bool readRegularFile(const std::string& path, std::uintmax_t maxBytes, std::string& out);

// Why readFileWithin gave no bytes; err is the system's errno for
// frSystem (and for frMissing: ENOENT or ENOTDIR).
enum class FileReadFault { frNone, frMissing, frNotRegular, frTooLarge, frSystem };
struct FileRead {
  std::string bytes;
  FileReadFault fault = FileReadFault::frNone;
  int err = 0;
};

// The whole file at path, for callers that word each failure themselves.
// The descriptor is opened without blocking (a FIFO without a writer does
// not wait) and its type and size are checked on the descriptor itself, so
// a file swapped after a check cannot slip in; a file that shrinks while
// it is read gives what was there.
FileRead readFileWithin(const std::string& path, std::int64_t maxBytes);

}  // namespace varno
