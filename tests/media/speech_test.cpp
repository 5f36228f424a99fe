// Formant speech and melodies: lengths, peaks, determinism, and the
// spectrum of a vowel measured with numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "base/random.h"
#include "media/audio/melody.h"
#include "media/audio/phonemes.h"
#include "media/audio/speech.h"
#include "audio_fixture.h"

namespace varno::audio {
namespace {

using testing::fileBytes;
using testing::kPython;
using testing::runCommand;

// Checks the speech synthesiser and the melody renderer through the buffers they return: sample
// counts, peak level, exact repeatability and the refusal of sounds too long to allocate. Speech
// is also compared sample by sample with a Python script fed the same phonemes, and the spectrum
// of one long vowel is measured with numpy. A last speech case checks no sound quality but leaves
// recordings and pictures for a person. The peak helper starts from 0, so an empty buffer counts
// as silent.
float spPeakOf(const AudioBuffer& b) {
  float m = 0;
  for (float s : b.samples) m = std::max(m, std::fabs(s));
  return m;
}

// FNV-1a of the samples' bytes: any change of any sample changes it.
uint64_t spSamplesHash(const AudioBuffer& b) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = reinterpret_cast<const unsigned char*>(b.samples.data());
  // Hashes bytes, not values: 0.0 and -0.0 compare equal as floats but give different hashes.
  for (size_t i = 0; i < b.samples.size() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

TEST(Speech, LengthFollowsThePhonemeTable) {
  // b O~ Z u R | , m O~ d | _ : 1120 2080 1280 1600 960 240 2880 1120 2080 1120 240 4000.
  const char* text = "Bonjour, monde.";
  // The counts above add up to 18720 at 16000 Hz: "b" lasts 1120 samples or 70 ms, "|" 15 ms, ","
  // 180 ms and "_" 250 ms. Twice the speed or half the rate gives 9360.
  EXPECT_EQ(speak(text, "fr", 16000, 115, 1).samples.size(), 18720u);
  EXPECT_EQ(speak(text, "fr", 16000, 115, 2).samples.size(), 9360u);
  EXPECT_EQ(speak(text, "fr", 8000, 115, 1).samples.size(), 9360u);
  const AudioBuffer b = speak(text, "fr", 16000, 230, 1);
  EXPECT_EQ(b.sampleRate, 16000);
  // The comparison is exact: the loudest sample must land on 0.85f itself, at this pitch too.
  EXPECT_EQ(spPeakOf(b), 0.85f);
}

TEST(Speech, SameTextSameSamples) {
  const AudioBuffer a = speak("Bonjour, monde.", "fr", 16000, 115, 1);
  // The second call must not see anything left by the first. A noise generator that carried on
  // from one call to the next would make the buffers differ.
  const AudioBuffer b = speak("Bonjour, monde.", "fr", 16000, 115, 1);
  EXPECT_EQ(a.samples, b.samples);
  // Pinned: a change of the synthesiser that alters any sample shows here.
  EXPECT_EQ(spSamplesHash(a), 0x49c568e664945587ull) << std::hex << spSamplesHash(a);
  // Ends in a question mark, so the question case, which the reference script below takes as a
  // separate flag, is covered for repeatability too.
  const AudioBuffer en = speak("Hello, this is a test?", "en", 16000, 115, 1);
  EXPECT_EQ(en.samples, speak("Hello, this is a test?", "en", 16000, 115, 1).samples);
  EXPECT_FLOAT_EQ(spPeakOf(en), 0.85f);
}

TEST(Speech, NoiseSourceIsTheSystemGenerator) {
  // The first values of 2u - 1 from the generator seeded with 1234.
  RandomState r = RandomState::seeded(1234);
  // Compared without tolerance. 2u - 1 spreads a uniform draw from 0..1 over -1..1, and another
  // generator, seeding or order of draws would give other values.
  EXPECT_EQ(2.0 * r.uniform() - 1.0, -0.4519079925553098);
  EXPECT_EQ(2.0 * r.uniform() - 1.0, 0.7106660984256323);
  EXPECT_EQ(2.0 * r.uniform() - 1.0, -0.8214550802094154);
}

TEST(Speech, SilentAndEmptyTexts) {
  // An empty text still returns a buffer that carries the requested rate.
  const AudioBuffer empty = speak("", "fr", 22050, 115, 1);
  EXPECT_EQ(empty.sampleRate, 22050);
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_TRUE(speak("' \" «»", "fr", 16000, 115, 1).samples.empty());
  const AudioBuffer pauses = speak(". , !", "fr", 16000, 115, 1);
  // Two long pauses of 250 ms around a short one of 180 ms. No word is spoken, so no "|" adds its
  // 240 samples. The peak of such a buffer is 0, which scaling to 0.85 must not divide by.
  EXPECT_EQ(pauses.samples.size(), 4000u + 2880 + 4000);
  EXPECT_EQ(spPeakOf(pauses), 0.0f);
  // A speed that is no number gives no samples; a negative one neither.
  EXPECT_TRUE(speak("bonjour", "fr", 16000, 115, std::nan("")).samples.empty());
  EXPECT_TRUE(speak("bonjour", "fr", 16000, 115, -1).samples.empty());
  EXPECT_TRUE(speak("bonjour", "fr", 0, 115, 1).samples.empty());
}

TEST(Speech, HugeCountsAreRefusedBeforeAllocating) {
  // Three ways to be too long: 0 makes the duration infinite, 1e-300 gives a finite count far
  // beyond int64_t, and 1e-9 gives one that fits but is huge, 7280 / 1e-9 or about 7.3e12 samples.
  for (double speed : {0.0, 1e-300, 1e-9}) {
    try {
      speak("bonjour", "fr", 16000, 115, speed);
      ADD_FAILURE() << speed;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "son trop long");
    }
  }
  EXPECT_THROW(speak("bonjour", "fr", int64_t(1e15), 115, 1), ValueError);
}

class SpeechFiles : public testing::MediaDir {};

// The samples against a transcription of the synthesiser's rules in
// Python (tests/media/speech_ref.py), over the phonemes of our front end.
TEST_F(SpeechFiles, SamplesMatchAnIndependentTranscription) {
  // The rows vary language, rate, pitch and speed together, and two of them end in a question
  // mark.
  const struct {
    const char* text;
    const char* code;
    int64_t rate;
    double pitch, speed;
  } kCases[] = {
      {"Bonjour, monde.", "fr", 16000, 115, 1},
      {"Is this the right way? Yes, thank you!", "en", 8000, 200, 1.3},
      {"Le chat (gris) mange; il a 21 ans : pas mal ?", "fr", 22050, 90, 0.8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const AudioBuffer ours = speak(c.text, c.code, c.rate, c.pitch, c.speed);
    std::string list;
    // One phoneme a line, the form the script reads on its standard input. The stream written next
    // is a temporary, so the file is flushed and closed before the command starts.
    for (const std::string& p : textToPhonemes(c.text, c.code)) list += p + "\n";
    { std::ofstream(path("phonemes.txt")) << list; }
    // back() needs a text that is not empty, which holds for each row above.
    const std::string question = std::string(c.text).back() == '?' ? "1" : "0";
    int st = -1;
    // std::to_string prints six decimals, enough for 1.3 or 0.8; a finer pitch or speed would
    // reach the script rounded. 2>&1 brings Python's own error message into err, which the next
    // check prints.
    const std::string err =
        runCommand(std::string(kPython) + " " KBVARNO_TEST_MEDIA_DIR "/speech_ref.py " + std::to_string(c.rate) + " " +
                       std::to_string(c.pitch) + " " + std::to_string(c.speed) + " " + question + " " +
                       path("ref.f32") + " < " + path("phonemes.txt") + " 2>&1",
                   &st);
    ASSERT_EQ(st, 0) << err;
    const std::string ref = fileBytes(path("ref.f32"));
    // The script writes raw 4-byte floats. This has to stop the test on a mismatch, because the
    // loop below reads ref up to the length of ours.
    ASSERT_EQ(ref.size(), ours.samples.size() * 4);
    double worst = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i) {
      float r;
      // Copied rather than read through a cast pointer, since the bytes of a string are not float
      // objects.
      std::memcpy(&r, ref.data() + 4 * i, 4);
      worst = std::max(worst, static_cast<double>(std::fabs(r - ours.samples[i])));
    }
    EXPECT_LT(worst, 1e-7);  // a few units in the last place at most
  }
}

TEST_F(SpeechFiles, WrittenPeakAndVowelFormants) {
  const std::string p = path("bonjour.wav");
  writeWav(p, speak("Bonjour, monde.", "fr", 16000, 115, 1));
  const std::string bytes = fileBytes(p);
  int peak = 0;
  // The samples follow a 44-byte WAV header as 16-bit values. The bound i + 1 keeps a lone last
  // byte from being read past the end.
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    // Widened to int before abs, so that -32768 has a positive counterpart.
    peak = std::max(peak, std::abs(int(v)));
  }
  EXPECT_EQ(peak, 27851);  // 0.85 x 32767, truncated
  // The comma expression writes the second file, then yields its path, so the file exists by the
  // time fileBytes opens it.
  EXPECT_EQ(bytes, fileBytes((writeWav(path("encore.wav"), speak("Bonjour, monde.", "fr", 16000, 115, 1)),
                              path("encore.wav"))));

