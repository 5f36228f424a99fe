// The French words for a system error (errno), for every message that
// tells a user why a file, a socket or a child could not be used: the C
// library's own texts are English ("No space left on device").
#pragma once

#include <string>

namespace varno {

// "plus de place sur le disque" for ENOSPC, and so on; an errno without a
// French text here gives "erreur système N".
std::string errnoText(int err);

// The same for a failure of getaddrinfo (its EAI_ codes; EAI_SYSTEM reads
// errno), whose own texts are English too.
std::string resolverErrorText(int rc);

}  // namespace varno
