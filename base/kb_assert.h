// KB_ASSERT(cond): a check of an invariant the code relies on, compiled in
// when KBVARNO_CHECKS is 1 (Debug builds, the fuzz build and the sanitizer
// twins, see docs/building.md) and reduced to nothing otherwise: then
// `cond` is not evaluated, only type-checked, so a check costs a release
// build nothing and must never hold a side effect. A failed check names the
// condition and where it stands on standard error, then aborts: an
// invariant that does not hold is a fault of the program, never an error a
// user can correct, and going on would work on broken state.
#pragma once

#ifndef KBVARNO_CHECKS
#define KBVARNO_CHECKS 0
#endif

namespace varno {
[[noreturn]] void assertFailed(const char* cond, const char* file, int line) noexcept;
}  // namespace varno

#if KBVARNO_CHECKS
#define KB_ASSERT(cond) \
  (static_cast<bool>(cond) ? static_cast<void>(0) : ::varno::assertFailed(#cond, __FILE__, __LINE__))
#else
#define KB_ASSERT(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