  // A long "a": its smoothed spectrum peaks near the formants 750 and 1300 Hz.
  const std::string a = path("a.wav");
  // At a tenth of the speed the vowel lasts ten times longer, which leaves enough steady sound for
  // the slice taken below.
  writeWav(a, speak("a", "fr", 16000, 115, 0.1));
  // The slice skips the first 0.1 s and keeps 14400 samples, so frequency bins are 16000 / 14400
  // or about 1.1 Hz apart. Averaging 200 bins spans some 222 Hz, wider than the 115 Hz between
  // harmonics, which leaves the broad formant peaks. The script travels inside double quotes on a
  // shell command line, so it must use single quotes itself.
  const std::string script =
      "import wave, numpy as np\n"
      "w = wave.open('" +
      a +
      "')\n"
      "x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)[1600:16000]\n"
      "m = np.abs(np.fft.rfft(x * np.hanning(len(x))))\n"
      "f = np.fft.rfftfreq(len(x), 1 / 16000)\n"
      "k = np.ones(200) / 200\n"
      "s = np.convolve(m, k, mode='same')\n"
      "def top(lo, hi):\n"
      "  band = (f >= lo) & (f < hi)\n"
      "  return f[band][np.argmax(s[band])]\n"
      "print(round(top(400, 1000)), round(top(1000, 2000)))\n";
  const std::string out = runCommand(std::string(kPython) + " -c \"" + script + "\"");
  int f1 = 0, f2 = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &f1, &f2), 2) << out;
  EXPECT_NEAR(f1, 750, 80);
  EXPECT_NEAR(f2, 1300, 100);
}

