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

// The URL as messages show it: a password in its user part becomes "****".
std::string maskedUrl(std::string_view url);

// URL encoding byte by byte ("A-Za-z0-9-._~" kept, space as "+", the rest
// as %XX), and its inverse (a "%" without two hex digits stays as it is).
std::string urlEncode(std::string_view s);
std::string urlDecode(std::string_view s);

}  // namespace varno
