// The package's resampling and its lock: values the scripts cannot see.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/errors.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "media/pkg_audio.h"

namespace varno {
namespace {

using audio::AudioBuffer;

// Tests the resampler directly on sample buffers, then calls parler through an interpreter to
// check its lock. The resampling cases compare values with linear interpolation worked out by hand
// and cover rates that copy, empty or refuse the sound. The lock case needs a running interpreter,
// held by this thread, and a second thread that competes for it.
TEST(Reechantillonner, DoublingTheRateInterpolates) {
  AudioBuffer src = audio::newAudio(8000);
  // A curve rather than a straight line: the step between neighbours keeps changing, so reading
  // the wrong neighbour shows.
  for (int j = 0; j < 100; ++j) src.samples.push_back(static_cast<float>(j * j) / 10000.0f - 0.3f);
  const AudioBuffer out = reechantillonner(src, 16000);
  EXPECT_EQ(out.sampleRate, 16000);
  ASSERT_EQ(out.samples.size(), 200u);
  for (size_t j = 0; j < 100; ++j) {
    EXPECT_EQ(out.samples[2 * j], src.samples[j]) << j;
    // The last sample has no right neighbour and stands in for it: out[199] equals src[99].
    const float next = src.samples[std::min<size_t>(j + 1, 99)];
    EXPECT_FLOAT_EQ(out.samples[2 * j + 1], 0.5f * src.samples[j] + 0.5f * next) << j;
  }
  EXPECT_EQ(out.samples.back(), src.samples.back());
}

TEST(Reechantillonner, CountsAndCopies) {
  const AudioBuffer three = {44100, {0.1f, 0.2f, 0.3f}};
  EXPECT_TRUE(reechantillonner(three, 8000).samples.empty());  // trunc(3 x 8000 / 44100) = 0
  const AudioBuffer same = reechantillonner(three, 44100);
  EXPECT_EQ(same.samples, three.samples);
  const AudioBuffer noRate = reechantillonner(AudioBuffer{0, {0.5f}}, 16000);
  EXPECT_EQ(noRate.sampleRate, 16000);
  EXPECT_EQ(noRate.samples, std::vector<float>{0.5f});
  EXPECT_TRUE(reechantillonner(three, -8000).samples.empty());
  try {
    // 3 x 1e15 / 44100 is about 6.8e10 samples, refused with an error instead of being allocated.
    reechantillonner(three, int64_t(1e15));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "son trop long");
  }
}

// parler gives the lock up while it speaks and holds it again when it
// returns or fails: another thread that wants the lock gets it only once
// this one lets it go.
TEST(Parler, HoldsTheLockAgainOnEveryWayOut) {
  initPkgAudio();
  Ref<Interp> I = newInterp();
  setCtx(std::make_shared<ExecCtx>());
  openGlobals(*I);
  enter(*I);
  const Value lib = openPackage(*I, "audio");
  ASSERT_EQ(lib.kind, vkTable);
  const Value parler = get(*lib.t, "parler");
  auto opts = newLTable();
  set(*opts, "vitesse", numV(0));
  // The failing call comes first, so the second one also shows that parler still works after an
  // error.
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    ValueList args = {strV("bonjour"), fails ? tableV(opts) : Value()};
    if (fails) {
      try {
        call(*I, parler, args);
        ADD_FAILURE();
      } catch (const VarnoError& e) {
        EXPECT_EQ(e.message, "parler : son trop long");
      }
    } else {
      EXPECT_EQ(call(*I, parler, args).size(), 1u);
    }
    std::atomic<bool> letGo{false};
    std::atomic<bool> sawHeld{false};
    // Blocks in enter until the lock is free. If parler had come back without the lock, this
    // thread could get in early and read letGo as false.
    std::thread other([&] {
      enter(*I);
      sawHeld = letGo.load();
      leave(*I);
    });
    // Set before leave: once the other thread can enter, it must already see true. The join comes
    // after leave, since waiting with the lock held would deadlock.
    letGo = true;
    leave(*I);
    other.join();
    enter(*I);
    EXPECT_TRUE(sawHeld);
  }
  shutdown(*I);
  leave(*I);
}

}  // namespace
}  // namespace varno
