// The runtime executable: every argument goes to the embedded program.
#include "app/kbvarnoapp.h"
#include "app/memory.h"

int main(int argc, char** argv, char** envp) {
  varno::useHugePageHeap();
  varno::startProcess(argc, argv, envp);
  return varno::kbvn_main();
}
