// The trainable transformer: its configuration, the exact loss and gradient
// norm of a fixed small model and batch, training that learns, LoRA
// adapters, and generation.
#include <gtest/gtest.h>

#include <cmath>

#include "train/nn/generate.h"
#include "train/nn/model.h"
#include "train/optim.h"
#include "train/reduce.h"
#include "llm/tokenizer/encode.h"
#include "nn_fixtures.h"

namespace varno::train {
namespace {

using testing::AnchorBatch;
using testing::anchorConfig;
using testing::byteTokenizer;

// Builds small transformers from a seed and holds them to recorded figures, to hand-computed
// values and to each other. The main path is newTransformer, loss on the 2 x 8 fixture batch,
// backward, then gradNorm or an optimiser step; backward has to come first because both read the
// gradients it leaves. Generation is compared with a greedy loop written out over forward. Each
// test makes its own models and tokenizers, so changing a configuration or a token set stays
// local.
TEST(ModelAnchor, LossAndGradientNorm) {
  TransformerRef m = newTransformer(anchorConfig(), byteTokenizer(), 42);
  AnchorBatch d;
  TensorRef l = loss(*m, d.ids, d.targets, 2, 8);
  EXPECT_NEAR(item(l), 5.4729810, 5e-7);
  backward(l);
  EXPECT_NEAR(gradNorm(parameters(*m)), 3.6626998, 5e-7);
  // Two of the 16 targets drop out. The loss stays near log 261 = 5.56, so the mean runs over the
  // 14 kept; dividing by 16 would give about 4.8.
  for (int64_t i : {3, 12}) d.targets[size_t(i)] = -1;
  EXPECT_NEAR(item(loss(*m, d.ids, d.targets, 2, 8)), 5.4805613, 5e-7);
}

TEST(ModelConfig, DefaultsAndFaults) {
  const ModelConfig c = newModelConfig(2048, 256, 4, 4, 0, 0, 10000.0, 256, false, "x");
  EXPECT_EQ(c.nKvHeads, 4);
  EXPECT_EQ(c.headDim, 64);
  EXPECT_EQ(c.ropeDim, 64);
  // A hidden size of 0 asks for a derived one. The three figures fit 8 dim / 3 rounded up to a
  // multiple of 32: 256 gives 682.7, then 704; 512 gives 1365.3, then 1376; 64 gives 170.7, then
  // 192.
  EXPECT_EQ(c.hidden, 704);
  EXPECT_EQ(c.eps, 1e-5);
  EXPECT_EQ(c.arch, "llama");
  EXPECT_FALSE(c.neox);
  EXPECT_EQ(newModelConfig(10, 512, 1, 8, 0, 0, 1e4, 8, true, "").hidden, 1376);
  EXPECT_EQ(newModelConfig(10, 64, 1, 4, 0, 0, 1e4, 8, true, "").hidden, 192);
  const auto faultText = [](auto f) {
    try {
      f();
    } catch (const RuntimeFault& e) {
      return std::string(e.what());
    }
    // Reached only when nothing was thrown, so a missing fault shows up as a text mismatch.
    return std::string("rien");
  };
  // The whole message is compared, position and expression included. 100 mod 3 is 1; in the next
  // case 96 divides by 6 but 6 mod 4 is 2.
  EXPECT_EQ(faultText([] { newModelConfig(10, 100, 1, 3, 0, 0, 1e4, 8, true, ""); }),
            "nn(152, 3) `dim mod heads == 0` dim doit être divisible par heads");
  EXPECT_EQ(faultText([] { newModelConfig(10, 96, 1, 6, 4, 0, 1e4, 8, true, ""); }),
            "nn(153, 3) `result.nHeads mod result.nKvHeads == 0` heads doit être multiple de kvHeads");
  EXPECT_THROW(newModelConfig(10, 96, 1, 0, 0, 0, 1e4, 8, true, ""), RuntimeFault);
  ModelConfig r = c;
  r.ropeDim = 64;
  const std::vector<float> f = computeInvFreq(r);
  // One frequency per pair: 64 / 2 = 32. f[1] is 10000^(-2/64) = 0.74989 and f[2] its square. An
  // odd size rounds down, so 1 gives no pair and 3 gives one.
  ASSERT_EQ(f.size(), 32u);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_NEAR(f[1], 0.74989, 1e-5);
  EXPECT_NEAR(f[2], 0.56234, 1e-5);
  r.ropeDim = 1;
  EXPECT_TRUE(computeInvFreq(r).empty());
  r.ropeDim = 3;
  EXPECT_EQ(computeInvFreq(r), std::vector<float>{1.0f});
}

TEST(ModelBuild, SameSeedSameWeightsAndGeneratorUntouched) {
  const ModelConfig c = anchorConfig();
  TransformerRef a = newTransformer(c, byteTokenizer(), 9), b = newTransformer(c, byteTokenizer(), 9);
  const std::vector<TensorRef> pa = parameters(*a), pb = parameters(*b);
  ASSERT_EQ(pa.size(), pb.size());
  // Embedding, then per block the norm, seven projections and the second
  // norm, then the final norm: no output projection when tied.
  EXPECT_EQ(pa.size(), 1u + 2u * 9u + 1u);
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i]->data, pb[i]->data) << pa[i]->name;
  // The model's generator still stands at its first draw, so making the weights took nothing from
  // it.
  EXPECT_EQ(a->rng.next(), RandomState::seeded(9).next());
  EXPECT_EQ(parameterCount(*a, true), parameterCount(*a, false));
  EXPECT_EQ(pa[0]->name, "token_embd.weight");
  EXPECT_EQ(pa[1]->name, "blk.0.attn_norm.weight");
  EXPECT_EQ(pa[2]->name, "blk.0.attn_q.weight");
  // Index 9: the embedding at 0, the block's first norm at 1, seven projections at 2 to 8.
  EXPECT_EQ(pa[9]->name, "blk.0.ffn_norm.weight");
  EXPECT_EQ(pa.back()->name, "output_norm.weight");
  ModelConfig untied = c;
  untied.tied = false;
  EXPECT_EQ(parameters(*newTransformer(untied, byteTokenizer(), 9)).back()->name, "output.weight");
}

