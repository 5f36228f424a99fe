// Answer formats on a tiny fixture model whose replies are scripted: a
// greedy sampler with falling token biases and a large presence penalty
// emits the biased filler tokens in order, one whole reply per token, and
// the penalty history of the conversation's sampler carries the script
// from one turn to the next.
#include "llm/chat/answers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "media/audio/buffer.h"
#include "media/audio/speech.h"
#include "media/image.h"
#include "tests/llm/conversation/chat_fixture.h"

namespace varno::llm {
namespace {

using test::errorOf;
using test::TempDir;
using test::TinyModel;

// Filler ids 256.. get the replies' texts; returns their ids in order.
std::vector<int64_t> answerScriptIds(Tokenizer& tok, const std::vector<std::string>& pieces) {
  std::vector<int64_t> ids;
  int64_t next = 256;
  for (const std::string& p : pieces) {
    tok.tokens[size_t(next)] = byteEncode(p);
    ids.push_back(next++);
  }
  rebuild(tok);
  return ids;
}

SamplingParams answerScripted(const std::vector<int64_t>& ids, double temperature) {
  SamplingParams p = greedySampling();
  p.temperature = temperature;
  p.presencePenalty = 1000.0;
  for (size_t i = 0; i < ids.size(); ++i) p.logitBias[ids[i]] = 100.0 * double(ids.size() - i);
  return p;
}

// A conversation whose turns give the replies in order, one token each.
struct ScriptedChat {
  TinyModel m{512};
  ChatRef chat;
  explicit ScriptedChat(const std::vector<std::string>& replies, int64_t maxTokens = 1, double temperature = 0.0) {
    const std::vector<int64_t> ids = answerScriptIds(*m.model->tokenizer, replies);
    chat = newChat(m.model, "", 512, ChatTemplate::raw, answerScripted(ids, temperature), maxTokens, "fr");
  }
};

TEST(Answers, JsonRetriesThenFails) {
  // A positive temperature: the biases still decide every token.
  ScriptedChat s({"non", "pas encore", "toujours pas", "{\"trop\": \"tard\"}"}, 1, 0.8);
  Chat& chat = *s.chat;
  chat.jsonRetries = 2;
  std::vector<std::string> streamed;
  const StreamCallback cb = [&](std::string_view piece) {
    streamed.emplace_back(piece);
    return true;
  };
  EXPECT_EQ(errorOf([&] { ask(chat, "Donne un objet", {}, OutputFormat::json, "", "", cb, 0); }),
            "le modèle n'a pas produit de JSON valide : toujours pas");
  // Asked three times; only the first turn streamed; each retry replaced
  // the failed reply.
  EXPECT_EQ(streamed, std::vector<std::string>{"non"});
  ASSERT_EQ(chat.messages.size(), 2u);
  EXPECT_EQ(chat.messages[0].role, ChatRole::user);
  EXPECT_EQ(chat.messages[1], (ChatMessage{ChatRole::assistant, "toujours pas"}));
  // The retries' cooler temperature was the sampler's only for them.
  EXPECT_EQ(chat.sampler->params.temperature, 0.8);
  EXPECT_EQ(chat.options.sampling.temperature, 0.8);

  ScriptedChat ok({"non", "Voici :\n```json\n{\"a\": [1, 2.5, \"é\"]}\n```"});
  const GenerationResult r = ask(*ok.chat, "Q", {}, OutputFormat::json, "", "{a}", nullptr, 0);
  ASSERT_TRUE(r.json);
  EXPECT_EQ(r.text, "{\"a\":[1,2.5,\"é\"]}");
  ASSERT_EQ(ok.chat->messages.size(), 2u);
  EXPECT_NE(ok.chat->messages[0].content.find("Structure attendue : {a}"), std::string::npos);

  ScriptedChat empty({"[]"});
  const JsonNode n = askJson(*empty.chat, "Liste vide", "");
  EXPECT_EQ(n.kind, JsonNode::Kind::Array);
  EXPECT_TRUE(n.items.empty());
}

TEST(Answers, ExtractJsonAndStripFences) {
  struct Case {
    std::string reply, json;
  } cases[] = {
      {"```json\n{\"a\": 1}\n```", "{\"a\":1}"},
      {"Voici l'objet : {\"a\": {\"b\": \"}\"}} et voilà.", "{\"a\":{\"b\":\"}\"}}"},
      {"{pas du json} puis [1, [2, 3]] fin", "[1,[2,3]]"},
      {"  [\"\\\"]\"]  ", "[\"\\\"]\"]"},
      {"texte {\"s\": \"\\\\\"} reste", "{\"s\":\"\\\\\"}"},
      {"\"juste une chaîne\" puis {\"x\": null}", "{\"x\":null}"},
  };
  for (const Case& c : cases) EXPECT_EQ(writeJson(extractJson(c.reply)), c.json) << c.reply;

  // The first "{" is the only one tried; an array before it is tried next.
  const std::string failures[] = {"", "42", "\"texte\"", "{\"a\": 1", "{x} {\"a\": 1}", "{x} [1,", "[x] {y}",
                                  std::string(200000, '{'), std::string(100000, '[') + std::string(100000, ']')};
  for (const std::string& f : failures) {
    try {
      extractJson(f);
      ADD_FAILURE() << f.substr(0, 40);
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "aucun JSON valide dans la réponse");
    }
  }

