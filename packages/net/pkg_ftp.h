// Package ftp: an FTP client of our own over plain TCP, one control
// connection per session and one passive-mode data connection per
// transfer, every transfer in image type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lang/api.h"

namespace varno {

PackageDef ftpPackage();
Value openFtp(Interp& ctx);

class NetSock;

// One reply of the control connection (as a session reads them): its code
// and its text, the lines of a multi-line reply joined by "\n". Raises the
// session's errors for a reply that is empty, longer than 64 KiB or does
// not start with a three-digit code; NetError when the connection fails.
std::pair<int64_t, std::string> readFtpReply(NetSock& sock);

// The data port named by a PASV reply's text: the six fields between "("
// and ")", each 1 to 3 decimal digits worth 0 to 255 (blanks around them
// allowed), give the port as the fifth times 256 plus the sixth; -1 when
// the fields are not that, or name port 0.
int64_t pasvPort(std::string_view reply);

}  // namespace varno
