// The deferred deletion of counted objects (see base/shared.h).
#include "base/shared.h"

namespace varno {

void destroyShared(Shared* p) noexcept {
  if (detail::draining) {  // the loop below, further up the stack, takes it
    p->nextDead = detail::deadHead;
    detail::deadHead = p;
    return;
  }
  detail::draining = true;
  delete p;  // may push more dead objects
  while (Shared* q = detail::deadHead) {
    detail::deadHead = q->nextDead;
    delete q;  // may push more dead objects; never recurses into this loop
  }
  detail::draining = false;
}

}  // namespace varno
