/*
 * One function-local mutex, built thread-safely on first call, so even static initialisers can
 * lock it.
 */
#include "base/environment_lock.h"

namespace varno {

std::mutex& environmentMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace varno
