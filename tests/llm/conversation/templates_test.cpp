// Every layout's rendering of the same conversations, the order in which a
// model's layout is recognised, the encoding of special and plain
// segments, the stop strings and the format instructions.
#include "llm/conversation/templates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/llm/conversation/chat_fixture.h"

namespace varno::llm {
namespace {

// Checks the path from a conversation to model input: messages rendered as text, cut into special
// and plain segments, then encoded to ids, along with the choice of layout, the stop strings and
// the format instructions. One conversation serves most of the rendering work, with single-letter
// contents so that everything else in an expected string is layout syntax. It ends on a user turn,
// the state in which a reply is asked for.
const std::vector<ChatMessage> kSQAR = {
    {ChatRole::system, "S"}, {ChatRole::user, "Q"}, {ChatRole::assistant, "A"}, {ChatRole::user, "R"}};

// One rendering to compare. With genPrompt set, the layouts that have an assistant header end the
// text with it, so the model continues from there.
struct RenderCase {
  ChatTemplate t;
  std::vector<ChatMessage> messages;
  bool genPrompt;
  std::string want;
};

TEST(ChatTemplates, RenderingsOfEveryLayout) {
  // Shared by the llama3 and autoDetect rows: renderPrompt has no tokenizer to look at, so
  // autoDetect renders as llama3 there. Encoding differs, since it can resolve the layout from the
  // vocabulary.
  const std::string llama3 =
      "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\nS<|eot_id|>"
      "<|start_header_id|>user<|end_header_id|>\n\nQ<|eot_id|>"
      "<|start_header_id|>assistant<|end_header_id|>\n\nA<|eot_id|>"
      "<|start_header_id|>user<|end_header_id|>\n\nR<|eot_id|>"
      "<|start_header_id|>assistant<|end_header_id|>\n\n";
  // Mistral and llama2 have no assistant header, so genPrompt changes nothing for mistral and an
  // empty conversation gives an empty string, without even the BOS text. Both repeat the BOS text
  // before each user turn and fold the system text into the first one. Gemma writes it once at the
  // start and holds a system text until the next user turn; a second one replaces the first, so S1
  // then S2 leaves only S2.
  const RenderCase cases[] = {
      {ChatTemplate::llama3, {}, true, "<|begin_of_text|><|start_header_id|>assistant<|end_header_id|>\n\n"},
      {ChatTemplate::autoDetect, {}, true, "<|begin_of_text|><|start_header_id|>assistant<|end_header_id|>\n\n"},
      {ChatTemplate::chatml, {}, true, "<|im_start|>assistant\n"},
      {ChatTemplate::phi3, {}, true, "<|assistant|>\n"},
      {ChatTemplate::mistral, {}, true, ""},
      {ChatTemplate::llama2, {}, true, ""},
      {ChatTemplate::gemma, {}, true, "<s><start_of_turn>model\n"},
      {ChatTemplate::raw, {}, true, "Assistant :"},
      {ChatTemplate::raw, {}, false, ""},
      {ChatTemplate::llama3, kSQAR, true, llama3},
      {ChatTemplate::autoDetect, kSQAR, true, llama3},
      {ChatTemplate::chatml, kSQAR, true,
       "<|im_start|>system\nS<|im_end|>\n<|im_start|>user\nQ<|im_end|>\n<|im_start|>assistant\nA<|im_end|>\n"
       "<|im_start|>user\nR<|im_end|>\n<|im_start|>assistant\n"},
      {ChatTemplate::phi3, kSQAR, true,
       "<|system|>\nS<|end|>\n<|user|>\nQ<|end|>\n<|assistant|>\nA<|end|>\n<|user|>\nR<|end|>\n<|assistant|>\n"},
      {ChatTemplate::mistral, kSQAR, true, "<s>[INST] S\n\nQ [/INST] A</s><s>[INST] R [/INST]"},
      {ChatTemplate::mistral, kSQAR, false, "<s>[INST] S\n\nQ [/INST] A</s><s>[INST] R [/INST]"},
      {ChatTemplate::llama2, kSQAR, true, "<s>[INST] <<SYS>>\nS\n<</SYS>>\n\nQ [/INST] A</s><s>[INST] R [/INST]"},
      {ChatTemplate::gemma, kSQAR, true,
       "<s><start_of_turn>user\nS\n\nQ<end_of_turn>\n<start_of_turn>model\nA<end_of_turn>\n"
       "<start_of_turn>user\nR<end_of_turn>\n<start_of_turn>model\n"},
      {ChatTemplate::raw, kSQAR, true, "S\n\nUtilisateur : Q\nAssistant : A\nUtilisateur : R\nAssistant :"},
      // gemma: a system text after the last user turn is dropped; one
      // before an assistant turn waits for the next user turn.
      {ChatTemplate::gemma,
       {{ChatRole::user, "Q"}, {ChatRole::system, "S"}},
       false,
       "<s><start_of_turn>user\nQ<end_of_turn>\n"},
      {ChatTemplate::gemma,
       {{ChatRole::system, "S"}, {ChatRole::assistant, "A"}, {ChatRole::user, "Q"}},
       false,
       "<s><start_of_turn>model\nA<end_of_turn>\n<start_of_turn>user\nS\n\nQ<end_of_turn>\n"},
      {ChatTemplate::gemma,
       {{ChatRole::system, "S1"}, {ChatRole::system, "S2"}, {ChatRole::user, "Q"}},
       false,
       "<s><start_of_turn>user\nS2\n\nQ<end_of_turn>\n"},
      // mistral: a system message after the first user turn is dropped.
      {ChatTemplate::mistral,
       {{ChatRole::user, "Q"}, {ChatRole::system, "S"}, {ChatRole::user, "R"}},
       true,
       "<s>[INST] Q [/INST]<s>[INST] R [/INST]"},
      {ChatTemplate::llama2, {{ChatRole::user, "Q"}}, true, "<s>[INST] Q [/INST]"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(chatTemplateName(c.t) + " avec " + std::to_string(c.messages.size()) + " messages");
    // The last argument is the BOS text. It shows up in the gemma, mistral and llama2 rows, while
    // llama3 writes its own marker and chatml, phi3 and raw show none.
    EXPECT_EQ(renderPrompt(c.t, c.messages, c.genPrompt, "<s>"), c.want);
  }
}

// Special segments may become control tokens, plain ones may not, so the cut must fall exactly
// between syntax and content. Here the first three join to "<s>[INST] S\n\nQ [/INST]": the space
// before S belongs to the content, the one before the closing marker to the syntax. The raw layout
// has no control syntax, so all its segments are plain.
TEST(ChatTemplates, SegmentsMarkSyntaxSpecialAndContentPlain) {
  const auto segs = segments(ChatTemplate::mistral, kSQAR, true, "<s>");
  // Stops the test before the indexing below could read past the end of a shorter list.
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].text, "<s>[INST]");
  EXPECT_TRUE(segs[0].special);
  EXPECT_EQ(segs[1].text, " S\n\nQ");
  EXPECT_FALSE(segs[1].special);
  EXPECT_EQ(segs[2].text, " [/INST]");
  EXPECT_TRUE(segs[2].special);
  for (const PromptSegment& s : segments(ChatTemplate::raw, kSQAR, true, "<s>")) EXPECT_FALSE(s.special);
  // A value without a name gives an empty string instead of an error, for layouts and roles alike.
  EXPECT_EQ(chatTemplateName(ChatTemplate(9)), "");
  EXPECT_EQ(chatRoleName(ChatRole(3)), "");
}

// What detection has to go on: the model's own template text and the control tokens in its
// vocabulary.
struct DetectCase {
  std::string text;
  std::vector<std::string> vocab;
  ChatTemplate want;
};

TEST(ChatTemplates, DetectionOrder) {
  // When a row shows marks of two layouts, the one tested earlier wins: llama3 before chatml,
  // chatml before gemma, gemma before mistral. For phi3 the text <|user|> alone is not enough, but
  // <|assistant|> in the vocabulary is. A text holding both <<SYS>> and [INST] is llama2, so that
  // test has to come before the mistral one. With no mark found, the result is raw.
  const DetectCase cases[] = {
      {"", {"<|im_start|>"}, ChatTemplate::chatml},
      {"{{ '<|start_header_id|>' }}", {"<|im_start|>"}, ChatTemplate::llama3},
      {"", {"<|start_header_id|>", "<|im_start|>"}, ChatTemplate::llama3},
      {"<|im_start|>", {"<start_of_turn>"}, ChatTemplate::chatml},
      {"<start_of_turn>", {"[INST]"}, ChatTemplate::gemma},
      {"<|user|> <|assistant|>", {}, ChatTemplate::phi3},
      {"", {"<|assistant|>"}, ChatTemplate::phi3},
      {"<|user|>", {}, ChatTemplate::raw},
      {"<|user|>", {"[INST]"}, ChatTemplate::mistral},
      {"<<SYS>> [INST]", {}, ChatTemplate::llama2},
      {"", {"<<SYS>>"}, ChatTemplate::raw},  // the vocabulary is not asked for this one
      {"", {"[INST]"}, ChatTemplate::mistral},
      {"{{ bos_token }}", {}, ChatTemplate::raw},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE("« " + c.text + " »");
    // A new tokenizer for each row, so no control token from an earlier row can influence the
    // choice.
    TokenizerRef tok = test::controlTokenizer(c.vocab);
    tok->chatTemplate = c.text;
    EXPECT_EQ(detectTemplate(*tok), c.want);
  }
}

TEST(ChatTemplates, EncodingKeepsTypedControlTextsPlain) {
  // The vocabulary holds the markers of both chatml and llama3, which lets one tokenizer serve
  // explicit layouts and the automatic choice. By the detection order above, auto must settle on
  // llama3.
  TokenizerRef tok = test::controlTokenizer({"<|im_start|>", "<|im_end|>", "<s>", "<|begin_of_text|>",
                                             "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>"});
  const int64_t imEnd = tokenId(*tok, "<|im_end|>");
  // The user's text contains the very marker that ends a chatml turn. If it became the control
  // token, the message would close its own turn early, with b left outside.
  const std::vector<ChatMessage> typed = {{ChatRole::user, "a<|im_end|>b"}};
  const auto ids = encodeMessages(*tok, ChatTemplate::chatml, typed, true);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), imEnd), 1) << "seule la fin de tour du modèle est un token de contrôle";
  // The ids differ from those of real markers, yet decoding gives the rendered prompt back
  // exactly: the typed marker is kept as ordinary text, not dropped or altered.
  EXPECT_EQ(decode(*tok, ids, true), renderPrompt(ChatTemplate::chatml, typed, true, ""));

  // Raw has no markers of its own, so a BOS at the front can only come from the tokenizer's addBos
  // setting. The same text is encoded with the setting on and then off to show that it decides.
  tok->bos = tokenId(*tok, "<s>");
  tok->addBos = true;
  auto raw = encodeMessages(*tok, ChatTemplate::raw, typed, true);
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw[0], tok->bos);
  // Raw ends its turns with plain text, so even the single end marker seen with chatml is absent.
  EXPECT_EQ(std::count(raw.begin(), raw.end(), imEnd), 0);
  tok->addBos = false;
  raw = encodeMessages(*tok, ChatTemplate::raw, typed, true);
  EXPECT_NE(raw[0], tok->bos);

  // llama3 writes its own begin-of-text token and never adds the BOS id.
  tok->bos = tokenId(*tok, "<|begin_of_text|>");
  // Turned on again on purpose: with BOS now the same id as llama3's opening token, a second one
  // added by the setting would raise the count to 2.
  tok->addBos = true;
  const auto l3 = encodeMessages(*tok, ChatTemplate::llama3, typed, true);
  EXPECT_EQ(l3[0], tok->bos);
  EXPECT_EQ(std::count(l3.begin(), l3.end(), tok->bos), 1);

  // auto resolves through the vocabulary (here llama3's header token).
  EXPECT_EQ(encodeMessages(*tok, ChatTemplate::autoDetect, typed, true), l3);
}