TEST(ModelBuild, NoLayersIsNormedEmbedding) {
  ModelConfig c = anchorConfig();
  // Without blocks only the embedding and the final norm remain. The expected value has no norm
  // weight in it, so this also requires that weight to start at 1.
  c.nLayers = 0;
  TransformerRef m = newTransformer(c, byteTokenizer(), 4);
  const std::vector<int64_t> ids = {5, 9, 200};
  TensorRef h = hiddenStates(*m, ids, 1, 3);
  const int64_t dim = c.dim;
  for (int64_t r = 0; r < 3; ++r) {
    double ss = 0;
    for (int64_t j = 0; j < dim; ++j)
      ss += double(m->tokEmbd->data[size_t(ids[size_t(r)] * dim + j)]) *
            m->tokEmbd->data[size_t(ids[size_t(r)] * dim + j)];
    // Summed in double and cast to float before the product, since the comparison below is exact.
    const float f = float(1.0 / std::sqrt(ss / double(dim) + 1e-5));
    for (int64_t j = 0; j < dim; ++j)
      EXPECT_EQ(h->data[size_t(r * dim + j)], m->tokEmbd->data[size_t(ids[size_t(r)] * dim + j)] * f);
  }
  try {
    // Three ids against B * T = 4.
    hiddenStates(*m, ids, 2, 2);
    ADD_FAILURE();
  } catch (const RuntimeFault& e) {
    EXPECT_STREQ(e.what(), "nn(277, 3) `ids.len == B * T` ");
  }
  EXPECT_THROW(hiddenStates(*m, {5, 261, 0}, 1, 3), RuntimeFault);  // beyond the embedding
}

