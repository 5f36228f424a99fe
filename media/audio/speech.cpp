// The formant synthesiser; see speech.h.
#include "media/audio/speech.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/errors.h"
#include "base/random.h"
#include "base/text.h"
#include "media/audio/phonemes.h"

namespace varno::audio {

Phoneme ph(std::string symbol, PhonemeKind kind, double f1, double f2, double f3, bool voiced, double noiseFreq,
           double noiseBandwidth, double duration, double amplitude) {
  return Phoneme{std::move(symbol), kind, f1, f2, f3, voiced, noiseFreq, noiseBandwidth, duration, amplitude};
}

namespace {

std::unordered_map<std::string, Phoneme> spBuildTable() {
  const Phoneme rows[] = {
      ph("a", pkVowel, 750, 1300, 2600, true, 0, 0, 0.11, 1.0),
      ph("e", pkVowel, 360, 2150, 2850, true, 0, 0, 0.10, 1.0),
      ph("E", pkVowel, 530, 1800, 2550, true, 0, 0, 0.10, 1.0),
      ph("i", pkVowel, 280, 2250, 3000, true, 0, 0, 0.09, 1.0),
      ph("o", pkVowel, 380, 780, 2450, true, 0, 0, 0.10, 1.0),
      ph("O", pkVowel, 520, 950, 2450, true, 0, 0, 0.10, 1.0),
      ph("u", pkVowel, 300, 760, 2250, true, 0, 0, 0.10, 1.0),
      ph("y", pkVowel, 280, 1800, 2250, true, 0, 0, 0.09, 1.0),
      ph("2", pkVowel, 380, 1500, 2350, true, 0, 0, 0.10, 1.0),
      ph("@", pkVowel, 480, 1450, 2450, true, 0, 0, 0.07, 0.8),
      ph("A~", pkNasalVowel, 650, 1050, 2550, true, 0, 0, 0.13, 1.0),
      ph("O~", pkNasalVowel, 430, 800, 2400, true, 0, 0, 0.13, 1.0),
      ph("E~", pkNasalVowel, 560, 1550, 2550, true, 0, 0, 0.13, 1.0),
      ph("m", pkNasal, 260, 1000, 2300, true, 0, 0, 0.07, 0.55),
      ph("n", pkNasal, 260, 1500, 2500, true, 0, 0, 0.07, 0.55),
      ph("J", pkNasal, 260, 2000, 2800, true, 0, 0, 0.08, 0.55),
      ph("l", pkLiquid, 360, 1300, 2600, true, 0, 0, 0.06, 0.75),
      ph("R", pkLiquid, 500, 1250, 2300, true, 1200, 1200, 0.06, 0.6),
      ph("w", pkGlide, 300, 700, 2200, true, 0, 0, 0.05, 0.8),
      ph("j", pkGlide, 270, 2250, 3000, true, 0, 0, 0.05, 0.8),
      ph("f", pkFricative, 300, 1500, 2500, false, 5000, 4000, 0.09, 0.35),
      ph("v", pkFricative, 300, 1500, 2500, true, 4500, 4000, 0.07, 0.4),
      ph("s", pkFricative, 300, 1700, 2600, false, 6500, 2500, 0.10, 0.6),
      ph("z", pkFricative, 300, 1700, 2600, true, 6000, 2500, 0.08, 0.5),
      ph("S", pkFricative, 300, 1700, 2500, false, 3200, 1500, 0.10, 0.6),
      ph("Z", pkFricative, 300, 1700, 2500, true, 3000, 1500, 0.08, 0.5),
      ph("p", pkPlosive, 300, 900, 2300, false, 900, 1500, 0.08, 0.6),
      ph("b", pkPlosive, 300, 900, 2300, true, 800, 1500, 0.07, 0.5),
      ph("t", pkPlosive, 300, 1700, 2600, false, 4000, 2500, 0.08, 0.6),
      ph("d", pkPlosive, 300, 1700, 2600, true, 3500, 2500, 0.07, 0.5),
      ph("k", pkPlosive, 300, 1900, 2500, false, 2200, 1500, 0.08, 0.6),
      ph("g", pkPlosive, 300, 1900, 2500, true, 2000, 1500, 0.07, 0.5),
      ph("_", pkPause, 500, 1500, 2500, false, 0, 0, 0.25, 0.0),
      ph(",", pkPause, 500, 1500, 2500, false, 0, 0, 0.18, 0.0),
      ph("|", pkPause, 500, 1500, 2500, false, 0, 0, 0.015, 0.0),
  };
  std::unordered_map<std::string, Phoneme> t;
  for (const Phoneme& p : rows) t.emplace(p.symbol, p);
  return t;
}

// A question ends with "?" once the white space around it is removed.
bool spIsQuestion(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Walk back over one character at a time: ASCII blanks and the
    // Unicode spaces (U+0085, U+00A0, U+1680, U+2000-200A, U+2028/9,
    // U+202F, U+205F, U+3000).
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    char32_t cp;
    if (!utf8Decode(text, pos, cp) || pos != end) return false;
    const bool space = (cp >= 9 && cp <= 13) || cp == ' ' || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
                       cp == 0x3000;
    if (!space) return cp == U'?';
    end = start;
  }
  return false;
}

// cos(x) for the glottal pulse, whose angle lies in [0, pi] unless the
// pitch is negative: there, -sin(x - pi/2) by its Taylor series to the
// 15th power (error below 1e-11), some ten times cheaper than the library's
// cos; elsewhere the library's.
double spPulseCos(double x) {
  if (!(x >= 0.0 && x <= std::numbers::pi)) return std::cos(x);
  const double y = x - std::numbers::pi / 2, y2 = y * y;
  double s = 1.0 / 1307674368000.0;  // 1/15!
  s = s * -y2 + 1.0 / 6227020800.0;
  s = s * -y2 + 1.0 / 39916800.0;
  s = s * -y2 + 1.0 / 362880.0;
  s = s * -y2 + 1.0 / 5040.0;
  s = s * -y2 + 1.0 / 120.0;
  s = s * -y2 + 1.0 / 6.0;
  s = s * -y2 + 1.0;
  return -(y * s);
}

// The two exponentials of setRes for one bandwidth.
struct SpBandwidth {
  double half;  // exp(-pi bw T)
  double full;  // exp(-2 pi bw T)
};
SpBandwidth spBandwidth(double bandwidth, double T) {
  return {std::exp(-std::numbers::pi * bandwidth * T), std::exp(-2.0 * std::numbers::pi * bandwidth * T)};
}
// setRes with the bandwidth's exponentials known: the same coefficients.
void spMoveFormant(Resonator& r, double frequency, const SpBandwidth& bw, double T) {
  r.c = -bw.full;
  r.b = 2.0 * bw.half * std::cos(2.0 * std::numbers::pi * frequency * T);
  r.a = 1.0 - r.b - r.c;
}

}  // namespace

