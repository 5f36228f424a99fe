// The toolkit's GUI lock for harnesses that use the studio's model without
// the toolkit: a re-entrant process-wide mutex with the same contract, so
// that the harness needs neither SDL nor the toolkit's sources.
#include <mutex>

#include "gui/core/registry.h"

namespace kbgui {

namespace {
std::recursive_mutex& lock() {
  static std::recursive_mutex m;
  return m;
}
thread_local int depth = 0;
}  // namespace

GuiLock::GuiLock() {
  lock().lock();
  ++depth;
}

GuiLock::~GuiLock() {
  --depth;
  lock().unlock();
}

int guiLockDepth() { return depth; }

}  // namespace kbgui
