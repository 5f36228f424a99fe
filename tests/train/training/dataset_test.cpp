// Training datasets: text documents, chat masks (every layout, with the
// renderings checked against each other), JSONL files, splits and batches.
#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "base/fault.h"
#include "base/json_tree.h"
#include "llm/tokenizer/encode.h"
#include "tests/train/training/training_fixtures.h"
#include "train/dataset.h"
#include "train/tokentrain.h"
#include "train/train.h"

namespace varno::train {
namespace {

using llm::ChatMessage;
using llm::ChatRole;
using llm::ChatTemplate;
using training_testing::TrainingTempDir;

// Expected ids of bare text. With both flags off nothing is added at either end, so the tests put
// bos and eos in by hand where they expect them.
std::vector<int64_t> dsIds(const llm::Tokenizer& t, const std::string& s) { return llm::encode(t, s, false, false); }

// The byte-level vocabulary makes the expected ids readable: a byte is its own token, so 'a' is 97
// and 'b' is 98. The tokenizer is changed between calls, and each call reads its bos and eos
// afresh.
TEST(Dataset, TextDocumentsSplitOnThreeLineFeeds) {
  llm::TokenizerRef t = byteLevelTokenizer({});
  // A vocabulary without specials has neither marker, so two byte ids are borrowed. Neither 1 nor
  // 2 occurs in the texts, so they can't be mistaken for content.
  t->bos = 1;
  t->eos = 2;
  const std::vector<int64_t> want = {1, 97, 2, 1, 98, 2};
  EXPECT_EQ(newTextDataset(*t, "a\n\n\nb", 7, true)->tokens, want);
  // Five line feeds still make one cut. The extra ones must not yield an empty document, which
  // would show as a stray 1, 2 pair in the middle.
  EXPECT_EQ(newTextDataset(*t, "a\n\n\n\n\nb", 7, true)->tokens, want);
  // eos whatever addBos; special texts stay text.
  EXPECT_EQ(newTextDataset(*t, " a \n\n\n\n\n\n \t\n", 7, false)->tokens, (std::vector<int64_t>{97, 2}));
  // Pieces of nothing but whitespace are dropped before the markers are added, so even with addBos
  // no lone bos or eos is left. The dataset is then empty and a batch can't be drawn from it.
  DatasetRef blanks = newTextDataset(*t, " \n\n\n\t\r\n", 7, true);
  EXPECT_EQ(len(*blanks), 0);
  EXPECT_THROW(getBatch(*blanks, 1, 4), ValueError);
  // Without eos the documents are not terminated.
  t->eos = -1;
  // Only the 2s vanish. The bos still opens each document, so the border between 'a' and 'b' stays
  // visible.
  EXPECT_EQ(newTextDataset(*t, "a\n\n\nb", 7, true)->tokens, (std::vector<int64_t>{1, 97, 1, 98}));
  // Neither special of this vocabulary serves as bos or eos, so the result is the encoded text
  // alone, with the typed marker spelled out as ordinary bytes.
  llm::TokenizerRef chatml = byteLevelTokenizer({"<|im_start|>", "<|im_end|>"});
  const std::string typed = "x<|im_end|>";
  EXPECT_EQ(newTextDataset(*chatml, typed, 1, true)->tokens, dsIds(*chatml, typed));
}

TEST(Dataset, FilesAreDocumentsOfTheirOwn) {
  // The single special takes the first id after the 256 bytes, hence the 256 expected after each
  // file.
  llm::TokenizerRef t = byteLevelTokenizer({"<|endoftext|>"});
  TrainingTempDir dir;
  // The final line feed is absent from the expected ids: a file's text is trimmed just as a
  // document's is. The temporary stream closes at the end of the statement, so the file is
  // complete before it is read.
  std::ofstream(dir.file("a.txt")) << "un\n";
  std::ofstream(dir.file("b.txt")) << "deux";
  DatasetRef d = newTextDatasetFromFiles(*t, {dir.file("a.txt"), dir.file("b.txt")}, 3);
  std::vector<int64_t> want = dsIds(*t, "un");
  want.push_back(256);
  for (int64_t id : dsIds(*t, "deux")) want.push_back(id);
  want.push_back(256);
  EXPECT_EQ(d->tokens, want);
  try {
    // The first file is readable, so the message has to name the one that failed and not merely
    // the first of the list.
    newTextDatasetFromFiles(*t, {dir.file("a.txt"), dir.file("absent.txt")}, 3);
    FAIL();
  } catch (const IOError& e) {
    EXPECT_NE(std::string(e.what()).find("absent.txt"), std::string::npos) << e.what();
  }
  // A directory can't be read as a text file and ends in the same error type as a missing one.
  EXPECT_THROW(newTextDatasetFromFiles(*t, {dir.path()}, 3), IOError);
}

// The tokens a message adds, taken by position as each rendering is
// assumed to extend the previous one.
ChatExample positionalExample(const llm::Tokenizer& t, ChatTemplate tpl, const std::vector<ChatMessage>& msgs,
                              bool& prefixHolds) {
  ChatExample ex;
  // Stays true only while each rendering extends the one before. Once false the ids and mask
  // returned mean nothing, and the caller must not compare them.
  prefixHolds = true;
  std::vector<ChatMessage> prefix;
  for (const ChatMessage& m : msgs) {
    const bool asst = m.role == ChatRole::assistant;
    // Renders the conversation before m, with the opening of the reply added when m is the
    // assistant's. The rendering b below includes m itself, so b minus a is what the reply alone
    // contributes.
    const std::vector<int64_t> a = llm::encodeMessages(t, tpl, prefix, asst);
    prefix.push_back(m);
    const std::vector<int64_t> b = llm::encodeMessages(t, tpl, prefix, false);
    auto startsWith = [](const std::vector<int64_t>& x, const std::vector<int64_t>& p) {
      return x.size() >= p.size() && std::equal(p.begin(), p.end(), x.begin());
    };
    // Both links of the chain are checked, the ids so far within a and a within b, before anything
    // is appended. A token merged across a border breaks one of them.
    if (!startsWith(a, ex.ids) || !startsWith(b, a)) prefixHolds = false;
    // Before the first message there is nothing to extend, so a is taken whole and unmarked.
    if (ex.ids.empty()) {
      ex.ids = a;
      ex.mask.assign(a.size(), false);
    }
    // What a adds is the reply's opening, which the model is given and doesn't have to produce, so
    // it stays unmarked. Ids and mask grow together to keep the same length.
    for (size_t i = ex.ids.size(); i < a.size(); ++i) ex.ids.push_back(a[i]), ex.mask.push_back(false);
    // What b adds is the message itself, marked only for the assistant.
    for (size_t i = ex.ids.size(); i < b.size(); ++i) ex.ids.push_back(b[i]), ex.mask.push_back(asst);
  }
  return ex;
}

// The marked tokens, run by run, as text.
std::vector<std::string> markedRuns(const llm::Tokenizer& t, const ChatExample& ex) {
  std::vector<std::string> runs;
  std::vector<int64_t> cur;
  // Goes one index past the end so that a run reaching the last token is flushed too. The bound is
  // tested first, which keeps mask[size] from being read.
  for (size_t i = 0; i <= ex.ids.size(); ++i) {
    if (i < ex.ids.size() && ex.mask[i]) {
      cur.push_back(ex.ids[i]);
    } else if (!cur.empty()) {
      runs.push_back(llm::decode(t, cur, true));
      cur.clear();
    }
  }
  return runs;
}

TEST(Dataset, ChatMasksMarkOnlyTheRepliesInEveryLayout) {
  const std::vector<ChatMessage> msgs = {{ChatRole::system, "Réponds en une ligne."},
                                         {ChatRole::user, "Quelle heure est-il ?"},
                                         {ChatRole::assistant, "Midi pile."},
                                         {ChatRole::user, "Et demain ?"},
                                         {ChatRole::assistant, "Midi aussi :)"},
                                         {ChatRole::user, "Merci !"},
                                         {ChatRole::assistant, "De rien."}};
  const std::vector<std::string> specials = {"<|im_start|>", "<|im_end|>", "<|endoftext|>", "<s>", "</s>"};
  // Two vocabularies: one token per byte, where nothing merges, and a trained one whose merges may
  // join characters across the border between an opening and its reply.
  const std::vector<llm::TokenizerRef> toks = {
      byteLevelTokenizer(specials), trainBpe({training_testing::corpus() + " Midi pile. Quelle heure"}, 700, specials,
                                             2, llm::PreKind::pkLlamaBpe, false)};
  for (const llm::TokenizerRef& tok : toks) {
    for (ChatTemplate tpl : {ChatTemplate::llama3, ChatTemplate::chatml, ChatTemplate::mistral, ChatTemplate::llama2,
                             ChatTemplate::gemma, ChatTemplate::phi3, ChatTemplate::raw}) {
      SCOPED_TRACE(llm::chatTemplateName(tpl) + " vocabulaire " + std::to_string(tok->tokens.size()));
      DatasetRef d = newChatDataset(*tok, tpl, {msgs}, 1);
      ASSERT_EQ(d->examples.size(), 1u);
      const ChatExample& ex = d->examples[0];
      // However the mask is worked out, the ids must equal the conversation rendered in one go, as
      // that is what the model will see.
      EXPECT_EQ(ex.ids, llm::encodeMessages(*tok, tpl, msgs, false));
      bool holds = false;
      const ChatExample byPosition = positionalExample(*tok, tpl, msgs, holds);
      // The comparison by position is worth something only when the renderings nest. The checks on
      // the runs below hold in either case.
      if (holds) {
        EXPECT_EQ(ex.ids, byPosition.ids);
        EXPECT_EQ(ex.mask, byPosition.mask);
      }
      const std::vector<std::string> runs = markedRuns(*tok, ex);
      // One run for each of the three replies. A reply split in two, or two joined over a user
      // turn, would change the count.
      ASSERT_EQ(runs.size(), 3u);
      for (size_t k = 0; k < 3; ++k) {
        // Replies sit at indices 2, 4 and 6, after the system message and each user turn: k = 1
        // gives msgs[4], "Midi aussi :)".
        const std::string& reply = msgs[2 * k + 2].content;
        EXPECT_NE(runs[k].find(reply), std::string::npos) << runs[k];
        // Nothing of the user's turn nor of the opening of the reply's.
        EXPECT_EQ(runs[k].find("?"), std::string::npos) << runs[k];
        // The last user turn has no question mark, so it needs a search of its own.
        EXPECT_EQ(runs[k].find("Merci"), std::string::npos) << runs[k];
        EXPECT_EQ(runs[k].find("assistant"), std::string::npos) << runs[k];
        EXPECT_EQ(runs[k].find("[/INST]"), std::string::npos) << runs[k];
      }
    }
  }
}

TEST(Dataset, ChatmlMaskOfOneExchange) {
  llm::TokenizerRef t = byteLevelTokenizer({"<|im_start|>", "<|im_end|>", "<|endoftext|>"});
  DatasetRef d =
      newChatDataset(*t, ChatTemplate::chatml, {{{ChatRole::user, "bonjour"}, {ChatRole::assistant, "salut"}}}, 1);
  const ChatExample& ex = d->examples[0];
  // Length of the rendering up to and including the reply's opening, which makes it the index of
  // the first marked token.
  const size_t opened = llm::encodeMessages(*t, ChatTemplate::chatml, {{ChatRole::user, "bonjour"}}, true).size();
  ASSERT_EQ(ex.ids.size(), opened + 5 + 2);  // salut, <|im_end|>, \n
  for (size_t i = 0; i < ex.ids.size(); ++i) EXPECT_EQ(ex.mask[i], i >= opened) << i;
  // The third special is 256 + 2 = 258: the end-of-text token is taken as eos, not <|im_end|>,
  // which is 257.
  EXPECT_EQ(d->eos, 258);
  // An empty conversation is kept as an example without ids and is not dropped.
  EXPECT_TRUE(newChatDataset(*t, ChatTemplate::chatml, {{}}, 1)->examples[0].ids.empty());
}

TEST(Dataset, MaskFromTheFinalRenderingWhenPrefixesBreak) {
  // The assistant's opening [1 2 3 9] is not a prefix of the final ids
  // [1 2 4 5 6]: token 3 merged with the reply into 4. Only what lies past
  // the common prefixes is marked, and the ids are the final rendering.
  const ChatExample ex = chatExampleFromRenderings({{}, {1, 2, 3, 9}}, {{1, 2, 3}, {1, 2, 4, 5, 6}}, {false, true});
  EXPECT_EQ(ex.ids, (std::vector<int64_t>{1, 2, 4, 5, 6}));
  // The opening agrees with the final ids for two tokens, 1 and 2, so marking starts at index 2
  // and takes in 4, 5 and 6.
  EXPECT_EQ(ex.mask, (std::vector<bool>{false, false, true, true, true}));
  // A system text folded into the user's turn renders nothing by itself.
  const ChatExample folded =
      chatExampleFromRenderings({{}, {}, {7, 8, 9}}, {{}, {7, 8}, {7, 8, 9, 5}}, {false, false, true});
  // The reply's opening [7 8 9] is wholly a prefix, so only the token at index 3 is marked; the
  // two empty renderings shift nothing.
  EXPECT_EQ(folded.mask, (std::vector<bool>{false, false, false, true}));
}

TEST(Dataset, JsonlKeysAndPrecedence) {
  // The fixture's lines, as jq reads them.
  const std::string path = training_testing::fixturePath("chat_pairs.jsonl");
  // Checks the fixture with an independent reader where jq is installed and is skipped elsewhere.
  // It prints one type per record, four in all, matching the four conversations expected below.
  if (std::system("jq --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(training_testing::runCommand("jq -c '[.prompt|type]' " + path + " | tr -d '\\n'"),
              "[\"null\"][\"number\"][\"string\"][\"string\"]");
  }
  llm::TokenizerRef t = byteLevelTokenizer({"<|im_start|>", "<|im_end|>"});
  DatasetRef d = loadChatJsonl(path, *t, ChatTemplate::chatml, "Sois bref.", 5);
  // The default system text opens all four conversations. In the third, an empty system message
  // further on stays a turn of its own, and the last is left with the system text alone.
  const std::vector<std::vector<ChatMessage>> want = {
      {{ChatRole::system, "Sois bref."}, {ChatRole::user, "P\n\nI"}, {ChatRole::assistant, "R"}},
      {{ChatRole::system, "Sois bref."}, {ChatRole::user, "Q"}, {ChatRole::assistant, "A"}},
      {{ChatRole::system, "Sois bref."},
       {ChatRole::user, "u"},
       {ChatRole::assistant, "a"},
       {ChatRole::user, "x"},
       {ChatRole::system, ""}},
      {{ChatRole::system, "Sois bref."}}};
  ASSERT_EQ(d->examples.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(d->examples[i].ids, llm::encodeMessages(*t, ChatTemplate::chatml, want[i], false)) << i;
  EXPECT_EQ(d->eos, 0);  // no eos: pads with 0
}

TEST(Dataset, JsonlErrorsNameTheLine) {
  llm::TokenizerRef t = byteLevelTokenizer({});
  TrainingTempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"{\"prompt\":\"a\"}\n{\"prompt\": \n", "ligne 2"},
      {"\n[1]\n", "ligne 2"},
      {"{\"messages\": {}}", "tableau"},
      {"{\"messages\": [3]}", "objet"},
      {"{}\n{\"messages\": [{\"content\": \"x\"}]}", "« role »"},
      {"{\"messages\": [{\"role\": \"user\"}]}", "« content »"},
  };
  for (const auto& [text, needle] : cases) {
    // Each case overwrites the same file, and binary mode keeps the line feeds exactly as written,
    // on which the line numbers depend.
    std::ofstream(dir.file("d.jsonl"), std::ios::binary) << text;
    try {
      loadChatJsonl(dir.file("d.jsonl"), *t, ChatTemplate::chatml, "", 1);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << text;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("d.jsonl"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(loadChatJsonl(dir.file("absent.jsonl"), *t, ChatTemplate::chatml, "", 1), IOError);
}

// Each example's only id is its index, so the order after a split can be read straight from the
// ids. Splits repeats the seed 99 to predict the draws.
DatasetRef chatOf(int n) {
  auto d = std::make_shared<Dataset>();
  d->kind = DatasetKind::dkChat;
  d->rng = RandomState::seeded(99);
  for (int i = 0; i < n; ++i) d->examples.push_back(ChatExample{{i}, {true}});
  return d;
}

// Needs at least one id in each example, which chatOf provides.
std::vector<int64_t> firstIds(const Dataset& d) {
  std::vector<int64_t> out;
  for (const auto& e : d.examples) out.push_back(e.ids[0]);
  return out;
}

TEST(Dataset, Splits) {
  DatasetRef ten = chatOf(10);
  // The shuffle: Fisher-Yates from a generator seeded with 17.
  std::vector<int64_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  RandomState g = RandomState::seeded(17);
  // One draw per step, from index 9 down to 1. The order and bounds of the draws must match those
  // of split, or the expected permutation differs.
  for (int64_t i = 9; i >= 1; --i) std::swap(order[size_t(i)], order[size_t(g.intUpTo(i))]);
  RandomState src = RandomState::seeded(99);
  // Follows the source's own generator: the first draw seeds the first part, the second draw the
  // other.
  const int64_t seedA = src.intUpTo(1000000), seedB = src.intUpTo(1000000);
  auto [a, b] = split(*ten, 0.1);
  EXPECT_EQ(firstIds(*a), std::vector<int64_t>(order.begin(), order.begin() + 9));
  EXPECT_EQ(firstIds(*b), std::vector<int64_t>{order[9]});
  EXPECT_EQ(a->rng.s0, RandomState::seeded(seedA).s0);
  EXPECT_EQ(b->rng.s0, RandomState::seeded(seedB).s0);
  EXPECT_EQ(len(*ten), 10);
  // Again: the same order, other seeds.
  auto [a2, b2] = split(*ten, 0.1);
  EXPECT_EQ(firstIds(*a2), firstIds(*a));
  // The shuffle's seed is fixed, but the seeds of the parts come from the source's generator,
  // which the first split moved on.
  EXPECT_NE(a2->rng.s0, a->rng.s0);
  auto [all, first] = split(*ten, 0.0);
  EXPECT_EQ(len(*all), 10);
  // For chats a zero fraction doesn't leave the second part empty: it gets the first example of
  // the shuffled order, which the first part holds as well.
  EXPECT_EQ(firstIds(*first), std::vector<int64_t>{order[0]});
  auto [one, same] = split(*chatOf(1), 0.5);
  EXPECT_EQ(len(*one), 1);
  EXPECT_EQ(len(*same), 1);
  // For chats a fraction above 1 is accepted and the first part still keeps one example; for text,
  // 1.5 is refused further down.
  EXPECT_EQ(len(*split(*ten, 3.0).first), 1);

  auto text = std::make_shared<Dataset>();
  for (int i = 0; i < 1000; ++i) text->tokens.push_back(i);
  // Text is cut in place without a shuffle: 1000 tokens at 0.25 give 0 to 749 and 750 to 999.
  auto [ta, tb] = split(*text, 0.25);
  ASSERT_EQ(len(*ta), 750);
  ASSERT_EQ(len(*tb), 250);
  EXPECT_EQ(ta->tokens.back(), 749);
  EXPECT_EQ(tb->tokens.front(), 750);
  // Unlike chats, a text may leave either side empty, at the two ends of the accepted range.
  EXPECT_EQ(len(*split(*text, 1.0).first), 0);
  EXPECT_EQ(len(*split(*text, 0.0).second), 0);

  for (double bad : {-0.1, 1.5, std::nan("")}) EXPECT_THROW(split(*text, bad), RuntimeFault) << bad;
  EXPECT_THROW(split(*chatOf(0), 0.1), RuntimeFault);
}

TEST(Dataset, TextBatches) {
  auto d = std::make_shared<Dataset>();
  d->rng = RandomState::seeded(4);
  for (int i = 0; i < 10; ++i) d->tokens.push_back(100 + i);
  // Exactly seqLen + 2 tokens: the start is always 0; the last token is
  // never a target.
  for (int rep = 0; rep < 3; ++rep) {
    // With 10 tokens and seqLen 8 the largest start is 10 - 8 - 2 = 0. The last target is 108, so
    // token 109 goes unused.
    Batch b = getBatch(*d, 2, 8);
    EXPECT_EQ(b.batch, 2);
    EXPECT_EQ(b.seqLen, 8);
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 8; ++i) {
        // Rows lie one after another: position i of row r is at r * 8 + i, and its target is the
        // token that follows.
        EXPECT_EQ(b.ids[size_t(r * 8 + i)], 100 + i);
        EXPECT_EQ(b.targets[size_t(r * 8 + i)], 101 + i);
      }
  }
  // Starts drawn in row order from the dataset's generator.
  RandomState g = RandomState::seeded(4);
  // The batches above have used up draws, so the dataset's generator is set back to the state g
  // starts from.
  d->rng = g;
  Batch b = getBatch(*d, 3, 4);
  // Starts go up to 10 - 4 - 2 = 4, and the first id of a row is 100 plus its start.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(b.ids[size_t(r * 4)], 100 + g.intUpTo(10 - 4 - 2));
  try {
    // Nine positions need 11 tokens, one more than there are.
    getBatch(*d, 1, 9);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "texte trop court (10 tokens) pour des séquences de 9");
  }
  EXPECT_THROW(getBatch(*d, -1, 4), RuntimeFault);
}

TEST(Dataset, ChatBatchesPadAndTargetOnlyReplies) {
  auto d = std::make_shared<Dataset>();
  d->kind = DatasetKind::dkChat;
  d->eos = 77;
  d->rng = RandomState::seeded(8);
  d->examples.push_back(ChatExample{{10, 11, 12, 13, 14}, {false, false, true, true, false}});
  Batch b = getBatch(*d, 2, 7);
  const std::vector<int64_t> ids = {10, 11, 12, 13, 14, 77, 77};
  // The target at i is the id at i + 1 if that id is marked, else -1. Position 1 aims at 12 and
  // position 2 at 13; position 3 would aim at 14, which is unmarked, and padding is never a
  // target.
  const std::vector<int64_t> targets = {-1, 12, 13, -1, -1, -1, -1};
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(std::vector<int64_t>(b.ids.begin() + r * 7, b.ids.begin() + r * 7 + 7), ids);
    EXPECT_EQ(std::vector<int64_t>(b.targets.begin() + r * 7, b.targets.begin() + r * 7 + 7), targets);
  }
  // Cut at seqLen.
  b = getBatch(*d, 1, 3);
  EXPECT_EQ(b.ids, (std::vector<int64_t>{10, 11, 12}));
  // The last target, 13, lies beyond the cut. It comes from the example and not from the shortened
  // row, so the last column isn't lost.
  EXPECT_EQ(b.targets, (std::vector<int64_t>{-1, 12, 13}));
  d->examples.clear();
  try {
    getBatch(*d, 1, 3);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "aucun exemple");
  }
}

}  // namespace
}  // namespace varno::train
