// Model files for training; see modelfile.h.
#include "train/modelfile/modelfile.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "llm/errors.h"
#include "llm/tokenizer/vocab.h"

namespace varno::train {

namespace modelfile {

using llm::GgmlType;
using llm::ModelError;

// Moves a transformer between a GGUF model file and the tensors that training works on. Loading
// opens the base model, checks it, then builds each projection either as a decoded copy with a
// gradient (full mode) or as the base's own view, on which the chosen LoRA pairs are hung. One
// generator, seeded at load, feeds those pairs, so the order in which they are attached decides
// their values. Saving fills a writer with keys, then tensors, and either writes it to a path or
// hands it to the caller.
std::string num(int64_t v) { return std::to_string(v); }

// Turns the null that tensorFrom gives for an absent name into a ModelError. Weights a model may
// lack (biases, head norms) go through tensorFrom directly and stay null.
TensorRef requiredFrom(const llm::InferenceModel& base, const std::string& name, bool requiresGrad) {
  TensorRef t = tensorFrom(base, name, requiresGrad);
  if (!t) throw ModelError("tenseur absent : " + displayableText(name));
  return t;
}

// llm::loadModel has already compared every tensor with the
// hyper-parameters (the one shape checker of model files); training adds
// what only it relies on: every token of the tokenizer has its embedding
// row to learn from.
void checkBase(const llm::InferenceModel& base) {
  // A model without a tokenizer passes, and so does a table with spare rows: 32000 tokens for
  // 32064 rows is fine, 32065 tokens is an error.
  if (base.tokenizer && llm::vocabSize(*base.tokenizer) > base.tokEmbd.rows)
    throw ModelError("le tokeniseur a " + num(llm::vocabSize(*base.tokenizer)) + " tokens pour les " +
                     num(base.tokEmbd.rows) + " lignes de token_embd.weight");
}

// The match is exact and on the short names ("q", "gate", "output"), not on tensor names.
bool hasTarget(const LoraConfig& lora, const char* name) {
  return std::find(lora.targetNames.begin(), lora.targetNames.end(), name) != lora.targetNames.end();
}

// The embedding is kept finer than the projections: a file saved as gtQ4_K gets its table in
// gtQ8_0, while a type outside the 4 and 5 bit cases passes through.
GgmlType embdType(GgmlType t) {
  switch (t) {
    case GgmlType::gtQ4_0:
    case GgmlType::gtQ4_1:
    case GgmlType::gtQ5_0:
    case GgmlType::gtQ5_1:
    case GgmlType::gtQ4_K:
    case GgmlType::gtQ5_K: return GgmlType::gtQ8_0;
    default: return t;
  }
}

// Raises gtQ4_0 and gtQ4_K for the output matrix; gtQ4_1 and the 5 bit types stay as asked, unlike
// in embdType.
GgmlType outputType(GgmlType t) { return t == GgmlType::gtQ4_0 || t == GgmlType::gtQ4_K ? GgmlType::gtQ6_K : t; }

// A null tensor is skipped, which lets modelWriter hand over optional biases and norms without
// testing them.
void put(llm::GgufWriter& w, const TensorRef& t, GgmlType type) {
  if (!t) return;
  llm::addTensorF32(w, t->name, ggufDims(*t), t->data, type);
}

// Skips a missing Linear and one without an adapter, so callers can pass them all. With rank 8 on
// a 4096 to 2048 projection it writes A as [4096, 8] and B as [8, 2048].
void putLora(llm::GgufWriter& w, const LinearRef& l) {
  if (!l || !l->loraA) return;
  llm::addTensorF32(w, l->name + ".lora_a", {l->inFeatures, rows(*l->loraA)}, l->loraA->data, GgmlType::gtF32);
  llm::addTensorF32(w, l->name + ".lora_b", {cols(*l->loraB), l->outFeatures}, l->loraB->data, GgmlType::gtF32);
}

}  // namespace modelfile

// With these values addLora sets loraScale to 16 / 8 = 2.
LoraConfig defaultLora() { return LoraConfig{8, 16.0, {"q", "k", "v", "o"}}; }

TensorRef tensorFrom(const llm::InferenceModel& base, const std::string& name, bool requiresGrad) {
  const llm::GgufTensorInfo* info = base.gguf ? base.gguf->tensors.find(name) : nullptr;
  if (!info) return nullptr;
  Shape shape;
  if (info->dims.size() == 1) {
    shape = {info->dims[0]};
  } else {
    // A tensor with no dimensions counts as d0 = 0 and ends in the same error, so the division
    // below has a positive divisor.
    const int64_t d0 = info->dims.empty() ? 0 : info->dims[0];
    if (d0 <= 0) throw llm::ModelError("dimension intérieure nulle pour le tenseur " + displayableText(name));
    // The outer dimensions fold into rows: file dimensions [64, 10, 3] give 1920 / 64 = 30 rows of
    // 64.
    shape = {llm::numElements(*info) / d0, d0};
  }
  const std::vector<float> values = llm::tensorF32(*base.gguf, name);
  return fromSeq(values, shape, requiresGrad, name);
}

LinearRef linearFrom(const llm::InferenceModel& base, const QMat& q, bool trainable) {
  auto l = std::make_shared<Linear>();
  l->name = q.name;
  l->inFeatures = q.cols;
  l->outFeatures = q.rows;
  // Exactly one of weight and qweight is filled here. The trainable branch looks the tensor up
  // again by q's name instead of decoding q.
  if (trainable) {
    l->weight = modelfile::requiredFrom(base, q.name, true);
  } else {
    l->qweight = q;
  }
  return l;
}

void addLora(Linear& l, int64_t rank, RandomState& rng, double alpha) {
  // Draws from the shared generator, so adding, dropping or reordering adapters changes the A of
  // those that follow.
  l.loraA = param({rank, l.inFeatures}, rng, 1.0 / std::sqrt(double(l.inFeatures)), l.name + ".lora_a");
  l.loraB = newTensor({l.outFeatures, rank}, true, l.name + ".lora_b");
  // rank must not be 0; loadForTraining refuses a rank below 1 before it gets here.
  l.loraScale = float(alpha / double(rank));
  if (l.weight) l.weight->requiresGrad = false;
}

TransformerRef loadForTraining(const std::string& path, TrainMode mode, const LoraConfig& lora, int64_t seed,
                               int64_t threads) {
  // Training reads the weights from the file itself (the decoded copies and
  // the frozen rows of qlinear alike): the file's layout throughout.
  llm::InferenceModelRef base = llm::loadModel(path, threads, false, false);
  modelfile::checkBase(*base);
  const bool full = mode == TrainMode::tmFull;
  // A tied output carries the name token_embd.weight, so its adapter would be stored under the
  // embedding's name.
  if (!full && base->config.tied && modelfile::hasTarget(lora, "output"))
    throw llm::ModelError("cible « output » impossible : la sortie de ce modèle est liée à token_embd.weight");
  // Checked even when no target matches; full mode ignores the LoRA settings here.
  if (!full && lora.rank < 1) throw llm::ModelError("rang LoRA invalide : " + modelfile::num(lora.rank));

  auto m = std::make_shared<Transformer>();
  m->config = base->config;
  m->tok = base->tokenizer;
  m->mode = mode;
  m->lora = lora;
  // The frozen views of LoRA mode point into the base's mapped file, so the model holds on to the
  // base.
  m->baseModel = base;
  m->rng = RandomState::seeded(seed);
  m->invFreq = base->ropeFreqs;
  const ModelConfig& c = m->config;
  if (full) {
    m->tokEmbd = modelfile::requiredFrom(*base, "token_embd.weight", true);
  } else {
    m->qTokEmbd = base->tokEmbd;
  }
  // The norms are decoded to floats in both modes; the mode decides just whether they take a
  // gradient.
  m->outputNorm = modelfile::requiredFrom(*base, "output_norm.weight", full);
  // A tied model in full mode leaves m->output null, and modelWriter then writes no output tensor.
  // In LoRA mode the output is a Linear over the embedding's view.
  if (c.tied) {
    if (!full) {
      auto out = std::make_shared<Linear>();
      out->name = "token_embd.weight";
      out->inFeatures = c.dim;
      out->outFeatures = c.vocab;
      out->qweight = base->tokEmbd;
      m->output = out;
    }
  } else {
    m->output = linearFrom(*base, base->output, full);
  }
  for (int64_t i = 0; i < c.nLayers; ++i) {
    const std::string p = "blk." + std::to_string(i) + ".";
    const llm::LayerWeights& lw = base->layers[size_t(i)];
    TransformerBlock b;
    b.attnNorm = modelfile::requiredFrom(*base, p + "attn_norm.weight", full);
    b.ffnNorm = modelfile::requiredFrom(*base, p + "ffn_norm.weight", full);
    b.wq = linearFrom(*base, lw.wq, full);
    b.wk = linearFrom(*base, lw.wk, full);
    b.wv = linearFrom(*base, lw.wv, full);
    b.wo = linearFrom(*base, lw.wo, full);
    b.wGate = linearFrom(*base, lw.wGate, full);
    b.wUp = linearFrom(*base, lw.wUp, full);
    b.wDown = linearFrom(*base, lw.wDown, full);
    b.bq = tensorFrom(*base, p + "attn_q.bias", full);
    b.bk = tensorFrom(*base, p + "attn_k.bias", full);
    b.bv = tensorFrom(*base, p + "attn_v.bias", full);
    b.qNorm = tensorFrom(*base, p + "attn_q_norm.weight", full);
    b.kNorm = tensorFrom(*base, p + "attn_k_norm.weight", full);
    if (!full) {
      // Adapters are attached in the order of this table, not of lora.targetNames, so listing the
      // targets in another order leaves the random draws unchanged.
      const std::pair<const char*, LinearRef*> pairs[] = {{"q", &b.wq},      {"k", &b.wk},       {"v", &b.wv},
                                                          {"o", &b.wo},      {"gate", &b.wGate}, {"up", &b.wUp},
                                                          {"down", &b.wDown}};
      for (const auto& [name, l] : pairs)
        if (modelfile::hasTarget(lora, name)) addLora(**l, lora.rank, m->rng, lora.alpha);
    }
    // The table above points at b's own members, so b may be moved away once the adapters are
    // attached.
    m->blocks.push_back(std::move(b));
  }
  if (!full && m->output && modelfile::hasTarget(lora, "output")) addLora(*m->output, lora.rank, m->rng, lora.alpha);
  return m;
}

// Undoes the reversal made by tensorFrom: shape {32000, 4096} is written as [4096, 32000], and a
// vector keeps its one dimension.
std::vector<int64_t> ggufDims(const Tensor& t) {
  if (t.shape.size() == 1) return {t.shape[0]};
  return {cols(t), rows(t)};
}

void writeArchKeys(llm::GgufWriter& w, const Transformer& m) {
  const ModelConfig& c = m.config;
  const std::string& a = c.arch;
  llm::setKV(w, "general.architecture", llm::gStr(a));
  llm::setKV(w, "general.name", llm::gStr(c.name));
  llm::setKV(w, a + ".context_length", llm::gU32(c.context));
  llm::setKV(w, a + ".embedding_length", llm::gU32(c.dim));
  llm::setKV(w, a + ".feed_forward_length", llm::gU32(c.hidden));
  llm::setKV(w, a + ".block_count", llm::gU32(c.nLayers));
  llm::setKV(w, a + ".attention.head_count", llm::gU32(c.nHeads));
  llm::setKV(w, a + ".attention.head_count_kv", llm::gU32(c.nKvHeads));
  llm::setKV(w, a + ".rope.freq_base", llm::gF32(c.ropeBase));
  llm::setKV(w, a + ".rope.dimension_count", llm::gU32(c.ropeDim));
  llm::setKV(w, a + ".attention.layer_norm_rms_epsilon", llm::gF32(c.eps));
  llm::setKV(w, a + ".vocab_size", llm::gU32(c.vocab));
  // The head size is written when it can't be had as dim / nHeads: 16 heads of 128 with dim 2048
  // need no key, with dim 1024 they do.
  if (c.headDim * c.nHeads != c.dim) {
    llm::setKV(w, a + ".attention.key_length", llm::gU32(c.headDim));
    llm::setKV(w, a + ".attention.value_length", llm::gU32(c.headDim));
  }
}

void saveLora(const Transformer& m, const std::string& path) { llm::write(*loraWriter(m), path); }

llm::GgufWriterRef loraWriter(const Transformer& m) {
  llm::GgufWriterRef w = llm::newGgufWriter();
  llm::setKV(*w, "general.architecture", llm::gStr(m.config.arch));
  llm::setKV(*w, "general.type", llm::gStr("adapter"));
  llm::setKV(*w, "adapter.type", llm::gStr("lora"));
  // Stores alpha, not loraScale: a reader gets the scale back by dividing by the rank, which A's
  // dimensions give.
  llm::setKV(*w, "adapter.lora.alpha", llm::gF32(m.lora.alpha));
  for (const TransformerBlock& b : m.blocks)
    for (const LinearRef* l : {&b.wq, &b.wk, &b.wv, &b.wo, &b.wGate, &b.wUp, &b.wDown}) modelfile::putLora(*w, *l);
  modelfile::putLora(*w, m.output);
  return w;
}

void saveGguf(const Transformer& m, const std::string& path, llm::GgmlType type,
              const std::vector<std::pair<std::string, llm::GgufValueRef>>& extra) {
  llm::write(*modelWriter(m, type, extra), path);
}

llm::GgufWriterRef modelWriter(const Transformer& m, llm::GgmlType type,
                               const std::vector<std::pair<std::string, llm::GgufValueRef>>& extra) {
  using llm::GgmlType;
  // Refused before a writer exists: put takes the dense weight, which a LoRA projection leaves
  // null, so the projections would be silently missing from the file.
  if (m.mode == TrainMode::tmLora) throw ValueError("modèle LoRA : utilisez saveLora puis mergeLora");
  llm::GgufWriterRef w = llm::newGgufWriter();
  writeArchKeys(*w, m);
  const int64_t fileType = type == GgmlType::gtF32 ? 0 : type == GgmlType::gtF16 ? 1 : 7;
  llm::setKV(*w, "general.file_type", llm::gU32(fileType));
  if (m.tok) llm::writeToGguf(*m.tok, *w);
  for (const auto& [key, value] : extra) llm::setKV(*w, key, value);
  modelfile::put(*w, m.tokEmbd, modelfile::embdType(type));
  modelfile::put(*w, m.outputNorm, GgmlType::gtF32);
  if (m.output) modelfile::put(*w, m.output->weight, modelfile::outputType(type));
  for (const TransformerBlock& b : m.blocks) {
    modelfile::put(*w, b.attnNorm, GgmlType::gtF32);
    modelfile::put(*w, b.ffnNorm, GgmlType::gtF32);
    for (const LinearRef* l : {&b.wq, &b.wk, &b.wv, &b.wo, &b.wGate, &b.wUp, &b.wDown})
      if (*l) modelfile::put(*w, (*l)->weight, type);
    for (const TensorRef* t : {&b.bq, &b.bk, &b.bv, &b.qNorm, &b.kNorm}) modelfile::put(*w, *t, GgmlType::gtF32);
  }
  return w;
}

}  // namespace varno::train