  struct Fence {
    std::string in, out;
  } fences[] = {
      {"  bonjour \n", "bonjour"},
      {"avant\n```python\nprint(1)\n  \n```\naprès", "print(1)"},
      {"```", "```"},
      {"texte ```sans fin de ligne", "texte ```sans fin de ligne"},
      {"```\nouvert jusqu'au bout  ", "ouvert jusqu'au bout"},
      {"```c\n  x\n```\n```\ny\n```", "  x"},
      {"\xC2\xA0```\na\xE2\x80\x83\n```", "a"},
  };
  for (const Fence& f : fences) EXPECT_EQ(stripFences(f.in), f.out) << f.in;
}

TEST(Answers, ImageWritesSvgThenBmp) {
  const std::string svg = "<svg viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
  ScriptedChat s({"Voici : " + svg + " fin"});
  s.chat->imageSize = 8;
  TempDir dir;
  const GenerationResult r =
      ask(*s.chat, "Un carré rouge", {}, OutputFormat::image, dir.file("dessin.png"), "", nullptr, 1);
  EXPECT_EQ(r.text, svg);
  ASSERT_EQ(r.files, (std::vector<std::string>{dir.file("dessin.svg"), dir.file("dessin.bmp")}));
  EXPECT_EQ(test::readAll(dir.file("dessin.svg")), svg);
  Ref<media::RasterImage> img = media::readBmp(dir.file("dessin.bmp"));
  EXPECT_EQ(img->width, 8);
  EXPECT_EQ(img->height, 8);
  EXPECT_EQ(media::getPixel(*img, 4, 4), 255);

  ScriptedChat none({"Je ne sais pas dessiner."});
  EXPECT_EQ(errorOf([&] { ask(*none.chat, "Dessine", {}, OutputFormat::image, dir.file("x.svg"), "", nullptr, 1); }),
            "aucun code SVG dans la réponse");
  EXPECT_EQ(none.chat->messages.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.svg")));
}

TEST(Answers, AudioSpeaksTheCleanedText) {
  const std::string reply = "**Bonjour** _le_ `monde` #1";
  ScriptedChat s({reply});
  TempDir dir;
  const GenerationResult r = ask(*s.chat, "Salue", {}, OutputFormat::audio, dir.file("voix.bin"), "", nullptr, 0);
  EXPECT_EQ(r.text, reply);
  ASSERT_EQ(r.files, std::vector<std::string>{dir.file("voix.bin")});
  audio::writeWav(dir.file("attendu.wav"), audio::speak("Bonjour  le  monde 1", "fr", 16000, s.chat->voicePitch, 1.0));
  EXPECT_EQ(test::readAll(dir.file("voix.bin")), test::readAll(dir.file("attendu.wav")));
  EXPECT_EQ(audio::readWavInfo(dir.file("voix.bin")).sampleRate, 16000);
}

TEST(Answers, FileIsTheFirstFencedBlock) {
  TempDir dir;
  ScriptedChat s({"Voici :\n```txt\nligne 1\nligne 2\n```\nFin"});
  const Attachment note = attachText("note.md", "# Note");
  GenerationResult r =
      ask(*s.chat, "Écris", {note}, OutputFormat::fichier, dir.file("sortie.txt"), "", nullptr, 1);
  EXPECT_EQ(r.text, "ligne 1\nligne 2");
  EXPECT_EQ(test::readAll(dir.file("sortie.txt")), "ligne 1\nligne 2\n");
  EXPECT_EQ(r.files, std::vector<std::string>{dir.file("sortie.txt")});
  EXPECT_EQ(s.chat->messages[0].content,
            "Écris\n\n" + toPrompt(note, 12000) + formatInstruction(*s.chat, OutputFormat::fichier, "", "sortie.txt"));

  // No fence: the trimmed reply, under the default name in the current
  // folder; the instruction then names the file "demandé".
  ScriptedChat plain({"  brut  "});
  TempDir cwd;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  r = ask(*plain.chat, "Écris", {}, OutputFormat::fichier, "", "", nullptr, 1);
  std::filesystem::current_path(before);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].rfind("fichier_", 0), 0u) << r.files[0];
  EXPECT_EQ(test::readAll(cwd.file(r.files[0])), "brut\n");
  EXPECT_NE(plain.chat->messages[0].content.find("fichier demandé,"), std::string::npos)
      << plain.chat->messages[0].content;

