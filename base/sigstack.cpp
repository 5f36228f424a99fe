#include "base/sigstack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace varno {

namespace {

// Room for the fatal handler: it walks the stack (backtrace), writes the
// trace and flushes standard output. A guard page below it turns an
// overflow of the handler itself into a clean second fault.
constexpr size_t kHandlerStack = 64 * 1024;

// One thread's alternate stack. Invariant: `mem` is null, or a mapping of
// `size` bytes whose first page is the guard and whose rest is installed as
// this thread's alternate stack.
struct ThreadAltStack {
  void* mem = nullptr;
  size_t size = 0;

  ~ThreadAltStack() {
    if (!mem) return;
    // Unregistered before it is unmapped: a signal arriving in between
    // runs on the thread's own stack instead of freed memory.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(mem, size);
  }
};

thread_local ThreadAltStack altStack;

}  // namespace

void useThreadSignalStack() noexcept {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  long minimum = sysconf(_SC_SIGSTKSZ);  // larger on CPUs with wide registers
  size_t usable = std::max(kHandlerStack, minimum > 0 ? size_t(minimum) : 0);
  usable = (usable + page - 1) / page * page;
  size_t size = usable + page;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  mprotect(mem, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(mem) + page;
  ss.ss_size = usable;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, size);
    return;
  }
  altStack.mem = mem;
  altStack.size = size;
}

}  // namespace varno