// Built on the first use: a program that never speaks never builds it. A
// function-local static, so that threads speaking at once wait for one
// build and none sees it half built.
const std::unordered_map<std::string, Phoneme>& phonemeTable() {
  static const std::unordered_map<std::string, Phoneme> table = spBuildTable();
  return table;
}

void setRes(Resonator& r, double frequency, double bandwidth, double sampleRate) {
  const double T = 1.0 / sampleRate;
  r.c = -std::exp(-2.0 * std::numbers::pi * bandwidth * T);
  r.b = 2.0 * std::exp(-std::numbers::pi * bandwidth * T) * std::cos(2.0 * std::numbers::pi * frequency * T);
  r.a = 1.0 - r.b - r.c;
}

double run(Resonator& r, double input) {
  const double y = r.a * input + r.b * r.y1 + r.c * r.y2;
  r.y2 = r.y1;
  r.y1 = y;
  return y;
}

AudioBuffer speak(std::string_view text, std::string_view code, int64_t sampleRate, double pitch, double speed) {
  AudioBuffer buf = newAudio(sampleRate);
  const PhonemeList L = textToPhonemes(text, code);
  const double rate = static_cast<double>(sampleRate);
  const double T = 1.0 / rate;

  // The phonemes once looked up, their sample counts, and the refusal of a
  // sound too long before anything is allocated.
  struct Step {
    const Phoneme* p;
    int64_t n;
    bool beforePause;  // the next symbol of L is "_"
  };
  std::vector<Step> steps;
  double total = 0;
  int64_t count = 0;
  const std::unordered_map<std::string, Phoneme>& table = phonemeTable();
  for (size_t j = 0; j < L.size(); ++j) {
    auto it = table.find(L[j]);
    if (it == table.end()) continue;
    const Phoneme& p = it->second;
    total += p.duration / speed;
    const int64_t n = sampleCount(p.duration / speed * rate);
    if (n > 0) {
      if (n > kMaxSamples - count) throw ValueError(kTooLong);
      count += n;
    }
    steps.push_back({&p, n, j + 1 < L.size() && L[j + 1] == "_"});
  }
  if (!(total >= 0.01)) total = 0.01;
  reserveSamples(buf, count);

  Resonator R1, R2, R3, R4, RN;
  setRes(R4, 3500, 250, rate);
  // The formants' bandwidths are fixed: their exponentials once per call.
  const SpBandwidth fixed[3] = {spBandwidth(80, T), spBandwidth(100, T), spBandwidth(140, T)};
  const double F = 0.012 * rate;
  const double noiseLimit = 0.45 * rate;
  const bool question = spIsQuestion(text);
  const Phoneme* prev = &table.at("_");
  double t = 0, phase = 0;
  RandomState rng = RandomState::seeded(1234);
  // The 5 Hz vibrato sin(10 pi t), turned by one sample's angle at each
  // sample (a rotation costs a few products where sin costs a hundred
  // instructions) and taken exactly again every kVibratoAnchor samples,
  // so that rounding never drifts far.
  constexpr int64_t kVibratoAnchor = 4096;
  const double vibratoStep = 10.0 * std::numbers::pi * T;
  const double stepSin = std::sin(vibratoStep), stepCos = std::cos(vibratoStep);
  double vibSin = 0, vibCos = 1;
  int64_t sampleIndex = 0;

  for (const Step& st : steps) {
    const Phoneme& cur = *st.p;
    const int64_t N = st.n;
    const double nd = static_cast<double>(N);
    for (int64_t k = 0; k < N; ++k) {
      const double kd = static_cast<double>(k);
      const double p = kd / nd;
      const double s = prev->kind == pkPause ? 1.0 : std::min(p / 0.35, 1.0);
      if (k % 16 == 0) {
        spMoveFormant(R1, prev->f1 + (cur.f1 - prev->f1) * s, fixed[0], T);
        spMoveFormant(R2, prev->f2 + (cur.f2 - prev->f2) * s, fixed[1], T);
        spMoveFormant(R3, prev->f3 + (cur.f3 - prev->f3) * s, fixed[2], T);
        // The noise resonator's settings are the phoneme's own: the same
        // at every 16th sample, so computed at its first.
        if (k == 0 && cur.noiseFreq > 0) setRes(RN, std::min(cur.noiseFreq, noiseLimit), cur.noiseBandwidth, rate);
      }
      if (sampleIndex++ % kVibratoAnchor == 0) {
        vibSin = std::sin(10.0 * std::numbers::pi * t);
        vibCos = std::cos(10.0 * std::numbers::pi * t);
      } else {
        const double turned = vibSin * stepCos + vibCos * stepSin;
        vibCos = vibCos * stepCos - vibSin * stepSin;
        vibSin = turned;
      }
      double f0 = pitch * (1.08 - 0.16 * t / total) * (1.0 + 0.01 * vibSin);
      // The rise of a question falls on the symbol before each "_", which
      // is always a pause: kept as the rule is, it is not heard.
      if (question && st.beforePause) f0 *= 1.0 + 0.4 * p;
      phase += f0 / rate;
      if (phase >= 1.0) phase -= 1.0;
      double g;
      if (phase < 0.6)
        g = 0.5 * (1.0 - spPulseCos(phase * (std::numbers::pi / 0.6)));
      else if (phase < 0.75)
        g = spPulseCos((phase - 0.6) * (std::numbers::pi / 0.3));
      else
        g = 0.0;
      const double v = g - 0.5;
      const double noise = 2.0 * rng.uniform() - 1.0;
      double e = 1.0;
      if (kd < F) e = kd / F;
      if (nd - kd < F) e = std::min(e, (nd - kd) / F);
      double x = 0.0;
      switch (cur.kind) {
        case pkVowel:
        case pkNasalVowel:
        case pkNasal:
        case pkLiquid:
        case pkGlide: {
          double y = run(R4, run(R3, run(R2, run(R1, v))));
          if (cur.kind == pkNasalVowel)
            y *= 0.85;
          else if (cur.kind == pkNasal)
            y *= 0.6;
          if (cur.noiseFreq > 0) y += 0.15 * run(RN, noise);
          x = e * cur.amplitude * y;
          break;
        }
        case pkFricative: {
          double y = 0.9 * run(RN, noise);
          if (cur.voiced) y = 0.6 * y + 0.4 * run(R2, run(R1, v));
          x = e * cur.amplitude * y;
          break;
        }
        case pkPlosive:
          if (p < 0.55) {
            x = cur.voiced ? 0.15 * run(R1, v) : 0.0;
          } else if (p < 0.8) {
            x = 1.5 * cur.amplitude * run(RN, noise);
          } else {
            const double source = cur.voiced ? v : 0.3 * noise;
            x = 0.6 * cur.amplitude * run(R3, run(R2, run(R1, source)));
          }
          break;
        case pkPause: x = 0.0; break;
      }
      buf.samples.push_back(static_cast<float>(x));
      t += T;
    }
    if (!(cur.kind == pkPause && cur.symbol != "_")) prev = &cur;
  }

  double y = 0;
  for (float& sample : buf.samples) {
    y = 0.35 * y + 0.65 * sample;
    sample = static_cast<float>(y);
  }
  normalize(buf, 0.85);
  return buf;
}

}  // namespace varno::audio
