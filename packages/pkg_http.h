// Package http: HTTP/1.1 and HTTPS requests with our own client over the
// socket layer (one connection per request, at most 5 redirects), downloads
// into files, and URL encoding of query texts.
#pragma once

#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

PackageDef httpPackage();
Value openHttp(Interp& ctx);

// The User-Agent of every request unless the program gives one.
inline constexpr const char* kHttpUserAgent = "kbvarno/1.0";

}  // namespace varno
