// Crossing the interpreter lock: work run by runUnlocked goes without the
// lock, every way out of it (result, library failure, language error, stop)
// comes back with the lock held, and a library failure reads "name : text".
// The lock is observed from a second thread: a thread that holds the lock
// while the work ends must let go before the caller goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "lang/interp.h"
#include "lang/without_lock.h"

using namespace varno;

namespace {

// Waits for cond; the bound only catches a hang.
bool eventually(const std::function<bool()>& cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct NoText : std::exception {
  const char* what() const noexcept override { return ""; }
};

struct WithoutLockTest : ::testing::Test {
  Ref<Interp> I = newInterp();
  void SetUp() override {
    enter(*I);
    setCtx(std::make_shared<ExecCtx>());
  }
  void TearDown() override { leave(*I); }

  // Runs fail inside runUnlocked while another thread takes the lock the
  // work let go, and holds it until the work ends. Returns the text of what
  // reached the caller ("" for a result) and checks that the caller only went
  // on once that thread had given the lock back.
  std::string crossWhileHeldElsewhere(const std::function<int()>& fail, int* result = nullptr) {
    std::atomic<int> seq{0}, otherLeft{0}, otherIn{0};
    std::atomic<bool> release{false};
    std::thread other;
    std::string reached;
    try {
      int r = runUnlocked(*I, "calcul", [&] {
        other = std::thread([&] {
          enter(*I);
          otherIn = 1;
          while (!release) std::this_thread::yield();
          // Held a little longer: a caller that went on without the lock
          // would be seen going first.
          for (int i = 0; i < 1000; ++i) std::this_thread::yield();
          otherLeft = ++seq;
          leave(*I);
        });
        EXPECT_TRUE(eventually([&] { return otherIn == 1; })) << "the work ran with the lock held";
        release = true;
        return fail();
      });
      if (result) *result = r;
    } catch (const VarnoError& e) {
      reached = "VarnoError " + e.message;
    } catch (const VarnoStop& e) {
      reached = std::string("VarnoStop ") + e.what();
    } catch (const std::exception& e) {
      reached = std::string("other ") + e.what();
    }
    int callerOn = ++seq;
    other.join();
    EXPECT_LT(otherLeft.load(), callerOn) << "the caller went on before the lock was back";
    return reached;
  }
};

TEST_F(WithoutLockTest, EveryWayOutComesBackWithTheLock) {
  struct Case {
    const char* label;
    std::function<int()> work;
    std::string reached;
  };
  const Case cases[] = {
      {"result", [] { return 7; }, ""},
      {"library failure", []() -> int { throw std::runtime_error("disque plein"); },
       "VarnoError calcul : disque plein"},
      {"failure without text", []() -> int { throw NoText(); }, "VarnoError calcul : "},
      {"allocation failure", []() -> int { throw std::bad_alloc(); }, "VarnoError calcul : mémoire insuffisante"},
      {"language error", []() -> int { rtError("déjà une erreur"); }, "VarnoError déjà une erreur"},
      {"stop", []() -> int { throw VarnoStop("exécution arrêtée"); }, "VarnoStop exécution arrêtée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int result = 0;
    EXPECT_EQ(crossWhileHeldElsewhere(c.work, &result), c.reached);
    if (c.reached.empty()) {
      EXPECT_EQ(result, 7);
    }
  }
}

// A library may name its failures itself when they carry no text.
TEST_F(WithoutLockTest, FailureTextCanBeGivenByTheCaller) {
  auto kind = [](const std::exception&) -> std::string { return "NoText"; };
  try {
    runUnlocked(
        *I, "lire", [] { throw NoText(); }, kind);
    FAIL() << "no error";
  } catch (const VarnoError& e) {
    EXPECT_EQ(e.message, "lire : NoText");
  }
}

// WithLock, taken by a thread that calls back into scripts, gives the lock
// back when the callback throws.
TEST_F(WithoutLockTest, WithLockGivesTheLockBackOnError) {
  WithoutLock unlocked(*I);
  std::thread callback([&] {
    try {
      WithLock held(*I);
      throw std::runtime_error("rappel en échec");
    } catch (const std::runtime_error&) {
    }
  });
  callback.join();
  std::atomic<bool> probed{false};
  std::thread probe([&] {
    enter(*I);
    leave(*I);
    probed = true;
  });
  bool ok = eventually([&] { return probed.load(); });
  EXPECT_TRUE(ok) << "the lock stayed taken";
  if (ok)
    probe.join();
  else
    probe.detach();
}

}  // namespace