// Not a check: our speech and espeak-ng's of the same sentences, with
// their spectrograms, left in build/listening/ for a person to compare.
TEST(SpeechListening, KitForAPerson) {
  int st = -1;
  runCommand("command -v espeak-ng >/dev/null", &st);
  // A machine without the other synthesiser skips the case instead of failing it.
  if (st != 0) GTEST_SKIP() << "espeak-ng absent (scripts/setup.sh l'installe)";
  const std::string dir = KBVARNO_TEST_LISTENING;
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    const char* code;
    const char* text;
  } kSentences[] = {
      {"fr", "fr", "Bonjour, monde. Il fait beau aujourd'hui, et le chat dort sur la chaise."},
      {"en", "en", "Hello world. The weather is fine today, and the cat sleeps on the chair."},
  };
  for (const auto& s : kSentences) {
    const std::string ours = dir + "/" + s.name + "_kbvarno.wav";
    const std::string peer = dir + "/" + s.name + "_espeak.wav";
    writeWav(ours, speak(s.text, s.code, 16000, 115, 1));
    runCommand(std::string("espeak-ng -v ") + s.code + " -w " + peer + " \"" + s.text + "\" 2>&1", &st);
    EXPECT_EQ(st, 0);
    for (const std::string& f : {ours, peer}) {
      // Dropping the last four characters removes ".wav", so each picture sits beside its
      // recording. sox's -n means no audio output; the spectrogram effect writes the image.
      runCommand("sox " + f + " -n spectrogram -o " + f.substr(0, f.size() - 4) + ".png 2>&1", &st);
      EXPECT_EQ(st, 0);
      EXPECT_TRUE(std::filesystem::exists(f.substr(0, f.size() - 4) + ".png"));
    }
  }
}

