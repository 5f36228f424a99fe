// Packages ssh and sftp: remote commands and file transfers through the
// OpenSSH client tools (ssh, scp, sftp, and sshpass for a password), each
// operation one child process. sftp opens the very same table as ssh.
#pragma once

#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

PackageDef sshPackage();
PackageDef sftpPackage();
Value openSsh(Interp& ctx);
Value openSftp(Interp& ctx);

// A remote path quoted for one line of an sftp batch: between double
// quotes, with backslashes and double quotes escaped (sftp reads a
// backslash as an escape). The caller refuses line breaks first.
std::string quoteRemote(std::string_view path);

}  // namespace varno
