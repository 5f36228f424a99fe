// Tunes written as text: note names in equal temperament (A4 = 440 Hz) and
// melodies of notes and rests rendered as plucked tones of three harmonics.
#pragma once

#include <cstdint>
#include <string_view>

#include "media/audio/buffer.h"

namespace varno::audio {

// "A4", "C#5", "Bb3": letter A-G (either case), optional "#" or "b", then a
// signed octave number (4 when the rest is no integer). 0 when the name is
// not a note.
double noteFrequency(std::string_view name);

// Tokens separated by white space, each a note or R (rest), optionally
// ":" and a length in beats (1 when absent or unreadable). Normalised to
// 0.8. Throws ValueError(kTooLong) before allocating when the notes would
// pass kMaxSamples (a tempo of 0 does).
AudioBuffer renderMelody(std::string_view text, int64_t sampleRate, double tempo);

}  // namespace varno::audio
