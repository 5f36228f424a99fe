// The script classes of a loaded model and of what it hands out: `modele`,
// `contexte` (a bare K/V cache driven token by token), `logits` (one
// evaluation's scores) and `echantillonneur` (a sampler driven by hand).
//
// Invariants:
// - A context keeps its model object, so that a model closed by another
//   task is seen before its cache is touched, and its own in-flight count
//   (see llm/script/calls.h): one call outside the lock at a time per context.
//   While it runs, `tokens` and `vitesse` answer from the values taken when
//   it began: the engine alone touches the cache and its counters then.
// - A logits object owns its copy of the vector and never changes.
#pragma once

#include <vector>

#include "lang/core.h"
#include "llm/script/calls.h"
#include "llm/model/forward.h"
#include "llm/sampler.h"

namespace varno {

struct ContextBox : HostObject {
  llm::InferenceContextRef context;
  Ref<ModelBox> model;
  int64_t inFlight = 0;
  // nPast and tokensPerSecond when the running call began (inFlight > 0).
  int64_t vueTokens = 0;
  double vueVitesse = 0.0;
};

struct LogitsBox : HostObject {
  std::vector<float> logits;
};

struct SamplerBox : HostObject {
  llm::SamplerRef sampler;
};

Value modelV(llm::InferenceModelRef model);
Value contextV(llm::InferenceContextRef context, ModelBox& model);
Value logitsV(std::vector<float> logits);
Value samplerV(llm::SamplerRef sampler);

}  // namespace varno
