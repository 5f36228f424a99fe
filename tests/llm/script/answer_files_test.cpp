// The files a conversation's answer leaves: asked of a scripted model
// (tests/llm/answers/scripted_chat.h), then written by the package.
#include "llm/script/answer_files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "llm/answers/answers.h"
#include "media/audio/buffer.h"
#include "media/audio/speech.h"
#include "media/image.h"
#include "tests/llm/answers/scripted_chat.h"
#include "tests/pattern.h"

namespace varno {
namespace {

using llm::GenerationResult;
using llm::OutputFormat;
using llm::test::errorOf;
using llm::test::ScriptedChat;
using llm::test::TempDir;

// The same format and path go to both calls, since the model is asked for one kind of answer and
// the saving step writes that kind. The result passes through saveAnswerFiles before it is
// returned, so the tests read text and files from a single value.
GenerationResult askAndSave(llm::Chat& chat, const std::string& question, OutputFormat format, const std::string& path,
                            int64_t maxTokens) {
  GenerationResult r = llm::ask(chat, question, {}, format, path, "", nullptr, maxTokens);
  saveAnswerFiles(chat, format, path, r);
  return r;
}

// The reply wraps the drawing in prose, yet the text kept is the svg element alone. The requested
// .png extension is replaced: the vector file comes first in the list, then the bitmap.
TEST(AnswerFiles, DrawingWritesSvgThenBmp) {
  const std::string svg = "<svg viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
  ScriptedChat s({"Voici : " + svg + " fin"});
  // Matches the 8 by 8 viewBox, so the bitmap read back below has 8 by 8 pixels.
  s.chat->imageSize = 8;
  TempDir dir;
  const GenerationResult r = askAndSave(*s.chat, "Un carré rouge", OutputFormat::image, dir.file("dessin.png"), 1);
  EXPECT_EQ(r.text, svg);
  ASSERT_EQ(r.files, (std::vector<std::string>{dir.file("dessin.svg"), dir.file("dessin.bmp")}));
  EXPECT_EQ(llm::test::readAll(dir.file("dessin.svg")), svg);
  Ref<media::RasterImage> img = media::readBmp(dir.file("dessin.bmp"));
  EXPECT_EQ(img->width, 8);
  EXPECT_EQ(img->height, 8);
  // Pure red reads as 255, so red sits in the low byte of the pixel; in the high byte of three it
  // would give 16711680.
  EXPECT_EQ(media::getPixel(*img, 4, 4), 255);
}

// The result's text keeps its Markdown marks; they are removed for the voice alone. The given path
// is used as it stands, so voix.bin holds WAV data.
TEST(AnswerFiles, SpeechReadsTheCleanedText) {
  const std::string reply = "**Bonjour** _le_ `monde` #1";
  ScriptedChat s({reply});
  TempDir dir;
  const GenerationResult r = askAndSave(*s.chat, "Salue", OutputFormat::audio, dir.file("voix.bin"), 0);
  EXPECT_EQ(r.text, reply);
  ASSERT_EQ(r.files, std::vector<std::string>{dir.file("voix.bin")});
  // In the expected text underscores become spaces, hence the double spaces, while asterisks,
  // backticks and the # vanish. Language, rate, pitch and speed must equal those used by the
  // package, because the files are compared byte for byte.
  audio::writeWav(dir.file("attendu.wav"), audio::speak("Bonjour  le  monde 1", "fr", 16000, s.chat->voicePitch, 1.0));
  EXPECT_EQ(llm::test::readAll(dir.file("voix.bin")), llm::test::readAll(dir.file("attendu.wav")));
  EXPECT_EQ(audio::readWavInfo(dir.file("voix.bin")).sampleRate, 16000);
}

TEST(AnswerFiles, FileHoldsTheBlockUnderItsNameOrTheDefault) {
  TempDir dir;
  ScriptedChat s({"Voici :\n```txt\nligne 1\nligne 2\n```\nFin"});
  GenerationResult r = askAndSave(*s.chat, "Écris", OutputFormat::fichier, dir.file("sortie.txt"), 1);
  // The fences and the txt tag are dropped; the block's last newline stays.
  EXPECT_EQ(llm::test::readAll(dir.file("sortie.txt")), "ligne 1\nligne 2\n");
  EXPECT_EQ(r.files, std::vector<std::string>{dir.file("sortie.txt")});

  // No path: the default name in the current folder.
  ScriptedChat plain({"  brut  "});
  TempDir cwd;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  r = askAndSave(*plain.chat, "Écris", OutputFormat::fichier, "", 1);
  // Restored before the assertions, because a failing ASSERT leaves the function at once and later
  // tests would run in the temporary folder.
  std::filesystem::current_path(before);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].rfind("fichier_", 0), 0u) << r.files[0];
  // The name returned is relative, so it is joined to the temporary folder again. A reply without
  // a fence is saved whole, trimmed and ended by a newline.
  EXPECT_EQ(llm::test::readAll(cwd.file(r.files[0])), "brut\n");

  // A write that cannot happen names the path; the folder stays clean.
  ScriptedChat lost({"x"});
  // The parent folder absent does not exist, and saving does not create it.
  const std::string missing = dir.file("absent/sortie.txt");
  EXPECT_EQ(errorOf([&] { askAndSave(*lost.chat, "Écris", OutputFormat::fichier, missing, 1); }),
            "impossible d'écrire " + missing);
}

TEST(AnswerFiles, DefaultNames) {
  const std::string stamp = "[0-9]{8}_[0-9]{6}";
  struct Case {
    OutputFormat f;
    const char *prefix, *ext;
  } cases[] = {{OutputFormat::image, "image_", ".svg"},
               {OutputFormat::audio, "reponse_", ".wav"},
               {OutputFormat::fichier, "fichier_", ".txt"}};
  for (const Case& c : cases) {
    const std::string name = defaultAnswerPath(c.f);
    // The stamp is 8 digits, an underscore and 6 digits, 15 characters, and the extension takes 4:
    // image_ gives 6 + 15 + 4 = 25. Asserted first, as the substr calls below rely on that length.
    ASSERT_EQ(name.size(), std::string(c.prefix).size() + 15 + 4) << name;
    EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
    EXPECT_TRUE(varno::testing::matchesWhole(name.substr(std::string(c.prefix).size(), 15), stamp)) << name;
    EXPECT_EQ(name.substr(name.size() - 4), c.ext);
  }
  // Plain text and JSON answers have no default file, which the empty path expresses.
  EXPECT_EQ(defaultAnswerPath(OutputFormat::texte), "");
  EXPECT_EQ(defaultAnswerPath(OutputFormat::json), "");

  // The date part is today's (the year at least cannot be wrong).
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The prefix image_ fills positions 0 to 5, so the year starts at 6; tm_year counts from 1900.
  EXPECT_EQ(defaultAnswerPath(OutputFormat::image).substr(6, 4), std::to_string(1900 + local.tm_year));
}

}  // namespace
}  // namespace varno
