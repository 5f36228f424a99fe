// Package http: HTTP/1.1 and HTTPS requests (the client of
// http_exchange.h), downloads into files, and URL encoding of query texts.
#pragma once

#include "lang/api.h"

namespace varno {

PackageDef httpPackage();
Value openHttp(Interp& ctx);

}  // namespace varno
