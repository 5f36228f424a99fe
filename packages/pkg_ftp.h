// Package ftp: an FTP client of our own over plain TCP, one control
// connection per session and one passive-mode data connection per
// transfer, every transfer in image type.
#pragma once

#include <cstdint>
#include <string_view>

#include "lang/api.h"

namespace varno {

PackageDef ftpPackage();
Value openFtp(Interp& ctx);

// The data port named by a PASV reply's text: the six fields between "("
// and ")", each 1 to 3 decimal digits worth 0 to 255 (blanks around them
// allowed), give the port as the fifth times 256 plus the sixth; -1 when
// the fields are not that, or name port 0.
int64_t pasvPort(std::string_view reply);

}  // namespace varno
