// Freeing shared objects: constant stack whatever the nesting, on any
// thread; values whose making fails leave nothing to free.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <limits>
#include <new>

#include "lang/core.h"

using namespace varno;

namespace {

// Counts the objects of this kind alive, to see every one freed.
struct Counted : HostObject {
  static inline std::atomic<int> alive{0};
  Value held;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};

// Runs `body` on a thread whose stack is 128 KB: far too small for a
// destruction that recursed once per level.
template <class F>
void onSmallStack(F body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
  pthread_t th;
  auto run = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, run, &body), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

constexpr int kDepth = 100000;  // recursing, this would need megabytes

TEST(Release, DeepStructuresFreeOnASmallStack) {
  onSmallStack([] {
    // A list chained by a key, a nesting by position, a chain through
    // metatables, and a chain through host objects, all freed at once.
    Value byKey, byPos, byMeta, byHost;
    Value next = strV("suivant");
    for (int i = 0; i < kDepth; ++i) {
      Ref<LTable> a = newLTable();
      rawSet(*a, next, byKey);
      byKey = tableV(a);
      Ref<LTable> b = newLTable();
      rawSet(*b, intV(1), byPos);
      byPos = tableV(b);
      Ref<LTable> c = newLTable();
      if (byMeta.kind == vkTable) c->meta = Ref<LTable>(byMeta.t);
      byMeta = tableV(c);
      Ref<Counted> h(new Counted());
      h->held = byHost;
      byHost = userV(h.get());
    }
    EXPECT_EQ(Counted::alive.load(), kDepth);
    byKey = Value();
    byPos = Value();
    byMeta = Value();
    byHost = Value();
    EXPECT_EQ(Counted::alive.load(), 0);
  });
}

TEST(Release, SharedPartsFreedOnlyWithTheirLastHolder) {
  Ref<LTable> shared = newLTable();
  rawSet(*shared, intV(1), strV("gardé"));
  {
    Ref<LTable> outer = newLTable();
    for (int i = 1; i <= 3; ++i) rawSet(*outer, intV(i), tableV(shared));
  }
  EXPECT_EQ(shared->refs.load(), 1);
  EXPECT_EQ(rawGetInt(*shared, 1).str(), "gardé");
}

TEST(Release, FailedTextLeavesANilValue) {
  // No allocation of this size can succeed; the bytes are never read.
  const char* p = "x";
  std::string_view huge(p, std::numeric_limits<size_t>::max() / 4);
  EXPECT_THROW(strV(huge, huge), std::bad_alloc);
  Value v = strV("avant");
  try {
    v = strV(huge, huge);
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(v.str(), "avant");
}
