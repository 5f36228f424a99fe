// Replacing a file's whole content without ever leaving it half written.
//
// The new bytes go to a temporary file in the same folder, which is then
// renamed over the old one: a failed write (disk full, I/O error, killed
// process) leaves the old file as it was. The old file's permission bits
// are kept; a new file gets the usual ones (0666 less the umask). A path
// that is a symbolic link replaces the file the link points to, so that
// the link survives. Interpreter-free: the toolkit and the packages use it.
#pragma once

#include <string>

namespace varno {

struct ReplaceOptions {
  // When the folder takes no new file (creating the temporary file fails
  // with EACCES, EPERM or EROFS) but the file itself is writable, write it
  // in place instead. A failed write may then damage the old content: only
  // callers that prefer saving over that guarantee ask for it.
  bool inPlaceWhenFolderLocked = false;
};

// Writes `bytes` as the whole content of the file at `path` (created when
// missing). False, with the old file untouched, when the path names
// something other than a regular file (a folder, a FIFO, a device), when
// the folder does not exist, or on any I/O error.
bool replaceFile(const std::string& path, const std::string& bytes,
                 const ReplaceOptions& options = {});

}  // namespace varno
