// The runtime executable: every argument goes to the embedded program.
#include "app/kbvarnoapp.h"
#include "app/memory.h"

namespace {

// Before every other static initialiser: an allocation that fails while
// they run ends the process like one that fails later, with the message
// and status 1 instead of an abort.
[[gnu::constructor(101)]] void earliest() { varno::endUncaughtOutOfMemory("kbvarno+"); }

}  // namespace

// An allocation that fails and is not caught on the way ends the process
// through the terminate handler installed above.
int main(int argc, char** argv, char** envp) {
  varno::useHugePageHeap();
  varno::startProcess(argc, argv, envp);
  return varno::kbvn_main();
}