TEST(Melody, NoteFrequencies) {
  const std::pair<const char*, double> cases[] = {
      {"A4", 440},     {"a4", 440},   {"C4", 261.63}, {"A#4", 466.16}, {"Bb4", 466.16},
      {"Ab4", 415.30}, {"C-1", 8.18}, {"A", 0},       {"H4", 0},       {"", 0},
      {"C#x", 277.18}, {"AB4", 440},  {"A+5", 880},   {"BB4", 493.88}, {"G#3", 207.65},
  };
  // 0 means that the name is not a note. Either case of the letter works, but a flat is a small b:
  // "Bb4" is 466.16, while "BB4" is plain B. An octave that cannot be read counts as 4, as in
  // "C#x". The tolerance matches frequencies listed to two decimals.
  for (const auto& [name, hz] : cases) EXPECT_NEAR(noteFrequency(name), hz, 0.005) << name;
}

TEST(Melody, LengthsPeaksAndRests) {
  // At 120 beats a minute a beat lasts 0.5 s or 11025 samples, and three notes of one beat make
  // 33075.
  const AudioBuffer tune = renderMelody("C4 E4 G4", 22050, 120);
  EXPECT_EQ(tune.samples.size(), 33075u);
  EXPECT_EQ(tune.sampleRate, 22050);
  EXPECT_EQ(spPeakOf(tune), 0.8f);
  const AudioBuffer rest = renderMelody("R:2", 44100, 60);
  EXPECT_EQ(rest.samples.size(), 88200u);
  EXPECT_EQ(spPeakOf(rest), 0.0f);
  EXPECT_EQ(renderMelody("R:2", 22050, 60).samples.size(), 44100u);
  EXPECT_EQ(renderMelody("X5:1\tr", 1000, 60).samples.size(), 2000u);  // not a note: a rest
  EXPECT_TRUE(renderMelody("C4:0 C4:-1 C4:nan", 22050, 120).samples.empty());
  // A length that cannot be read counts as one beat and a third field is ignored: 1000 + 500
  // samples. Zero, negative and NaN lengths, as in the case before, add none.
  EXPECT_EQ(renderMelody("C4:abc:9 C4:0.5:x", 1000, 60).samples.size(), 1500u);
  EXPECT_TRUE(renderMelody("C4", 22050, -60).samples.empty());
  // Each note starts at phase 0 and rises over 10 ms.
  EXPECT_EQ(tune.samples[0], 0.0f);
  // 11025 is the first sample of the second note.
  EXPECT_EQ(tune.samples[11025], 0.0f);
}

TEST(Melody, HugeCountsAreRefused) {
  // The size can blow up through the length, the tempo or the sum: 1e12 beats, a division by a
  // tempo of 0, an infinite length, and two rests of 2.2e10 samples each.
  for (auto [text, bpm] : {std::pair{"C4:1e12", 120.0}, {"C4", 0.0}, {"C4:inf", 120.0}, {"R:1e6 R:1e6", 60.0}}) {
    try {
      renderMelody(text, 22050, bpm);
      ADD_FAILURE() << text;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "son trop long");
    }
  }
}

}  // namespace
}  // namespace varno::audio
