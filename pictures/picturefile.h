// Reading a picture file whole, for the decoders and the PDF writer.
//
// Paths come from designs and programs, so only a regular file is read (a
// FIFO or a device would block the report or the UI thread), and a file
// above kMaxPictureFile bytes is refused before anything is allocated.
// Every failure is one read error that names the path.
#pragma once

#include <cstdint>
#include <string>

namespace varno::picture {

constexpr int64_t kMaxPictureFile = int64_t{256} << 20;

// The words of a read failure: the decoders' and the report engine's
// "cannot open: " + path, or the drawing package's "impossible de lire " +
// path + " : " and the reason (missing, not a regular file, too large, the
// system's error).
enum class ReadWording { rwCannotOpen, rwReason };

// The whole file; varno::IOError naming the path, worded by `wording`, when
// it is missing, unreadable, not a regular file or too large.
std::string readPictureFile(const std::string& path, ReadWording wording = ReadWording::rwCannotOpen);

}  // namespace varno::picture
