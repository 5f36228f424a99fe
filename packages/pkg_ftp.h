// Package ftp: an FTP client of our own over plain TCP, one control
// connection per session and one passive-mode data connection per
// transfer, every transfer in image type.
#pragma once

#include "lang/api.h"

namespace varno {

PackageDef ftpPackage();
Value openFtp(Interp& ctx);

}  // namespace varno
