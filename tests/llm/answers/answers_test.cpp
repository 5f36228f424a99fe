// Answer formats on a tiny fixture model whose replies are scripted
// (tests/llm/answers/scripted_chat.h).
#include "llm/answers/answers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/llm/answers/scripted_chat.h"

namespace varno::llm {
namespace {

using test::errorOf;
using test::ScriptedChat;
using test::TempDir;

TEST(Answers, JsonRetriesThenFails) {
  // A positive temperature: the biases still decide every token.
  ScriptedChat s({"non", "pas encore", "toujours pas", "{\"trop\": \"tard\"}"}, 1, 0.8);
  Chat& chat = *s.chat;
  // Retries come on top of the first ask, so 2 allows three replies. The fourth scripted reply is
  // valid JSON: one ask too many would succeed, and the expected error would not come.
  chat.jsonRetries = 2;
  std::vector<std::string> streamed;
  const StreamCallback cb = [&](std::string_view piece) {
    // The piece is a view that doesn't own its characters, so the text is copied to outlast the
    // callback.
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
  // The text is the parsed value written out again, not a slice of the reply: the prose, the fence
  // and the blanks after ":" and "," are gone.
  EXPECT_EQ(r.text, "{\"a\":[1,2.5,\"é\"]}");
  ASSERT_EQ(ok.chat->messages.size(), 2u);
  // The shape passed to ask travels inside the user message, so it stays in the conversation's
  // history.
  EXPECT_NE(ok.chat->messages[0].content.find("Structure attendue : {a}"), std::string::npos);

  // An empty array is a full answer, not a failure to be retried.
  ScriptedChat empty({"[]"});
  const JsonNode n = askJson(*empty.chat, "Liste vide", "");
  EXPECT_EQ(n.kind, JsonNode::Kind::Array);
  EXPECT_TRUE(n.items.empty());
}

// Extraction looks for an object or an array, so a bare number or string is refused. Brackets
// inside strings don't count: in {"b": "}"} the quoted brace closes nothing, and an escaped quote
// doesn't end its string.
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
  // Comparing through writeJson checks the parsed value, whatever spacing the reply had.
  for (const Case& c : cases) EXPECT_EQ(writeJson(extractJson(c.reply)), c.json) << c.reply;

  // The first "{" is the only one tried; an array before it is tried next.
  const std::string failures[] = {"",
                                  "42",
                                  "\"texte\"",
                                  "{\"a\": 1",
                                  "{x} {\"a\": 1}",
                                  "{x} [1,",
                                  "[x] {y}",
                                  std::string(200000, '{'),
                                  std::string(100000, '[') + std::string(100000, ']')};
  // The last two inputs are about depth. The 100000 nested arrays are well formed yet must end in
  // the same JsonError, since a parser recursing without a limit could exhaust the stack.
  for (const std::string& f : failures) {
    try {
      extractJson(f);
      ADD_FAILURE() << f.substr(0, 40);
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "aucun JSON valide dans la réponse");
    }
  }

  // A fence opens a block only when a line end follows it; otherwise the trimmed reply comes back
  // whole. The first block wins, and an unclosed one runs to the end. Blanks are trimmed from the
  // end of a block, including the em space of the last row, but the indentation of its first line
  // is kept, as in "  x".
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

TEST(Answers, DrawingIsTheSvgAndFileTheFirstFencedBlock) {
  const std::string svg = "<svg viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
  ScriptedChat s({"Voici : " + svg + " fin"});
  TempDir dir;
  // The final 1 limits the reply to one token. A scripted entry counts as one token, so the whole
  // drawing still fits.
  GenerationResult r = ask(*s.chat, "Un carré rouge", {}, OutputFormat::image, dir.file("dessin.png"), "", nullptr, 1);
  EXPECT_EQ(r.text, svg);
  EXPECT_TRUE(r.files.empty());  // the engine writes nothing

  ScriptedChat none({"Je ne sais pas dessiner."});
  EXPECT_EQ(errorOf([&] { ask(*none.chat, "Dessine", {}, OutputFormat::image, dir.file("x.svg"), "", nullptr, 1); }),
            "aucun code SVG dans la réponse");
  // The error comes after the turn was recorded: the question and the unusable reply both stay in
  // the history.
  EXPECT_EQ(none.chat->messages.size(), 2u);

  ScriptedChat f({"Voici :\n```txt\nligne 1\nligne 2\n```\nFin"});
  const Attachment note = attachText("note.md", "# Note");
  r = ask(*f.chat, "Écris", {note}, OutputFormat::fichier, dir.file("sortie.txt"), "", nullptr, 1);
  EXPECT_EQ(r.text, "ligne 1\nligne 2");
  // The user message is built in this order: question, blank line, attachment, format instruction.
  // The instruction gets the bare file name, without the directory of the output path.
  EXPECT_EQ(f.chat->messages[0].content,
            "Écris\n\n" + toPrompt(note, 12000) + formatInstruction(*f.chat, OutputFormat::fichier, "", "sortie.txt"));

  // No output path: the trimmed reply; the instruction names the file
  // "demandé".
  ScriptedChat plain({"  brut  "});
  r = ask(*plain.chat, "Écris", {}, OutputFormat::fichier, "", "", nullptr, 1);
  EXPECT_EQ(r.text, "brut");
  EXPECT_NE(plain.chat->messages[0].content.find("fichier demandé,"), std::string::npos)
      << plain.chat->messages[0].content;
  // Three asks above were given paths in this directory, and none of them may have created a file
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Exactly 0 lets a drawing or a file have 1536 tokens when the conversation
// allows fewer than 1024; a positive argument replaces the setting.
TEST(Answers, LongFormatsBudget) {
  // Each entry is one token, and the last is a stop string that never shows in the text. Reaching
  // it takes a budget above 3. In the first row 0 raises the limit of 2 to 1536, so a, b and c are
  // followed by the stop. With a limit of 3 the text is also "abc", but the reason is tokenLimit.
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
    // Each row needs a chat of its own, because an ask uses up script entries and adds to the
    // history.
    ScriptedChat s(script, c.chatMax);
    const GenerationResult r = ask(*s.chat, "Q", {}, c.format, dir.file("f.txt"), "", nullptr, c.argMax);
    EXPECT_EQ(r.text, c.text) << int(c.format) << " " << c.chatMax << " " << c.argMax;
    EXPECT_EQ(r.stopReason, c.reason) << int(c.format) << " " << c.chatMax << " " << c.argMax;
    EXPECT_EQ(s.chat->options.maxTokens, c.chatMax);  // the conversation's own setting is untouched
  }
}

}  // namespace
}  // namespace varno::llm
