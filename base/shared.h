// Counted sharing: `Shared`, the base of every object held by several
// owners at once (script tables and functions, pictures, attachments), and
// `Ref`, its owning pointer. Engines below the interpreter hand their
// objects out as Ref without knowing any script value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/kb_assert.h"

namespace varno {

// Objects shared by reference with an atomic count: several interpreter
// threads (handlers, tasks, the UI) hold references to the same object.
// The contents are only touched under the interpreter lock; only the count
// is atomic.
//
// Freeing never recurses: an object whose count drops to zero joins the
// calling thread's list of dead objects (linked through `nextDead`), and the
// outermost release deletes them one by one. Deleting a table releases its
// values, which only adds the tables they held to that list, so freeing a
// structure nested to any depth takes constant stack.
struct Shared {
  std::atomic<int32_t> refs{0};
  // Link of the dead list. Unused while the object is alive, when a table
  // keeps its walks there (LTable::walks).
  Shared* nextDead = nullptr;
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  virtual ~Shared() = default;
};

// Deletes `p`, whose count has reached zero, and whatever its destruction
// releases, without recursion (see Shared).
void destroyShared(Shared* p) noexcept;

namespace detail {
// The calling thread's dead objects waiting for deletion, and whether a
// release further up this thread's stack is already deleting them. Plain
// pointers and flags, constant-initialised: still usable while the
// thread's other thread-local objects are being destroyed at its exit, and
// read without a wrapper call on the table release path.
inline thread_local Shared* deadHead = nullptr;
inline thread_local bool draining = false;
}  // namespace detail

// Whether this thread is inside destroyShared's deletion loop.
inline bool destroyingShared() { return detail::draining; }

inline void retain(Shared* p) {
  if (p) p->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void release(Shared* p) {
  if (!p) return;
  const int32_t was = p->refs.fetch_sub(1, std::memory_order_acq_rel);
  KB_ASSERT(was > 0);  // released once more than retained
  if (was == 1) destroyShared(p);
}

// Ref<T>: an owning, counted pointer to a Shared object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* p) : p_(p) { retain(p_); }
  Ref(const Ref& o) : p_(o.p_) { retain(p_); }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  Ref(const Ref<U>& o) : p_(o.get()) {
    retain(p_);
  }
  ~Ref() { release(p_); }
  Ref& operator=(const Ref& o) {
    Ref tmp(o);
    std::swap(p_, tmp.p_);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  // Gives up the reference without releasing it: the caller now owns it.
  T* detach() { return std::exchange(p_, nullptr); }
  // A Ref over an object nobody else can see yet, whose count is set to
  // one with a plain store instead of an atomic increment (a new table is
  // made for every record a native returns).
  static Ref fresh(T* p) {
    p->refs.store(1, std::memory_order_relaxed);
    Ref r;
    r.p_ = p;
    return r;
  }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Ref& o) const { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> makeRef(A&&... a) {
  return Ref<T>(new T(std::forward<A>(a)...));
}

}  // namespace varno
