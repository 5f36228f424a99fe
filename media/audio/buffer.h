// The one kind of sound of the system: a mono buffer of float samples at a
// sample rate, its small edits, and WAV files in and out.
//
// Invariants:
// - No operation here makes a buffer longer than kMaxSamples samples: every
//   count that comes from a number (seconds, beats, a rate) goes through
//   sampleCount and is checked by reserveSamples before anything is
//   allocated, so that no number can fill the memory.
// - Samples keep whatever value they are given (even out of [-1, 1], even
//   NaN) until they are written: writeWav clamps, and writes NaN as 0.
// Knows no interpreter: its failures are ValueError (a sound too long) and
// IOError (a file), whose messages the package puts behind its prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno::audio {

struct AudioBuffer {
  int64_t sampleRate = 0;
  std::vector<float> samples;
};

// What a WAV header says; a field the file does not supply stays 0.
struct WavInfo {
  int64_t sampleRate = 0;
  int64_t channels = 0;
  int64_t bitsPerSample = 0;
  double duration = 0;
};

// 2^28 samples: about 4.6 hours at 16 kHz and 1 GiB of floats.
inline constexpr int64_t kMaxSamples = int64_t(1) << 28;
// The message of every refusal of a sound beyond kMaxSamples.
inline constexpr const char* kTooLong = "son trop long";

// A sample count from a float: truncated toward zero, saturating at the
// int64 range, NaN giving 0. Converting an out-of-range float directly is
// undefined, and infinities come easily (a duration divided by a tempo 0).
int64_t sampleCount(double x);
// Makes room for `more` samples after the current ones, or throws
// ValueError(kTooLong) when the result would pass kMaxSamples. A count of
// 0 or less needs no room.
void reserveSamples(AudioBuffer& buf, int64_t more);

AudioBuffer newAudio(int64_t sampleRate);
// Appends trunc(seconds x sampleRate) zero samples (none when that is 0 or
// negative).
void silence(AudioBuffer& buf, double seconds);
// Appends the other buffer's samples as they are; the rates are not
// compared and `buf` keeps its own.
void concat(AudioBuffer& buf, const AudioBuffer& other);
// Samples / rate; infinite or NaN for a rate of 0, by float division.
double duration(const AudioBuffer& buf);
// Scales so that the largest magnitude (NaN skipped) becomes `peak`, in
// 32-bit floats; silence is left as it is; a negative peak inverts.
void normalize(AudioBuffer& buf, double peak);

// The header of a WAV file. Throws IOError: "impossible de lire <path> :
// <reason>" when the file cannot be read, "fichier WAV invalide : <path>"
// when it is shorter than 44 bytes, is not RIFF/WAVE, or has a "fmt "
// chunk without its 16 bytes or with a rate of 0. The duration is that of
// the data bytes present in the file.
WavInfo readWavInfo(const std::string& path);
// The same header read from bytes in memory; `name` stands for the path in
// the message.
WavInfo parseWavInfo(std::string_view bytes, const std::string& name);
// The samples of a 16-bit PCM WAV file mixed down to mono (every "data"
// chunk, in file order; a body cut short gives the frames present). Other
// depths give an empty buffer with the file's rate. Same failures as
// readWavInfo, and ValueError(kTooLong) past kMaxSamples frames.
AudioBuffer readWav(const std::string& path);
// Writes a 16-bit mono PCM file, replacing the old one whole or not at all.
// Throws IOError("impossible d'écrire " + path) on any failure.
void writeWav(const std::string& path, const AudioBuffer& buf);

}  // namespace varno::audio
