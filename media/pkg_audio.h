// Package audio: speech from text, melodies, WAV files, phonemes, numbers
// in words and note frequencies, and the class `son` (a mono sound that
// can be saved, extended, normalised and copied).
#pragma once

#include <cstdint>

#include "lang/api.h"
#include "media/audio/buffer.h"

namespace varno {

// The module's start-up step: registers the package.
void initPkgAudio();
Value openAudio(Interp& ctx);

// A new `son` object owning the buffer.
Value sonV(audio::AudioBuffer buf);
// The buffer at the target rate by linear interpolation; a copy when the
// rate is the same, the source rate is not positive or there are no
// samples. Throws ValueError(kTooLong) before allocating past kMaxSamples.
audio::AudioBuffer reechantillonner(const audio::AudioBuffer& src, int64_t target);

}  // namespace varno
