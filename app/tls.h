// OpenSSL's libcrypto and libssl, opened at start-up by name (they come
// from the system, not from linOS/). The network packages resolve their
// functions from the handles kept here.
#pragma once

#include <string>

namespace varno {

// Opens libcrypto, then libssl, each from its list of versioned names.
// Returns "" on success, else the failure line naming the library.
std::string loadTlsLibraries();
// Initialises the TLS library once its libraries are open. Returns "" on
// success, else the failure line.
std::string initTls();

}  // namespace varno
