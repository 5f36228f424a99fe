// When the UI loop may draw its next frame. UI thread only; the times are
// passed in, so that the rule can be followed without a real clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kbgui {

// Frames that come back to back (a drag, an animation, a script changing a
// control many times a second) are drawn at most once per interval:
// kFrameMs, more when a frame took long to draw (drawing takes at most
// about a quarter of the time, kFrameShare, up to kFrameMaxMs between
// frames; the time is the UI thread's processor time, so that neither a
// present waiting for the display nor a wait for a processor on a busy
// machine counts as drawing). A script filling a grid would otherwise have a frame drawn after
// each change the loop sees, and those frames, large ones above all, would
// take the CPU and the UI lock from the script; the user sees no more than
// the display shows anyway. Input handled meanwhile is drawn with the next
// frame.
//
// After a quiet moment the first frames are drawn at once, up to
// kFrameBurst of them: a click draws its button's look, and the label its
// handler changes a few milliseconds later, on the handler's thread, must
// not wait out an interval the click's frame opened. Every frame still
// costs its interval, so over any stretch of frames coming back to back
// there are at most kFrameBurst - 1 more than one per interval.
constexpr std::int64_t kFrameMs = 16;
constexpr std::int64_t kFrameShare = 4;
constexpr std::int64_t kFrameMaxMs = 100;
constexpr std::int64_t kFrameBurst = 3;

struct FrameClock {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  // When the frames drawn so far are paid for, each costing its interval
  // from the later of its start and the previous one's due time. A frame
  // may be drawn while this is at most kFrameBurst - 1 intervals ahead of
  // now; it is in the past when the loop has been quiet.
  Clock::time_point paidUntil{};
  Ms interval{kFrameMs};

  // Milliseconds until the next frame may be drawn; 0: now.
  std::int32_t wait(Clock::time_point now) const {
    const auto ahead = paidUntil - now;
    const auto allowed = interval * (kFrameBurst - 1);
    if (ahead <= allowed) return 0;
    return static_cast<std::int32_t>(std::chrono::ceil<Ms>(ahead - allowed).count());
  }

  // A frame begun at began whose drawing took the UI thread's processor
  // that long: it costs the interval that time sets.
  void frameDrawn(Clock::time_point began, std::chrono::nanoseconds drawing) {
    const auto took = std::chrono::duration_cast<Ms>(drawing).count();
    interval = Ms(std::clamp<std::int64_t>(took * kFrameShare, kFrameMs, kFrameMaxMs));
    paidUntil = std::max(paidUntil, began) + interval;
  }
};

}  // namespace kbgui
