// Module pkg_reseau: the network packages. This file registers reseau,
// http, ftp, ssh and sftp (in that order) and implements reseau: TCP and UDP
// sockets over IPv4 with optional TLS, name resolution and the host name.
#pragma once

#include <cstdint>
#include <string>

#include "lang/api.h"

namespace varno {

// Module initialiser: registers reseau, http, ftp, ssh and sftp, none
// opened automatically. Start-up calls it once, after the TLS libraries are
// initialised; later calls do nothing.
void initReseau();

// The package record of reseau, and its opener.
PackageDef reseauPackage();
Value openReseau(Interp& ctx);

}  // namespace varno
