#include "gui/app/frame_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kbgui {
namespace {

using Ms = std::chrono::milliseconds;
// An hour into the clock: the rule must not lean on its epoch.
const FrameClock::Clock::time_point kStart = FrameClock::Clock::time_point{} + std::chrono::hours(1);

// The loop's use of the clock on its own: each change (in milliseconds
// from kStart) is drawn as soon as the clock allows, each frame taking
// drawMs; a change made before the pending frame is drawn joins it.
// Returns when the frames were drawn.
std::vector<long> framesFor(const std::vector<long>& changes, long drawMs) {
  FrameClock clock;
  std::vector<long> frames;
  long free = 0;  // the loop is busy drawing until then
  for (long at : changes) {
    if (!frames.empty() && at <= frames.back()) continue;  // drawn with that frame
    const long from = std::max(at, free);
    const long drawAt = from + clock.wait(kStart + Ms(from));
    frames.push_back(drawAt);
    clock.frameDrawn(kStart + Ms(drawAt), Ms(drawMs));
    free = drawAt + drawMs;
  }
  return frames;
}

TEST(FrameClockTest, AClickAndTheLabelItsHandlerChangesAreDrawnAtOnce) {
  // Pointer on the button at 0, press at 300, release at 340, the label
  // changed by the handler's thread at 343; then the same click again.
  const std::vector<long> changes{0, 300, 340, 343, 700, 740, 741};
  EXPECT_EQ(framesFor(changes, 1), changes);
  // A press and release back to back (a click a tool sends) and
  // the label: still at once.
  const std::vector<long> tight{0, 1, 4};
  EXPECT_EQ(framesFor(tight, 1), tight);
}

TEST(FrameClockTest, FramesBackToBackComeOncePerIntervalAfterTheFirstFew) {
  struct Case {
    long drawMs;
    long interval;  // between frames once the first ones are out
  };
  for (const Case c : {Case{1, kFrameMs}, Case{10, 40}, Case{25, kFrameMaxMs}, Case{60, kFrameMaxMs}}) {
    SCOPED_TRACE(c.drawMs);
    // A change every millisecond for two seconds (a drag, a script filling
    // a grid).
    std::vector<long> changes;
    for (long t = 0; t < 2000; ++t) changes.push_back(t);
    const std::vector<long> frames = framesFor(changes, c.drawMs);
    ASSERT_GT(frames.size(), std::size_t(kFrameBurst) + 2);
    // The first kFrameBurst as soon as the loop is free...
    for (std::size_t i = 1; i < std::size_t(kFrameBurst); ++i) EXPECT_EQ(frames[i], frames[i - 1] + c.drawMs);
    // ...and over any stretch after them, no more than one per interval
    // beyond those few.
    for (std::size_t i = kFrameBurst; i < frames.size(); ++i) {
      EXPECT_GE(frames[i] - frames[0], long(i - (kFrameBurst - 1)) * c.interval) << "frame " << i;
    }
    // Still one per interval, not fewer.
    EXPECT_LE(long(frames.size()), 2000 / c.interval + kFrameBurst);
    EXPECT_GE(long(frames.size()), 2000 / (c.interval + c.drawMs + 1));
  }
}

TEST(FrameClockTest, AQuietMomentAfterADragGivesTheNextChangeItsFrameAtOnce) {
  std::vector<long> changes;
  for (long t = 0; t < 500; ++t) changes.push_back(t);  // a drag, paced
  // Quiet for the burst's intervals, then a click's release and label.
  const long quiet = 500 + kFrameBurst * kFrameMs;
  changes.push_back(quiet);
  changes.push_back(quiet + 3);
  const std::vector<long> frames = framesFor(changes, 1);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2], quiet);
  EXPECT_EQ(frames.back(), quiet + 3);
  // A change while the drag's frames are still paced waits its turn.
  FrameClock clock;
  long last = 0;
  for (long t : framesFor(std::vector<long>(changes.begin(), changes.begin() + 500), 1)) {
    clock.frameDrawn(kStart + Ms(t), Ms(1));
    last = t;
  }
  EXPECT_EQ(clock.wait(kStart + Ms(last + 1)), kFrameMs - 1);
  EXPECT_EQ(FrameClock{}.wait(kStart), 0);  // nothing drawn yet
}

}  // namespace
}  // namespace kbgui
