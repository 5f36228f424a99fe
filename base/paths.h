// Path arithmetic on texts, without touching the file system: joining with
// normalisation, last component, parent folder and extension. Paths use "/"
// as separator; apart from the two questions put to the system at the end
// (the executable's folder, the current folder), nothing here knows about
// the current folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// `a` and `b` joined by exactly one "/", both normalised together: "." and
// empty components dropped, ".." resolved against the component before it
// (kept when there is none in a relative path, dropped at the root). A
// trailing "/" of `b` is kept; a leading "/" of `b` is not (an absolute `b`
// still goes after `a`). A result with no component left is "/" or ".".
std::string joinPaths(std::string_view a, std::string_view b);

// `path` normalised as joinPaths normalises it, without trailing "/"; the
// empty path gives ".".
std::string normalizePath(std::string_view path);

// `path` without its trailing "/" characters; the root "/" stays. A link
// named with a trailing "/" stands for the folder it points to: dropping
// the "/" names the link itself.
std::string withoutTrailingSlashes(std::string_view path);

// The text after the last "/" (the whole path when there is none); empty
// when the path is empty or ends with "/".
std::string lastComponent(std::string_view path);

// The folder that holds the normalised path, without trailing "/" unless it
// is the root; "." for a single relative component; empty for "", ".", ".."
// and "/".
std::string parentFolder(std::string_view path);

// The last component's suffix from its last "." on (dot included), unless
// that dot begins the component or ends the path; else empty.
std::string extensionOf(std::string_view path);

// The folder of the running executable: the link /proc/self/exe cut at its
// last "/" ("" when the executable sits in "/"); nothing when the system
// does not tell. Joining a file name to it with "/" names a file beside the
// executable in every case.
std::optional<std::string> executableDir();

// The process's current folder; nothing when the system does not tell.
std::optional<std::string> currentDir();

}  // namespace varno