TEST(ModelTraining, InitialLossNearLogVocabAndOneBatchOverfits) {
  AnchorBatch d;
  for (int64_t seed = 1; seed <= 5; ++seed) {
    TransformerRef m = newTransformer(anchorConfig(), byteTokenizer(), seed);
    // An untrained model should spread its probability almost evenly over 261 tokens, which costs
    // log 261 = 5.5645.
    EXPECT_NEAR(item(loss(*m, d.ids, d.targets, 2, 8)), std::log(261.0), 0.1) << seed;
  }
  TransformerRef m = newTransformer(anchorConfig(), byteTokenizer(), 42);
  OptimizerRef opt = newAdamW(parameters(*m), 3e-3, 0.9, 0.95, 1e-8, 0.0);
  float last = 0;
  for (int step = 0; step < 300; ++step) {
    zeroGrad(*opt);
    TensorRef l = loss(*m, d.ids, d.targets, 2, 8);
    last = item(l);
    // The loss tested is the one before this step's update, so the loop stops without a further
    // change to the weights.
    if (last < 0.05f) break;
    backward(l);
    update(*opt);
  }
  EXPECT_LT(last, 0.05f);
}

TEST(ModelGenerate, GreedyFollowsTheLogitsAndRestoresTheSwitch) {
  TransformerRef m = newTransformer(anchorConfig(), byteTokenizer(), 42);
  EXPECT_EQ(generateText(*m, "abc", 0, 1, true, 0.0), "");
  // Greedy by hand: the highest logit of the last row, window after window.
  std::vector<int64_t> ids = llm::encode(*m->tok, "abc", true, true);
  std::vector<int64_t> gen;
  for (int i = 0; i < 6; ++i) {
    TensorRef lg = forward(*m, ids, 1, int64_t(ids.size()));
    // Only the last position predicts the next token; its row starts after len - 1 rows of 261
    // logits.
    const float* row = lg->data.data() + (ids.size() - 1) * 261;
    int64_t best = 0;
    for (int64_t j = 1; j < 261; ++j)
      if (row[j] > row[best]) best = j;
    // The end token is tested before it is stored, so it enters neither the ids nor the expected
    // text.
    if (m->tok->eogIds.count(best)) break;
    ids.push_back(best);
    gen.push_back(best);
  }
  // Set on purpose, so that the check after the call shows the switch came back on.
  gradEnabled = true;
  EXPECT_EQ(generateText(*m, "abc", 6, 1, true, 0.0), llm::decode(*m->tok, gen, false));
  EXPECT_TRUE(gradEnabled);
  // A sampled text is a function of the seed.
  EXPECT_EQ(generateText(*m, "", 8, 5, false, 1.0), generateText(*m, "", 8, 5, false, 1.0));
}

TEST(ModelGenerate, EndOfGenerationStopsAndLongPromptsAreCut) {
  ModelConfig c = anchorConfig();
  c.context = 4;
  TransformerRef m = newTransformer(c, byteTokenizer(), 42);
  // Only the last 4 ids are evaluated: a long prompt gives what its tail gives.
  EXPECT_EQ(generateText(*m, std::string(50, 'x') + "abcd", 3, 1, false, 0.0),
            generateText(*m, "abcd", 3, 1, false, 0.0));
  // The greedy first token, made an end-of-generation token, ends the text
  // at once without appearing in it.
  const std::string first = generateText(*m, "abcd", 1, 1, false, 0.0);
  const std::vector<int64_t> id = llm::encode(*m->tok, first, false, false);
  // The id is recovered by encoding the text again, which only works if that text is exactly one
  // token.
  ASSERT_EQ(id.size(), 1u);
  m->tok->eogIds.insert(id[0]);
  EXPECT_EQ(generateText(*m, "abcd", 5, 1, false, 0.0), "");
}

}  // namespace
}  // namespace varno::train
