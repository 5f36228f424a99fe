// Formant speech: phonemes rendered sample by sample by a glottal pulse
// train through a cascade of two-pole resonators, a filtered noise source
// for fricatives and bursts, then smoothed and normalised to 0.85.
//
// Deterministic: the noise comes from the system's generator seeded with
// 1234 at every call, so the same arguments always give the same samples.
// Nothing is shared between calls but the read-only phoneme table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "media/audio/buffer.h"

namespace varno::audio {

enum PhonemeKind : uint8_t {
  pkVowel = 0,
  pkNasalVowel = 1,
  pkNasal = 2,
  pkLiquid = 3,
  pkGlide = 4,
  pkFricative = 5,
  pkPlosive = 6,
  pkPause = 7,
};

struct Phoneme {
  std::string symbol;
  PhonemeKind kind = pkPause;
  double f1 = 0, f2 = 0, f3 = 0;
  bool voiced = false;
  double noiseFreq = 0;  // 0: no noise resonator
  double noiseBandwidth = 0;
  double duration = 0;  // seconds at speed 1
  double amplitude = 0;
};

Phoneme ph(std::string symbol, PhonemeKind kind, double f1, double f2, double f3, bool voiced, double noiseFreq,
           double noiseBandwidth, double duration, double amplitude);

// The 35 phonemes by symbol; filled once, read-only afterwards.
const std::unordered_map<std::string, Phoneme>& phonemeTable();

struct Resonator {
  double a = 0, b = 0, c = 0;
  double y1 = 0, y2 = 0;
};
void setRes(Resonator& r, double frequency, double bandwidth, double sampleRate);
double run(Resonator& r, double input);

// The text spoken at the rate, around the pitch in Hz, faster for a larger
// speed. Throws ValueError(kTooLong) before allocating when the phonemes
// would pass kMaxSamples (a speed of 0 does).
AudioBuffer speak(std::string_view text, std::string_view code, int64_t sampleRate, double pitch, double speed);

}  // namespace varno::audio
