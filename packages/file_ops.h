// File and folder work on the operating system for package fichier (and the
// file forms of json and csv): whole-file reads, the way its saves replace
// files, folder listings, and trees created, copied, moved and removed
// without following symbolic links inside them.
//
// Nothing here raises: every operation reports success or failure and the
// caller words the message. A path holding a NUL byte names nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_replace.h"

namespace varno {

// What stands at a path, symbolic links followed (a broken link is nothing).
enum class PathKind : uint8_t {
  None = 0,
  File = 1,  // anything that is not a folder
  Folder = 2,
};

PathKind pathKind(const std::string& path);

// The whole content; false when the path cannot be opened, is a folder or a
// read fails, or (errno EFBIG) when the file gives more bytes than the
// longest text (runLimits().maxText) and than it held when opened: a
// device or a FIFO that never ends.
bool readWholeFile(const std::string& path, std::string& out);

// How the file packages save (fichier.ecrire, ftp and http downloads,
// copies): base/file_replace.h's whole-or-nothing replacement where a
// rename keeps the file what it is; files that a rename cannot replace
// faithfully (several hard links, another owner, a folder that refuses new
// files) and special files (devices, FIFOs) are written in place.
ReplaceOptions packageSaveOptions();

// Appends `data` at the end of the file, creating it when absent. A write
// that fails cuts a regular file back to its old length; false with errno
// set.
bool appendToFile(const std::string& path, std::string_view data);

// The entries of a folder that exists (PathKind::Folder), sorted by bytes.
// Not recursive: bare names, folders and links to folders with a trailing
// "/". Recursive: relative paths of everything but folders, links never
// listed nor followed. A folder that cannot be opened lists nothing.
std::vector<std::string> listFolder(const std::string& folder, bool recursive);

// Creates the folder and its missing parents; an existing folder is fine.
enum class MakeResult : uint8_t {
  Ok = 0,
  Failed = 1,
  Blocked = 2,  // something that is not a folder stands at `blocked`
};
MakeResult makeFolders(const std::string& path, std::string& blocked);

// Removes what stands at the path: a symbolic link alone (never what it
// names, even when the path ends with "/"), a file, or a folder with
// everything in it, depth first, links inside it removed as links. False
// on the first failure; what was removed before stays removed.
bool removePath(const std::string& path);

enum class CopyResult : uint8_t {
  Ok = 0,
  Failed = 1,
  IntoItself = 2,  // the destination is the source or lies inside it
};

// A folder (the source may be a link to one) is copied into `dst`, created
// with its parents: subfolders recursively, symbolic links inside it as
// links, files in blocks of 16384 bytes with their permission bits. Any
// other source is copied as a file over `dst` (replaceFile's safety). A
// copy onto the source itself, or of a folder into its own descendant, is
// refused. What was copied before a failure stays; a failure leaves its
// system reason in errno (0 when it has none).
CopyResult copyPath(const std::string& src, const std::string& dst);

// Renames; across file systems copies (files with their permissions, links
// as links, folders as copyPath does) and removes the source.
CopyResult movePath(const std::string& src, const std::string& dst);

}  // namespace varno
