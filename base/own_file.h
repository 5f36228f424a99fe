// Whether a file or folder that the runtime is about to run, load or walk
// is its user's own: one that another user created, or may still rewrite,
// is never taken. The rule is the one ssh applies to its key files: the
// owner is the running user or root, and neither the group nor the others
// may write it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace varno {

// "" when `st` passes the rule; otherwise why it does not, in French, to
// follow the file's name in a message ("appartient à un autre
// utilisateur (uid 65534)", "est modifiable par d'autres utilisateurs").
std::string strangerFault(const struct stat& st);

// The whole content of the regular file at `path`, read through one
// descriptor whose status was checked with `strangerFault`, so that the
// file checked is the file read. Throws std::runtime_error with a French
// message naming the file when it cannot be read or does not pass.
std::string readOwnFile(const std::string& path);

}  // namespace varno
