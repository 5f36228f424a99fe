// The one lock of the process environment and current folder. Whoever
// reads or changes environment variables (getenv, setenv, the time-zone
// rules read from TZ) or the current folder (chdir, getcwd), or starts a
// process that inherits them, holds it meanwhile, so no thread ever sees a
// half-made change.
#pragma once

#include <mutex>

namespace varno {

std::mutex& environmentMutex();

}  // namespace varno
