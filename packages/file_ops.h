// File and folder work on the operating system for package fichier (and the
// file forms of json and csv): whole-file reads, writes that never leave a
// half-written file behind, folder listings, and trees created, copied,
// moved and removed without following symbolic links inside them.
//
// Nothing here raises: every operation reports success or failure and the
// caller words the message. A path holding a NUL byte names nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// What stands at a path, symbolic links followed (a broken link is nothing).
enum PathKind : uint8_t {
  pkNone = 0,
  pkFile = 1,    // anything that is not a folder
  pkFolder = 2,
};

PathKind pathKind(const std::string& path);

// The whole content; false when the path cannot be opened, is a folder or a
// read fails.
bool readWholeFile(const std::string& path, std::string& out);

// Replaces the file's content with `data` (creating the file, mode 0666
// less the umask). An existing regular file is replaced through a temporary
// file in its folder renamed over it, keeping its permission bits and
// group, so that a failed write leaves the old content whole; a symbolic
// link is written through to the file it names. Files that a rename cannot
// replace faithfully (several hard links, another owner, devices, a folder
// that refuses new files) are truncated and written in place. A new file
// that cannot be written whole is removed again.
bool replaceFile(const std::string& path, std::string_view data);

// replaceFile for content that arrives piece by piece (downloads): the
// same temporary file renamed over the old one at commit, the same files
// written in place. Going without commit leaves the old content whole and
// removes a new file.
class FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  bool open(const std::string& path);
  bool write(std::string_view data);
  bool commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Appends `data` at the end of the file, creating it when absent.
bool appendToFile(const std::string& path, std::string_view data);

// The entries of a folder that exists (pathKind pkFolder), sorted by bytes.
// Not recursive: bare names, folders and links to folders with a trailing
// "/". Recursive: relative paths of everything but folders, links never
// listed nor followed. A folder that cannot be opened lists nothing.
std::vector<std::string> listFolder(const std::string& folder, bool recursive);

// Creates the folder and its missing parents; an existing folder is fine.
enum MakeResult : uint8_t {
  mrOk = 0,
  mrFailed = 1,
  mrBlocked = 2,  // something that is not a folder stands at `blocked`
};
MakeResult makeFolders(const std::string& path, std::string& blocked);

// Removes what stands at the path: a symbolic link alone (never what it
// names, even when the path ends with "/"), a file, or a folder with
// everything in it, depth first, links inside it removed as links. False
// on the first failure; what was removed before stays removed.
bool removePath(const std::string& path);

enum CopyResult : uint8_t {
  crOk = 0,
  crFailed = 1,
  crIntoItself = 2,  // the destination is the source or lies inside it
};

// A folder (the source may be a link to one) is copied into `dst`, created
// with its parents: subfolders recursively, symbolic links inside it as
// links, files in blocks of 16384 bytes with their permission bits. Any
// other source is copied as a file over `dst` (replaceFile's safety). A
// copy onto the source itself, or of a folder into its own descendant, is
// refused. What was copied before a failure stays.
CopyResult copyPath(const std::string& src, const std::string& dst);

// Renames; across file systems copies (files with their permissions, links
// as links, folders as copyPath does) and removes the source.
CopyResult movePath(const std::string& src, const std::string& dst);

}  // namespace varno
