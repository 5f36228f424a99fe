#include "base/kb_assert.h"

#include <cstdio>
#include <cstdlib>

namespace varno {

void assertFailed(const char* cond, const char* file, int line) noexcept {
  // Unbuffered and with nothing allocated: the state that broke the
  // invariant may be the allocator's.
  std::fprintf(stderr, "%s:%d: invariant non respecté : %s\n", file, line, cond);
  std::fflush(stderr);
  std::abort();
}

}  // namespace varno
