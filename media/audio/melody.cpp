// Note frequencies and melodies; see melody.h.
#include "media/audio/melody.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace varno::audio {

namespace {

// The whole text as a signed decimal integer ("+" allowed), or false.
bool mdInteger(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The parse must stop exactly at the end of the text. A refused text may still have written
  // `out`: "4x" stores 4 and then returns false, which is why callers set their default again
  // after a failure.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The whole text as a decimal float, or false.
bool mdNumber(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars also accepts "inf" and "nan"; renderMelody relies on sampleCount to turn such
  // lengths into a count it can refuse or skip.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool mdBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct MdNote {
  double f;  // 0: silence
  double D;  // seconds
  int64_t n;
};

}  // namespace

double noteFrequency(std::string_view name) {
  if (name.size() < 2) return 0;
  // Semitones from the A of the same octave. Octaves start at C, so C to G lie below A and only B
  // lies above it.
  static constexpr int kOffset[7] = {0, 2, -9, -7, -5, -4, -2};  // A B C D E F G
  const char letter = asciiUpperChar(name[0]);
  if (letter < 'A' || letter > 'G') return 0;
  int s = kOffset[letter - 'A'];
  std::string_view octaveText = name.substr(1);
  if (name[1] == '#') {
    ++s;
    octaveText = name.substr(2);
  } else if (name[1] == 'b') {
    --s;
    octaveText = name.substr(2);
  }
  int64_t octave = 4;
  if (!mdInteger(octaveText, octave)) octave = 4;
  // "C#5" gives s = -9 + 1 = -8, then (-8 + 12) / 12 = 1/3 of an octave above 440 Hz, about 554.4
  // Hz.
  return 440.0 * std::pow(2.0, (static_cast<double>(s) + 12.0 * (static_cast<double>(octave) - 4.0)) / 12.0);
}

// Works in two passes: the first parses and counts samples, so the limit is checked before memory
// is reserved; the second renders the notes in order.
AudioBuffer renderMelody(std::string_view text, int64_t sampleRate, double tempo) {
  AudioBuffer buf = newAudio(sampleRate);
  const double rate = static_cast<double>(sampleRate);
  std::vector<MdNote> notes;
  int64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    if (mdBlank(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && !mdBlank(text[j])) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    const size_t c1 = token.find(':');
    const std::string_view head = token.substr(0, c1);
    double beats = 1;
    if (c1 != std::string_view::npos) {
      const size_t c2 = token.find(':', c1 + 1);
      const std::string_view len =
          token.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
      if (!mdNumber(len, beats)) beats = 1;
    }
    const double D = beats * 60.0 / tempo;
    // A head that is no note also gets frequency 0, so it sounds as a rest and keeps its length.
    const double f = asciiUpper(head) == "R" ? 0.0 : noteFrequency(head);
    const int64_t n = sampleCount(D * rate);
    if (n <= 0) continue;
    // Written as a subtraction because n may be INT64_MAX, which would overflow `count + n`.
    if (n > kMaxSamples - count) throw ValueError(kTooLong);
    count += n;
    notes.push_back({f, D, n});
  }
  reserveSamples(buf, count);
  for (const MdNote& note : notes) {
    // The decay follows the note's length, down to exp(-2.5), about 8 %, at its end; the 0.2 s
    // floor keeps very short notes from dying at once.
    const double tau = std::max(note.D, 0.2);
    const double w = 2.0 * std::numbers::pi * note.f;
    for (int64_t k = 0; k < note.n; ++k) {
      const double t = static_cast<double>(k) / rate;
      const double a = t < 0.01 ? t / 0.01 : 1.0;
      double e = a * std::exp(-2.5 * t / tau);
      // The last 20 ms fade linearly to 0, so that a note does not stop with a click.
      if (note.D - t < 0.02) e *= std::max(0.0, (note.D - t) / 0.02);
      const double y = note.f > 0 ? std::sin(w * t) + 0.4 * std::sin(2.0 * w * t) + 0.15 * std::sin(3.0 * w * t) : 0.0;
      buf.samples.push_back(static_cast<float>(e * y * 0.4));
    }
  }
  normalize(buf, 0.8);
  return buf;
}

}  // namespace varno::audio
