// Writing a file too large to hold in memory without ever leaving it half
// written: the bytes stream through a buffer into a temporary file beside
// the target, which is synced and renamed over it only once complete. A
// failure (full disk, size limit, I/O error, exception of the caller)
// removes the temporary file and leaves the old one as it was. The old
// file keeps being readable throughout, so its own mapped bytes may be
// streamed into its replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_replace.h"

namespace varno::llm {

class ReplacingFile {
 public:
  // GgufError "impossible d'écrire <path>" when the temporary file cannot
  // be created or the path names something other than a regular file.
  explicit ReplacingFile(const std::string& path);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void write(const void* data, size_t n);
  void zeros(size_t n);
  uint64_t written() const { return written_; }
  // Flushes and syncs the temporary file without renaming it yet (files
  // that belong together are all prepared before any is committed);
  // GgufError on failure, the temporary file then gone.
  void prepare();
  // Prepares when not done, then renames over the target; GgufError on
  // failure.
  void commit();

 private:
  void flush();
  [[noreturn]] void fail(int err);

  std::string path_;  // as given, for messages
  FileReplacer out_;  // drops the temporary file unless committed
  std::vector<char> buf_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  bool prepared_ = false;
};

}  // namespace varno::llm
