// The sound buffer and its WAV files, checked against python3's wave
// module, sox and hand-made files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "media/audio/buffer.h"
#include "audio_fixture.h"

namespace varno::audio {
namespace {

using testing::fileBytes;
using testing::kPython;
using testing::runCommand;

// Checks the WAV code from both sides: what writeWav makes is read back by readWavInfo and
// readWav, by python3 and by soxi, while files made by sox and by a python script go through the
// same two readers. Tests on the fixture keep their files in its folder, reached through path(),
// and the buffer edits at the end need no file. The outside tools have to be installed, since
// their output or exit status is compared.
class Wav : public testing::MediaDir {};

// Holds for files made by writeWav, whose header takes 44 bytes, so sample i starts at 44 + 2i.
// The copy avoids an unaligned read, and the index is not checked, so the caller compares the file
// size first.
int16_t wavSampleAt(const std::string& bytes, size_t i) {
  int16_t v;
  std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
  return v;
}

TEST_F(Wav, WrittenFileReadsBackHereAndInOtherTools) {
  AudioBuffer b = newAudio(16000);
  for (int i = 0; i < 1600; ++i) b.samples.push_back(static_cast<float>(std::sin(i * 0.1)));
  // Full scale is the one value that cannot come back unchanged, as 16 bits stop at 32767.
  b.samples.push_back(1.0f);
  const std::string p = path("rond.wav");
  writeWav(p, b);

  const WavInfo info = readWavInfo(p);
  EXPECT_EQ(info.sampleRate, 16000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_DOUBLE_EQ(info.duration, 1601.0 / 16000);

  const AudioBuffer back = readWav(p);
  ASSERT_EQ(back.samples.size(), b.samples.size());
  for (size_t i = 0; i < b.samples.size(); ++i) {
    const float q = back.samples[i] * 32768.0f;
    EXPECT_EQ(q, std::trunc(q));  // quantised to 1/32768
    // Writing scales by 32767 and truncates, reading divides by 32768. Each step loses at most
    // 1/32768, so the error stays under 2/32768 = 1/16384, just inside this tolerance.
    EXPECT_NEAR(back.samples[i], b.samples[i], 1.0 / 16000);
  }
  EXPECT_EQ(back.samples.back(), 32767.0f / 32768.0f);

  EXPECT_EQ(runCommand(std::string(kPython) + " -c \"import wave; w = wave.open('" + p +
                       "'); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\""),
            "1 2 16000 1601\n");
  std::string soxi;
  // Each option makes soxi print a single value, hence four runs joined in a fixed order. Its
  // error output is merged in, so a failure shows up in the comparison.
  for (const char* opt : {"-r", "-c", "-b", "-s"}) soxi += runCommand(std::string("soxi ") + opt + " " + p + " 2>&1");
  EXPECT_EQ(soxi, "16000\n1\n16\n1601\n");
}

TEST_F(Wav, WrittenValuesAreClampedTruncatedAndNaNIsZero) {
  AudioBuffer b = newAudio(8000);
  b.samples = {1.5f,
               -2.0f,
               0.99999f,
               -0.99999f,
               std::numeric_limits<float>::quiet_NaN(),
               std::numeric_limits<float>::infinity(),
               -1.0f,
               0.5f};
  const std::string p = path("bornes.wav");
  writeWav(p, b);
  const std::string bytes = fileBytes(p);
  ASSERT_EQ(bytes.size(), 44u + 16);
  // Values are clamped to ±1 and then multiplied by 32767, so -2 gives -32767 and -32768 does not
  // appear. Truncation goes toward zero: 0.5 gives 16383.5 and is stored as 16383.
  const int16_t want[] = {32767, -32767, 32766, -32766, 0, 32767, -32767, 16383};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wavSampleAt(bytes, i), want[i]) << i;
  // The header, field by field.
  uint32_t u32;
  std::memcpy(&u32, bytes.data() + 4, 4);
  // The RIFF size leaves out its own first 8 bytes: 60 - 8 = 52.
  EXPECT_EQ(u32, 36u + 16);
  std::memcpy(&u32, bytes.data() + 28, 4);
  // Bytes per second: 8000 samples of 2 bytes on one channel.
  EXPECT_EQ(u32, 16000u);
  std::memcpy(&u32, bytes.data() + 40, 4);
  EXPECT_EQ(u32, 16u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(bytes.substr(36, 4), "data");
}

TEST_F(Wav, FailedWriteKeepsTheMessageAndTheOldFile) {
  const AudioBuffer b = newAudio(8000);
  try {
    writeWav(path("absent/x.wav"), b);
    // FAIL leaves the test at once, so the checks below run only if this write threw.
    FAIL() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "impossible d'écrire " + path("absent/x.wav"));
  }
  // A device that takes no byte (a full disk): the failure is reported.
  EXPECT_THROW(writeWav("/dev/full", b), IOError);
  // A folder in the way: refused, and nothing in it changes.
  std::filesystem::create_directory(path("dossier.wav"));
  EXPECT_THROW(writeWav(path("dossier.wav"), b), IOError);
  EXPECT_TRUE(std::filesystem::is_directory(path("dossier.wav")));
}

TEST_F(Wav, FilesMadeBySox) {
  struct Case {
    const char* args;
    int64_t rate, channels, bits;
    // Counts one sample a frame: half a second of stereo at 22050 gives 11025 because the two
    // channels become one. Other widths give an empty buffer without an error, though the rate is
    // still filled in.
    size_t samples;  // 16-bit only are decoded
  };
  const Case cases[] = {
      {"-r 8000 -b 8 -c 2", 8000, 2, 8, 0},
      {"-r 8000 -b 8 -c 1", 8000, 1, 8, 0},
      {"-r 22050 -b 16 -c 2", 22050, 2, 16, 11025},
      {"-r 44100 -b 24 -c 1", 44100, 1, 24, 0},
      {"-r 16000 -e floating-point -b 32 -c 1", 16000, 1, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string p = path("sox.wav");
    // Starts at a failing value, so a command that sets no status cannot pass for a success.
    int st = -1;
    runCommand(std::string("sox -n ") + c.args + " " + p + " synth 0.5 sine 440 2>&1", &st);
    ASSERT_EQ(st, 0);
    const WavInfo info = readWavInfo(p);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_NEAR(info.duration, 0.5, 1e-9);  // 8-bit mono: one byte a frame
    const AudioBuffer b = readWav(p);
    EXPECT_EQ(b.sampleRate, c.rate);
    EXPECT_EQ(b.samples.size(), c.samples);
  }
}

TEST_F(Wav, HandMadeLayouts) {
  int st = -1;
  runCommand(std::string(kPython) + " " KBVARNO_TEST_MEDIA_DIR "/wav_fixtures.py " + dir_, &st);
  ASSERT_EQ(st, 0);
  // Duration and samples are checked apart because they can differ. In cut_body.wav, 7 bytes count
  // as 3.5 samples of time while three whole samples are decoded; in two_data.wav the duration
  // covers one sample while three are returned. A file without a fmt chunk gives zeros, not an
  // error.
  struct Case {
    const char* file;
    int64_t rate, channels, bits;
    double duration;
    std::vector<float> samples;
  };
  std::vector<float> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(float(i) / 32768);
  const Case cases[] = {
      {"stereo_opposite.wav", 8000, 2, 16, 2.0 / 8000, {0.0f, 0.0f}},
      {"odd_list.wav", 8000, 1, 16, 3.0 / 8000, {0.5f, -0.5f, 32767.0f / 32768}},
      // The duration counts the bytes present, not the size claimed.
      {"cut_body.wav", 8000, 1, 16, 3.5 / 8000, {100.0f / 32768, 200.0f / 32768, 300.0f / 32768}},
      {"claims_hours.wav", 8000, 1, 16, 100.0 / 8000, hundred},
      {"zero_channels.wav", 8000, 0, 16, 8.0 / 8000, {}},
      {"two_data.wav", 8000, 1, 16, 1.0 / 8000, {0.25f, 0.25f, -0.25f}},
      {"huge_chunk.wav", 8000, 1, 16, 0.0, {}},
      {"no_fmt.wav", 0, 0, 0, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const WavInfo info = readWavInfo(path(c.file));
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_DOUBLE_EQ(info.duration, c.duration);
    EXPECT_EQ(readWav(path(c.file)).samples, c.samples);
  }
  // A header that cannot give a duration: no fmt field past the chunk or
  // the file, no rate of 0.
  for (const char* bad : {"not_riff.wav", "short.wav", "fmt_past_end.wav", "fmt_short.wav", "rate_zero.wav"}) {
    // Round 0 calls readWavInfo and round 1 readWav; both must refuse the file with the same
    // message.
    for (int which = 0; which < 2; ++which) {
      try {
        if (which)
          readWav(path(bad));
        else
          readWavInfo(path(bad));
        // Unlike FAIL, this records the failure and goes on, so the remaining files are still
        // tried.
        ADD_FAILURE() << bad;
      } catch (const IOError& e) {
        EXPECT_EQ(std::string(e.what()), "fichier WAV invalide : " + path(bad));
      }
    }
  }
  try {
    readWav(path("absent.wav"));
    ADD_FAILURE();
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "impossible de lire " + path("absent.wav") + " : fichier ou dossier introuvable");
  }
  EXPECT_THROW(readWavInfo(dir_), IOError);
}

TEST(SoundBuffer, EditsAndCounts) {
  AudioBuffer b = newAudio(16000);
  silence(b, 0.5);
  EXPECT_EQ(b.samples.size(), 8000u);
  // A negative or NaN length adds nothing and raises nothing.
  silence(b, -1);
  silence(b, std::nan(""));
  EXPECT_EQ(b.samples.size(), 8000u);
  EXPECT_DOUBLE_EQ(duration(b), 0.5);

  // Counts from huge numbers are refused before anything is allocated.
  for (double s : {1e300, std::numeric_limits<double>::infinity(), 16778.0}) {
    try {
      // Even the smallest of these, 16778 s at 16000 samples a second, asks for 268,448,000
      // samples.
      silence(b, s);
      ADD_FAILURE() << s;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "son trop long");
    }
  }
  EXPECT_EQ(b.samples.size(), 8000u);

  const AudioBuffer other = {8000, {0.25f, -0.5f}};
  // Samples are appended as they are, without resampling: the 8000 rate of the other buffer is
  // ignored.
  concat(b, other);
  EXPECT_EQ(b.samples.size(), 8002u);
  EXPECT_EQ(b.sampleRate, 16000);
  // Appending a buffer to itself must double it exactly, although the source grows while it is
  // being read.
  concat(b, b);
  EXPECT_EQ(b.samples.size(), 16004u);
  EXPECT_EQ(b.samples.back(), -0.5f);

  // The peak is the largest absolute value, here 0.5, so the gain is 0.85 / 0.5 = 1.7 and 0.25
  // becomes 0.425.
  normalize(b, 0.85);
  EXPECT_EQ(b.samples.back(), -0.85f);
  EXPECT_EQ(b.samples[8000], 0.425f);
  AudioBuffer quiet = {8000, {0.0f, 0.0f}};
  // A silent buffer has a peak of 0 and is left alone, as dividing by it would fill it with NaN.
  normalize(quiet, 0.9);
  EXPECT_EQ(quiet.samples, (std::vector<float>{0.0f, 0.0f}));
  AudioBuffer withNaN = {8000, {std::nanf(""), 0.5f}};
  normalize(withNaN, -1.0);  // NaN skipped; a negative peak inverts
  EXPECT_EQ(withNaN.samples[1], -1.0f);

  // The division is done in floating point, so a rate of 0 gives infinity with samples and NaN
  // without, not a crash.
  EXPECT_TRUE(std::isinf(duration(AudioBuffer{0, {0.0f}})));
  EXPECT_TRUE(std::isnan(duration(AudioBuffer{0, {}})));

  EXPECT_EQ(sampleCount(std::nan("")), 0);
  // Converting an out-of-range double to an integer is undefined in C++, so huge values must stop
  // at the ends of the range.
  EXPECT_EQ(sampleCount(1e300), INT64_MAX);
  EXPECT_EQ(sampleCount(-1e300), INT64_MIN);
  // Truncated toward zero; rounding down would give -3.
  EXPECT_EQ(sampleCount(-2.7), -2);
  EXPECT_EQ(sampleCount(2.7), 2);
}

}  // namespace
}  // namespace varno::audio