  // A write that cannot happen names the path; the folder stays clean.
  ScriptedChat lost({"x"});
  const std::string missing = dir.file("absent/sortie.txt");
  EXPECT_EQ(errorOf([&] { ask(*lost.chat, "Écris", {}, OutputFormat::fichier, missing, "", nullptr, 1); }),
            "impossible d'écrire " + missing);
}

// Exactly 0 lets a drawing or a file have 1536 tokens when the conversation
// allows fewer than 1024; a positive argument replaces the setting.
TEST(Answers, LongFormatsBudget) {
  const std::vector<std::string> script = {"a", "b", "c", "\nUser:"};
  struct Case {
    OutputFormat format;
    int64_t chatMax, argMax;
    const char* text;
    StopReason reason;
  } cases[] = {
      {OutputFormat::fichier, 2, 0, "abc", StopReason::stopString},
      {OutputFormat::fichier, 2, 2, "ab", StopReason::tokenLimit},
      {OutputFormat::fichier, 2, -1, "ab", StopReason::tokenLimit},
      {OutputFormat::texte, 2, 0, "ab", StopReason::tokenLimit},
      {OutputFormat::texte, 2, 3, "abc", StopReason::tokenLimit},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ScriptedChat s(script, c.chatMax);
    const GenerationResult r = ask(*s.chat, "Q", {}, c.format, dir.file("f.txt"), "", nullptr, c.argMax);
    EXPECT_EQ(r.text, c.text) << int(c.format) << " " << c.chatMax << " " << c.argMax;
    EXPECT_EQ(r.stopReason, c.reason) << int(c.format) << " " << c.chatMax << " " << c.argMax;
    EXPECT_EQ(s.chat->options.maxTokens, c.chatMax);  // the conversation's own setting is untouched
  }
}

TEST(Answers, DefaultNames) {
  const std::regex stamp("[0-9]{8}_[0-9]{6}");
  struct Case {
    OutputFormat f;
    const char *prefix, *ext;
  } cases[] = {{OutputFormat::image, "image_", ".svg"},
               {OutputFormat::audio, "reponse_", ".wav"},
               {OutputFormat::fichier, "fichier_", ".txt"}};
  for (const Case& c : cases) {
    const std::string name = defaultOutPath(c.f);
    ASSERT_EQ(name.size(), std::string(c.prefix).size() + 15 + 4) << name;
    EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(std::string(c.prefix).size(), 15), stamp)) << name;
    EXPECT_EQ(name.substr(name.size() - 4), c.ext);
  }
  EXPECT_EQ(defaultOutPath(OutputFormat::texte), "");
  EXPECT_EQ(defaultOutPath(OutputFormat::json), "");

  // The date part is today's (the year at least cannot be wrong).
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(defaultOutPath(OutputFormat::image).substr(6, 4), std::to_string(1900 + local.tm_year));
}

}  // namespace
}  // namespace varno::llm
