// The in-place road of whole-file saves (file_replace.cpp takes it for a
// file that a rename would change): the file's own inode overwritten,
// whole or not at all. Not for other callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/save_io.h"

namespace varno::in_place {

// Where the new content of an in-place save comes from: the whole buffer
// of replaceFile, or what a FileReplacer received piece by piece.
struct NewContent {
  std::string_view bytes;
  const save_io::SideStore* store = nullptr;
  std::uint64_t size() const { return store ? store->size() : bytes.size(); }
  // n bytes from `at` into buf (or a view of the buffer).
  bool read(std::uint64_t at, std::size_t n, std::string& buf, std::string_view& out) const;
};

// Overwrites the regular file open as fd (its name `name` in the folder
// open as dirFd) with `from`, whole or not at all, and leaves it exactly
// `from` long. `readable`: fd was opened for reading too. False with errno
// set, and then the old content in place, or the file still marked.
bool overwriteWhole(int fd, bool readable, const NewContent& from, int dirFd, const std::string& name);

}  // namespace varno::in_place
