// The generation loop and the conversation on a tiny fixture model. A
// greedy sampler with falling token biases and a large presence penalty
// emits the biased tokens in order, so each test scripts its reply piece by
// piece (filler tokens are given the texts the test needs).
#include "llm/conversation/generation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "llm/conversation/history.h"
#include "llm/model/forward.h"
#include "tests/llm/conversation/chat_fixture.h"

namespace varno::llm {
namespace {

using test::TinyModel;

// Filler ids 256.. get the texts of a script; byte tokens stand for
// themselves. Returns the ids in order.
std::vector<int64_t> scriptIds(Tokenizer& tok, const std::vector<std::string>& pieces) {
  std::vector<int64_t> ids;
  int64_t next = 256;
  for (const std::string& p : pieces) {
    // A one-byte piece already has a token whose id is the byte's value; the cast to uint8_t makes
    // \xC3 id 195 and not a negative number. Such pieces must differ within a script: a repeated
    // id would hold a single bias and be penalised after its first use.
    if (p.size() == 1) {
      ids.push_back(int64_t(uint8_t(p[0])));
      continue;
    }
    // This changes the model's own tokenizer, and each call starts again at 256. A second script
    // on the same model therefore overwrites the texts of the first, whose ids must not be used
    // any more.
    tok.tokens[size_t(next)] = byteEncode(p);
    ids.push_back(next++);
  }
  // Comes after the last text is set; runScript encodes its prompt only once this has been done.
  rebuild(tok);
  return ids;
}

// Greedy settings that emit ids in order: falling biases, and a presence
// penalty that puts every emitted token out of reach.
SamplingParams scripted(const std::vector<int64_t>& ids) {
  SamplingParams p = greedySampling();
  p.presencePenalty = 1000.0;
  // Three ids get biases 300, 200 and 100. Once the first is emitted the penalty brings it to
  // -700, so the second wins, and so on. Scripts should stay within ten pieces: with eleven, the
  // first would be back at 100, level with the last. When the script is used up the model's own
  // scores choose, so a test must stop by then.
  for (size_t i = 0; i < ids.size(); ++i) p.logitBias[ids[i]] = 100.0 * double(ids.size() - i);
  return p;
}

// The pieces are what the callback received, a refused one included, so they can differ from the
// final text of the result.
struct ScriptRun {
  GenerationResult result;
  std::vector<std::string> pieces;
};

// Runs one script in a fresh context and records both views of the reply. interruptAt counts
// callback calls from 1, and -1 matches no call, so the callback then never refuses.
ScriptRun runScript(TinyModel& m, const std::vector<std::string>& script, std::vector<std::string> stops,
                    int64_t maxTokens, int interruptAt = -1) {
  Tokenizer& tok = *m.model->tokenizer;
  const std::vector<int64_t> ids = scriptIds(tok, script);
  auto ctx = newContext(m.model, 64, 32);
  ScriptRun r;
  GenerateOptions o;
  o.maxTokens = maxTokens;
  o.sampling = scripted(ids);
  o.stops = std::move(stops);
  o.callback = [&](std::string_view piece) {
    // The piece is copied, since a string_view need not outlive the call, and it is stored before
    // the verdict: the piece that gets refused is still in the list.
    r.pieces.emplace_back(piece);
    return int(r.pieces.size()) != interruptAt;
  };
  // The result is filled through a reference while the callback adds to the same ScriptRun.
  // "Bonjour" is seven byte tokens with nothing added, hence the prompt count of 7 checked in each
  // case.
  generate(*ctx, encode(tok, "Bonjour", false, false), o, nullptr, r.result);
  return r;
}

using Pieces = std::vector<std::string>;

// Text is held back while its end could begin a stop string or an unfinished character. With the
// stop "ab", "x" goes out, "a" waits, and "c" releases both as the single piece "ac". Stops are
// tried in list order on the text already shortened: "xabc" loses "c", the empty stop is skipped,
// then "ab" goes and "x" remains.
TEST(Generate, StopReasonsStreamingAndHoldBack) {
  struct Case {
    const char* what;
    Pieces script;
    Pieces stops;
    int64_t maxTokens;
    int interruptAt;
    Pieces wantPieces;
    std::string wantText;
    StopReason why;
    // Counts sampled tokens, including those whose text is removed with the stop string: four for
    // "Bonjour" followed by the three pieces of the stop.
    int64_t generated;
  } cases[] = {
      {"chaîne d'arrêt en quatre morceaux",
       {"Bonjour", "\n", "User", ":"},
       {"\nUser:"},
       10,
       -1,
       {"Bonjour"},
       "Bonjour",
       StopReason::stopString,
       4},
      {"préfixe retenu puis relâché", {"x", "a", "c"}, {"ab"}, 3, -1, {"x", "ac"}, "xac", StopReason::tokenLimit, 3},
      {"chaînes essayées dans l'ordre sur le texte raccourci",
       {"x", "a", "bc"},
       {"c", "", "ab"},
       10,
       -1,
       {"x"},
       "x",
       StopReason::stopString,
       3},
      {"arrêt sur le premier morceau", {"[INST]"}, {"[INST]"}, 10, -1, {}, "", StopReason::stopString, 1},
      {"UTF-8 coupé puis complété",
       {"a", "\xC3", "\xA9", "b"},
       {},
       4,
       -1,
       {"a", "\xC3\xA9", "b"},
       "a\xC3\xA9"
       "b",
       StopReason::tokenLimit,
       4},
      {"UTF-8 inachevé : vidé à la fin, coupé du texte",
       {"a", "\xE2", "\x82"},
       {},
       3,
       -1,
       {"a", "\xE2\x82"},
       "a",
       StopReason::tokenLimit,
       3},
      {"maxTokens 1", {"un", "deux"}, {}, 1, -1, {"un"}, "un", StopReason::tokenLimit, 1},
      {"refus du rappel", {"un", "deux", "trois"}, {}, 10, 2, {"un", "deux"}, "undeux", StopReason::interrupted, 2},
      // The text keeps what the callback never saw; no final flush.
      {"refus avec une partie retenue",
       {"un", "\xC3", "\xA9", "z"},
       {},
       10,
       1,
       {"un"},
       "un",
       StopReason::interrupted,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new model for each case, because a script rewrites the filler texts in the model's
    // tokenizer.
    TinyModel m;
    const ScriptRun r = runScript(m, c.script, c.stops, c.maxTokens, c.interruptAt);
    EXPECT_EQ(r.pieces, c.wantPieces);
    EXPECT_EQ(r.result.text, c.wantText);
    // At this level raw and text agree: the stop string and an unfinished last character are cut
    // from both. They part only in a conversation turn, which trims the text.
    EXPECT_EQ(r.result.raw, c.wantText);
    EXPECT_EQ(r.result.stopReason, c.why);
    EXPECT_EQ(r.result.generatedTokens, c.generated);
    EXPECT_EQ(r.result.promptTokens, 7);
  }
}

TEST(Generate, EndOfTextAndFullContext) {
  TinyModel m;
  Tokenizer& tok = *m.model->tokenizer;
  const std::vector<int64_t> ids = scriptIds(tok, {"<fin>"});
  // Turns the filler token into an end-of-text token, so the first token sampled ends the reply
  // without being counted or streamed.
  tok.eogIds.insert(ids[0]);
  auto ctx = newContext(m.model, 64, 32);
  GenerateOptions o;
  o.sampling = scripted(ids);
  int calls = 0;
  // Counts its calls and returns true each time, so a stray call would show in the counter instead
  // of stopping the run.
  o.callback = [&](std::string_view) { return ++calls > 0; };
  GenerationResult r;
  generate(*ctx, {1, 2, 3}, o, nullptr, r);
  EXPECT_EQ(r.stopReason, StopReason::endOfText);
  EXPECT_EQ(r.generatedTokens, 0);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(nPast(*ctx), 3) << "le token de fin n'est pas évalué";

  // maxTokens 0: until the context is full; the last token is not evaluated.
  tok.eogIds.clear();
  // Without this the filler would remain an end token and the run could stop before the context is
  // full.
  GenerateOptions full;
  full.maxTokens = 0;
  full.sampling = greedySampling();
  auto ctx2 = newContext(m.model, 64, 32);
  generate(*ctx2, {1, 2, 3, 4}, full, nullptr, r);
  EXPECT_EQ(r.stopReason, StopReason::contextFull);
  // Four prompt tokens and 60 evaluated replies fill the 64 places. One more token is sampled from
  // the last evaluation and kept without being evaluated itself: 60 + 1 = 61.
  EXPECT_EQ(r.generatedTokens, 61);
  EXPECT_EQ(nPast(*ctx2), 64);
  EXPECT_EQ(stopReasonName(r.stopReason), "contexte plein");

  // A prompt of nCtx tokens fails before any evaluation.
  auto ctx3 = newContext(m.model, 64, 32);
  // Exactly the size of the context, the smallest prompt that is refused: it would leave no place
  // for a reply.
  const std::vector<int64_t> longPrompt(64, 5);
  EXPECT_EQ(test::errorOf([&] { generate(*ctx3, longPrompt, full, nullptr, r); }),
            "le prompt (64 tokens) dépasse le contexte (64)");
  // The length is checked before the model runs, so a refused prompt leaves the context as it was.
  EXPECT_EQ(ctx3->evalTokens, 0);
  EXPECT_THROW(generate(*ctx3, {}, full, nullptr, r), ChatError);
}

TEST(Generate, NamesValidPrefixAndComplete) {
  // The last entry stands for a value after the five named reasons, which must give an empty name.
  const char* names[] = {"fin de texte", "chaîne d'arrêt", "limite de tokens", "contexte plein", "interrompu", ""};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stopReasonName(StopReason(i)), names[i]);

  struct V {
    std::string s;
    size_t want;
  } cases[] = {{"", 0},
               {"abc", 3},
               {"a\xC3", 1},
               {"a\xC3\xA9", 3},
               {"\xE2\x82", 0},
               {"\xE2\x82\xAC", 3},
               {"\xF0\x9F\x98", 0},
               {"\x80\x80", 2},
               {"x\xF0\x9F\x98\x80", 5}};
  // Only a character left unfinished at the end is excluded: "a\xC3" gives 1. Stray continuation
  // bytes count in full (\x80\x80 gives 2), because no later byte could complete them and holding
  // them back would hold them for ever.
  for (const V& v : cases) EXPECT_EQ(validPrefixLen(v.s), v.want) << v.s;

  const GenerateOptions d = defaultOptions();
  EXPECT_EQ(d.maxTokens, 512);
  EXPECT_EQ(d.sampling.temperature, 0.7);
  EXPECT_TRUE(d.stops.empty());
  EXPECT_FALSE(d.callback);

  TinyModel m;
  const std::vector<int64_t> ids = scriptIds(*m.model->tokenizer, {"suite", "!"});
  auto ctx = newContext(m.model, 64, 32);
  GenerateOptions o;
  o.maxTokens = 2;
  o.sampling = scripted(ids);
  // complete takes the prompt as text and returns its result by value. The count of 18 also shows
  // that no special token was added to the prompt.
  const GenerationResult r = complete(*ctx, "Il était une fois", o);
  EXPECT_EQ(r.text, "suite!");
  EXPECT_EQ(r.promptTokens, 18);  // "é" is two byte tokens
}

TEST(Generate, CallbackErrorsPassThroughAndNoReplyIsAppended) {
  TinyModel m;
  const std::vector<int64_t> ids = scriptIds(*m.model->tokenizer, {"oui", "non"});
  ChatRef chat = newChat(m.model, "", 64, ChatTemplate::raw, scripted(ids), 4, "fr");
  add(*chat, ChatRole::user, "Q");
  GenerateOptions o = chat->options;
  // The error is raised in the middle of a turn, on the first streamed piece. It must reach the
  // caller unchanged, and the question must stay without a partial answer after it.
  o.callback = [](std::string_view) -> bool { throw std::runtime_error("arrêt demandé"); };
  GenerationResult r;
  EXPECT_EQ(test::errorOf([&] { runTurn(*chat, o, r); }), "arrêt demandé");
  ASSERT_EQ(chat->messages.size(), 1u);

  // A later turn works.
  o.callback = nullptr;
  // The same conversation is used again to show that the interrupted turn left its context usable.
  // Only the message count is checked, as the sampler may already have penalised part of the
  // script.
  runTurn(*chat, o, r);
  EXPECT_EQ(chat->messages.size(), 2u);
}

TEST(Chat, TurnsTrimStopAndAppend) {
  TinyModel m;
  // The last three pieces together spell "\nUtilisateur :", the next speaker's label in the raw
  // layout in French, which ends the turn. The pieces before it surround the answer with a space
  // and a no-break space to exercise trimming.
  const std::vector<int64_t> ids = scriptIds(*m.model->tokenizer, {" ", "Oui", "\xC2\xA0", "\n", "Utilisateur", " :"});
  ChatRef chat = newChat(m.model, "Sois bref.", 64, ChatTemplate::raw, scripted(ids), 16, "fr");
  // The system prompt is not counted as a message, so a new conversation reports none.
  EXPECT_EQ(stats(*chat), "contexte : 0/64 tokens, 0 messages, vitesse moyenne 0.0 tok/s");
  add(*chat, ChatRole::user, "Q");
  GenerationResult r;
  runTurn(*chat, chat->options, r);
  EXPECT_EQ(r.stopReason, StopReason::stopString) << "la chaîne d'arrêt du modèle raw";
  // raw keeps the white space around the answer and loses only the stop string; text is the
  // trimmed form, and that is what enters the history.
  EXPECT_EQ(r.raw, " Oui\xC2\xA0");
  EXPECT_EQ(r.text, "Oui");
  ASSERT_EQ(chat->messages.size(), 2u);
  EXPECT_EQ(chat->messages[1], (ChatMessage{ChatRole::assistant, "Oui"}));
  // The system prompt is kept apart from chat->messages and put in front by messages(), hence
  // three entries for a history of two.
  EXPECT_EQ(messages(*chat).size(), 3u);
  EXPECT_EQ(messages(*chat)[0], (ChatMessage{ChatRole::system, "Sois bref."}));

  // stripThinking off: white space still trimmed, <think> kept.
  TinyModel m2;
  const std::vector<int64_t> ids2 = scriptIds(*m2.model->tokenizer, {"<think>", "hm", "</think>", " ok "});
  ChatRef c2 = newChat(m2.model, "", 64, ChatTemplate::chatml, scripted(ids2), 4, "en");
  c2->stripThinking = false;
  add(*c2, ChatRole::user, "Q");
  runTurn(*c2, c2->options, r);
  EXPECT_EQ(r.text, "<think>hm</think> ok");
  c2->messages.clear();
  c2->stripThinking = true;
  // The first turn's tokens are in the old sampler's penalty history and would stay out of reach.
  // A new sampler lets the same script play again.
  c2->sampler = newSampler(scripted(ids2));
  add(*c2, ChatRole::user, "Q");
  runTurn(*c2, c2->options, r);
  EXPECT_EQ(r.text, "ok");
  EXPECT_EQ(c2->messages.back().content, "ok");
}

TEST(Chat, RemoveThinking) {
  const std::pair<std::string, std::string> cases[] = {
      {"A<think>X</think>B<think>Y", "AB"},   {"  <think>X</think>\n Réponse \xE3\x80\x80", "Réponse"},
      {"A</think>B", "A</think>B"},           {"<think>jamais fermé", ""},
      {"\t\xE2\x80\x83 mot \xC2\x85", "mot"}, {"", ""},
  };
  // An opening tag without a closing one removes everything to the end, while a closing tag alone
  // is ordinary text. The trimming afterwards also covers Unicode spaces such as U+3000 and
  // U+0085.
  for (const auto& [in, want] : cases) EXPECT_EQ(removeThinking(in), want) << in;
  EXPECT_EQ(trimWhiteSpace("\xE2\x80\xA8x y\xE2\x80\xAF"), "x y");
  EXPECT_EQ(trimWhiteSpace("\xA0x"), "\xA0x") << "un octet seul n'est pas une espace";
}

TEST(Chat, FitContextDropsTheOldestTurns) {
  TinyModel m(256);
  ChatRef chat = newChat(m.model, "S", 128, ChatTemplate::raw, greedySampling(), 8, "fr");
  const std::vector<ChatMessage> five = {{ChatRole::user, "premier"},
                                         {ChatRole::assistant, "réponse"},
                                         {ChatRole::user, "deux"},
                                         {ChatRole::assistant, "encore"},
                                         {ChatRole::user, "trois"}};
  // Measures the prompt as it will be after one deletion step, which removes the oldest question
  // together with its answer.
  chat->messages = {five.begin() + 2, five.end()};
  const int64_t afterOneStep = int64_t(promptTokens(*chat, true).size());
  chat->messages = five;
  const int64_t whole = int64_t(promptTokens(*chat, true).size());
  // Makes the next call meaningful: with a reserve of 128 - afterOneStep, the shortened prompt
  // fills the context exactly, and the whole history must be longer to force a deletion.
  ASSERT_LT(afterOneStep, whole);
  // A reserve that the whole history misses and one deletion step meets.
  const auto ids = fitContext(*chat, 128 - afterOneStep);
  EXPECT_EQ(chat->messages, (std::vector<ChatMessage>{five.begin() + 2, five.end()}));
  // The tokens returned are those of the shortened history, ready to evaluate, not of the one
  // passed in.
  EXPECT_EQ(int64_t(ids.size()), afterOneStep);
  EXPECT_EQ(chat->system, "S");

  // One message is never dropped; the deletions made before the failure stay.
  chat->messages = five;
  // 120 letters are 120 byte tokens; with the system prompt and the layout's own text they pass
  // 128 even with no reserve.
  chat->messages.back().content = std::string(120, 'x');
  // Only the start of the message is compared, as the number in the parentheses depends on the
  // layout.
  EXPECT_EQ(test::errorOf([&] { fitContext(*chat, 0); }).rfind("message trop long pour le contexte (", 0), 0u);
  EXPECT_EQ(chat->messages.size(), 1u);
}

TEST(Chat, UndoRegenerateContinue) {
  TinyModel m;
  using R = ChatRole;
  // undo removes the assistant messages at the end, then one user message if it comes next. An
  // unanswered question is thus removed alone, and a system message at the end stops it from
  // removing anything.
  struct U {
    std::vector<R> before, after;
  } undos[] = {
      {{R::user, R::assistant, R::assistant}, {}},
      {{R::user, R::assistant, R::user}, {R::user, R::assistant}},
      {{R::system, R::assistant}, {R::system}},
      {{R::user, R::system}, {R::user, R::system}},
      {{}, {}},
  };
  ChatRef chat = newChat(m.model, "", 64, ChatTemplate::chatml, greedySampling(), 4, "fr");
  for (const U& u : undos) {
    chat->messages.clear();
    for (R r : u.before) add(*chat, r, "t");
    undo(*chat);
    std::vector<R> roles;
    for (const ChatMessage& msg : chat->messages) roles.push_back(msg.role);
    EXPECT_EQ(roles, u.after);
  }

  chat->messages = {{R::user, "Q"}};
  EXPECT_EQ(test::errorOf([&] { regenerate(*chat, nullptr); }), "aucune réponse à régénérer");
  // The refusal comes before any change: the unanswered question is still there.
  EXPECT_EQ(chat->messages.size(), 1u);
  EXPECT_EQ(test::errorOf([&] { continueReply(*chat, 4, nullptr); }), "aucune réponse à prolonger");

  const std::vector<int64_t> ids = scriptIds(*m.model->tokenizer, {"neuf", "!"});
  setSampling(*chat, scripted(ids));
  // New settings come with a new sampler, so penalties from earlier replies do not weigh on the
  // next script.
  EXPECT_TRUE(chat->sampler->history.empty());
  chat->options.maxTokens = 2;
  chat->messages = {{R::user, "Q"}, {R::assistant, "vieux"}};
  std::string streamed;
  GenerationResult r = regenerate(*chat, [&](std::string_view p) {
    streamed += p;
    return true;
  });
  EXPECT_EQ(streamed, "neuf!");
  // The old answer is replaced, not followed by a second one.
  EXPECT_EQ(chat->messages, (std::vector<ChatMessage>{{R::user, "Q"}, {R::assistant, "neuf!"}}));

  // A failed regeneration keeps the old answer.
  EXPECT_THROW(regenerate(*chat, [](std::string_view) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
  // The error comes from the callback, after the new generation has begun, so the old answer has
  // to be put back and not merely left alone.
  EXPECT_EQ(chat->messages.back(), (ChatMessage{R::assistant, "neuf!"}));

  // continueReply: no separator, no think removal, no template stops.
  const std::vector<int64_t> more = scriptIds(*m.model->tokenizer, {" et", "<think>", "[INST]"});
  setSampling(*chat, scripted(more));
  chat->messages.back().content = "début";
  r = continueReply(*chat, 3, nullptr);
  // text is the whole message, old part included, and raw only the addition. A regular turn would
  // have removed the unclosed <think> and what follows it.
  EXPECT_EQ(r.text, "début et<think>[INST]");
  EXPECT_EQ(r.raw, " et<think>[INST]");
  EXPECT_EQ(chat->messages.back().content, "début et<think>[INST]");
  reset(*chat);
  EXPECT_TRUE(chat->messages.empty());
}

TEST(Chat, TwentyTurnsEvaluateOnlyTheNewTokens) {
  TinyModel m(2048);
  ChatRef chat = newChat(m.model, "Système", 2048, ChatTemplate::chatml, greedySampling(), 3, "fr");
  InferenceContext& ctx = *chat->context;
  size_t previousPrompt = 0;
  for (int turn = 1; turn <= 20; ++turn) {
    add(*chat, ChatRole::user, "question " + std::to_string(turn));
    // A copy, because runTurn changes the context's tokens and the comparison needs them as they
    // were before the turn.
    const std::vector<int64_t> before = ctx.tokens;
    // Computed before runTurn adds the reply, so that it is the same prompt the turn will
    // evaluate.
    const std::vector<int64_t> prompt = promptTokens(*chat, true);
    size_t common = 0;
    while (common < before.size() && common < prompt.size() && before[common] == prompt[common]) ++common;
    const int64_t evalBefore = ctx.evalTokens;
    GenerationResult r;
    runTurn(*chat, chat->options, r);
    const int64_t evaluated = ctx.evalTokens - evalBefore;
    // The prompt after the common prefix, then each generated token.
    EXPECT_EQ(evaluated, int64_t(prompt.size() - common) + r.generatedTokens) << "tour " << turn;
    // The previous prompt must be reused in full. The previous reply is not part of the bound,
    // since its trimmed text need not encode to the tokens that were generated.
    EXPECT_GE(common, previousPrompt) << "tour " << turn << " : le prompt précédent est repris";
    previousPrompt = prompt.size();
  }
  // Twenty questions and twenty answers: no turn was dropped to make room, which would have broken
  // the common prefix.
  EXPECT_EQ(chat->messages.size(), 40u);
}

// Greedy turns of two chats on one model, three questions each: the
// replies as the history holds them.
std::vector<std::string> twoChatsReplies(TinyModel& m, bool threaded) {
  // Each conversation has its own context and sampler; what the two threads share is the model.
  ChatRef chats[2] = {newChat(m.model, "", 512, ChatTemplate::raw, greedySampling(), 6, "fr"),
                      newChat(m.model, "", 512, ChatTemplate::raw, greedySampling(), 6, "fr")};
  auto turns = [&](int who) {
    for (int round = 0; round < 3; ++round) {
      // The questions are a0, a1, a2 for the first chat and b0, b1, b2 for the second, so replies
      // that crossed over would show.
      add(*chats[who], ChatRole::user, std::string(1, char('a' + who)) + std::to_string(round));
      GenerationResult r;
      runTurn(*chats[who], chats[who]->options, r);
    }
  };
  if (threaded) {
    std::thread t0(turns, 0), t1(turns, 1);
    t0.join();
    t1.join();
  } else {
    turns(0);
    turns(1);
  }
  // Read only after both threads are joined, and chat by chat, so the order does not depend on how
  // the threads were scheduled.
  std::vector<std::string> out;
  for (const ChatRef& c : chats)
    for (const ChatMessage& msg : c->messages) out.push_back(msg.content);
  return out;
}

TEST(Chat, GenerationsOnTwoThreadsAnswerAsAlone) {
  // Evaluations of two chats interleave token by token (each holds the
  // forward-pass lock for itself only); the replies are the same.
  TinyModel m(512);
  const std::vector<std::string> alone = twoChatsReplies(m, false);
  // Two chats, three rounds, a question and an answer each: 12. Without this check, two empty
  // lists would compare equal.
  ASSERT_EQ(alone.size(), 12u);
  EXPECT_EQ(twoChatsReplies(m, true), alone);
}

TEST(Generate, CallbackWaitsForAGenerationOnAnotherThread) {
  // A streaming callback hands a generation with another model to a second
  // thread and waits for it: nothing the first generation holds across its
  // callback may stop the second. A bounded wait turns a hang into a failure.
  TinyModel m1, m2;
  // One prompt serves both models, as both fixtures are built with the same settings and so have
  // the same byte tokens.
  const std::vector<int64_t> prompt = encode(*m1.model->tokenizer, "Bonjour", false, false);
  GenerateOptions o;
  o.maxTokens = 5;
  o.sampling = greedySampling();
  auto reference = [&](TinyModel& m) {
    auto ctx = newContext(m.model, 64, 32);
    GenerationResult r;
    generate(*ctx, prompt, o, nullptr, r);
    return r.raw;
  };
  // Each model first answers alone, in a context of its own, to give the text its later run must
  // repeat.
  const std::string expected1 = reference(m1), expected2 = reference(m2);

  std::mutex mu;
  std::condition_variable cv;
  bool done = false, timedOut = false;
  std::string other;
  std::thread worker;
  GenerateOptions streamed = o;
  streamed.callback = [&](std::string_view) {
    if (worker.joinable()) return true;  // the first piece only
    // The thread uses locals of the test by reference, so it has to be joined before they go out
    // of scope.
    worker = std::thread([&] {
      auto ctx2 = newContext(m2.model, 64, 32);
      GenerateOptions o2 = o;
      o2.callback = [](std::string_view) { return true; };
      GenerationResult r2;
      generate(*ctx2, prompt, o2, nullptr, r2);
      // The result and the flag are written under the mutex that the waiting callback holds while
      // it tests done, so the wake-up cannot be missed.
      std::lock_guard<std::mutex> lock(mu);
      other = r2.raw;
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu);
    // wait_for tests the flag before it sleeps, so a worker that finished earlier costs no wait.
    // It returns the flag's last value, hence the negation.
    timedOut = !cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
    return true;
  };
  auto ctx1 = newContext(m1.model, 64, 32);
  GenerationResult r1;
  generate(*ctx1, prompt, streamed, nullptr, r1);
  // Joined once the first generation is over, so even a blocked second one
  // gets through before the join.
  ASSERT_TRUE(worker.joinable());
  worker.join();
  EXPECT_FALSE(timedOut) << "la génération de l'autre fil n'a pas abouti pendant le rappel";
  // Read without the mutex: the join has already ordered the worker's writes before this line.
  EXPECT_EQ(other, expected2);
  // Waiting inside the callback must not change the first generation either.
  EXPECT_EQ(r1.raw, expected1);
}

TEST(Generate, ThreadCountChangesWaitForTheRunningPass) {
  // The pool's thread count changes from another thread while generations
  // run: each pass keeps the count it sized its scratch rows for, and the
  // answers are those of one thread (the same bits at any count).
  TinyModel m;
  const std::vector<int64_t> prompt = encode(*m.model->tokenizer, "Bonjour", false, false);
  GenerateOptions o;
  o.maxTokens = 8;
  o.sampling = greedySampling();
  auto once = [&] {
    auto ctx = newContext(m.model, 64, 32);
    GenerationResult r;
    generate(*ctx, prompt, o, nullptr, r);
    return r.raw;
  };
  setForwardThreads(1);
  // The reference is taken with a single thread, before the count starts to change.
  const std::string expected = once();
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    // Cycles through 1, 2, 3 and 4 threads without a pause until told to stop, so that changes
    // fall inside running passes as well as between them.
    for (int64_t k = 0; !stop.load(); ++k) setForwardThreads(1 + k % 4);
  });
  // EXPECT and not ASSERT: an early return here would destroy a thread that is still joinable,
  // which ends the whole program.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(once(), expected);
  stop = true;
  changer.join();
  // The count is set without naming a model, so it outlives this test; the later ones start again
  // from one thread.
  setForwardThreads(1);
}

}  // namespace
}  // namespace varno::llm