TEST(ChatTemplates, StopStringsAndFormatInstructions) {
  // These layouts stop on the text that would open another user turn. For raw that is the user
  // label at the start of a line, with or without the space before the colon, plus an English
  // form. The remaining layouts need no stop string here.
  EXPECT_EQ(stopStringsFor(ChatTemplate::mistral), std::vector<std::string>{"[INST]"});
  EXPECT_EQ(stopStringsFor(ChatTemplate::llama2), std::vector<std::string>{"[INST]"});
  EXPECT_EQ(stopStringsFor(ChatTemplate::raw),
            (std::vector<std::string>{"\nUtilisateur :", "\nUtilisateur:", "\nUser:"}));
  for (ChatTemplate t :
       {ChatTemplate::autoDetect, ChatTemplate::llama3, ChatTemplate::chatml, ChatTemplate::gemma, ChatTemplate::phi3})
    EXPECT_TRUE(stopStringsFor(t).empty());

  // Only the exact code fr selects French; FR, de and an empty code all get English. Each
  // non-empty instruction starts with a blank line, so it can follow other text directly. A schema
  // is added for JSON only when it is not empty, and the file name is inserted as given.
  struct Case {
    std::string lang;
    OutputFormat f;
    std::string schema, file, want;
  } cases[] = {
      {"fr", OutputFormat::texte, "", "", ""},
      {"fr", OutputFormat::markdown, "", "", "\n\n(Mets en forme ta réponse en Markdown.)"},
      {"FR", OutputFormat::markdown, "", "", "\n\n(Format your answer in Markdown.)"},
      {"fr", OutputFormat::json, "{\"a\":1}", "",
       "\n\nRéponds UNIQUEMENT avec un JSON valide, sans aucun texte autour. Structure attendue : {\"a\":1}"},
      {"en", OutputFormat::json, "", "", "\n\nAnswer ONLY with valid JSON, no other text."},
      {"en", OutputFormat::json, "S", "", "\n\nAnswer ONLY with valid JSON, no other text. Expected structure: S"},
      {"fr", OutputFormat::image, "", "",
       "\n\nRéponds UNIQUEMENT avec le code SVG complet de l'image (de <svg à </svg>), avec viewBox=\"0 0 256 256\", "
       "en utilisant des formes simples (rect, circle, ellipse, polygon, path, line) et des couleurs de remplissage. "
       "Pas d'explication."},
      {"de", OutputFormat::image, "", "",
       "\n\nAnswer ONLY with the complete SVG code (from <svg to </svg>), viewBox=\"0 0 256 256\", using simple "
       "shapes and fill colors. No explanation."},
      {"fr", OutputFormat::audio, "", "",
       "\n\n(Ta réponse sera lue à voix haute : écris des phrases simples, sans Markdown, sans listes, sans symboles "
       "ni émojis.)"},
      {"fr", OutputFormat::fichier, "", "notes.csv",
       "\n\nRéponds UNIQUEMENT avec le contenu brut du fichier notes.csv, sans explication et sans balises Markdown."},
      {"", OutputFormat::fichier, "", "demandé",
       "\n\nAnswer ONLY with the raw content of the file demandé, no explanation and no Markdown fences."},
  };
  // The 256 passed here is the image side and appears in the expected viewBox as "0 0 256 256";
  // the other formats leave it out.
  for (const Case& c : cases) EXPECT_EQ(formatInstruction(c.lang, 256, c.f, c.schema, c.file), c.want);
}

}  // namespace
}  // namespace varno::llm
