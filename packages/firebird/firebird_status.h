// Status vectors of the Firebird client: the failure test, the French text
// made of a failed call's vector, and the run-time error that reports it.
#pragma once

#include <string>

#include "packages/firebird/firebird_client.h"

namespace varno::fb {

// True when the vector reports an error: entry 0 is 1 and entry 1 above 0.
bool failed(const IscStatus* status);

// The library's messages for the vector, joined by " ; ", followed by
// " (SQLCODE n)" when the library gives a code other than 0 and -999; the
// text is "erreur " + entry 1 when the library gives no message. Never
// fails. The first form reads the entry points of `api`, the second those
// of the loaded library.
std::string statusText(const FbApi& api, const IscStatus* status);
std::string statusText(const IscStatus* status);

// Raises "firebird : " + what + " : " + statusText(status).
[[noreturn]] void fbError(const IscStatus* status, const std::string& what);

}  // namespace varno::fb
