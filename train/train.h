// The training loop: per step the cosine learning rate, gradients summed
// over micro-batches, clipping and the optimiser's update; at fixed
// intervals validation, a progress record, a generated sample and a
// checkpoint.
//
// Invariants:
// - The schedule and every interval count the steps of this run from 1;
//   the step shown in the log and kept in the optimiser state continue the
//   optimiser's own count, so a resumed run numbers on.
// - An error from a callback, a batch, the model or a writer ends the run
//   at once: the graph and batch of the step go with the stack, the steps
//   done stay in the model and optimiser, no checkpoint is written on the
//   way out.
// - A loss or gradient norm that is not finite, or an update that would
//   make a weight or moment so, ends the run with a ValueError before the
//   update: the model and optimiser stay as the previous step left them. `evaluate` gives the gradient switch back on
//   every way out.
// - A checkpoint replaces its files whole or not at all, and together: the
//   model file and the optimiser state are both written whole under
//   temporary names before either is renamed over the old one, so that a
//   failed second file leaves the previous pair as it was.
// - The loop takes no lock of the interpreter and polls no stop flag: stop
//   requests come through the callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "train/dataset.h"
#include "train/nn/model.h"
#include "train/optim.h"

namespace varno::train {

struct TrainConfig {
  int64_t steps = 200;
  int64_t batch = 8;
  int64_t seqLen = 64;
  int64_t accumulation = 1;
  double lr = 0.001;
  double lrMin = 0.0001;
  int64_t warmup = 20;
  double decay = 0.1;
  double clip = 1.0;
  int64_t evalEvery = 50;
  int64_t evalBatches = 4;
  int64_t logEvery = 10;
  int64_t saveEvery = 0;
  std::string path = "checkpoint";
  int64_t sampleEvery = 0;
  std::string prompt;
  int64_t seed = 1;  // carried with the settings; batches come from the datasets
};

struct TrainLog {
  int64_t step = 0;
  double loss = 0;
  double valLoss = 0;  // NaN when none was measured at this step
  double lr = 0;
  double gradNorm = 0;
  double speed = 0;  // training tokens per second since the previous log point
  double elapsed = 0;
};

struct Batch {
  std::vector<int64_t> ids;      // batch x seqLen, row-major
  std::vector<int64_t> targets;  // -1: no part in the loss
  int64_t batch = 0;
  int64_t seqLen = 0;
};

using LogFn = std::function<void(const TrainLog&)>;
using SampleFn = std::function<void(const std::string&)>;
// Called after each step's update with the optimiser's step, on the
// training thread, holding nothing: where a caller checks for a stop.
using StepFn = std::function<void(int64_t step)>;

TrainConfig defaultTrainConfig();

// val, opt and the callbacks may be null. Without onLog each log point
// prints its line (printLog); without onSample each sample prints
// "   » " and the text. ValueError "aucun paramètre entraînable" or
// "seqLen (…) dépasse le contexte du modèle (…)" before any step.
OptimizerRef train(const TransformerRef& model, const DatasetRef& data, const TrainConfig& cfg, const DatasetRef& val,
                   OptimizerRef opt, LogFn onLog, SampleFn onSample, StepFn onStep = {});

// ValueError "aucun exemple" (chat) or "texte trop court (N tokens) pour
// des séquences de T" (text); range fault for a negative size.
Batch getBatch(Dataset& data, int64_t batch, int64_t seqLen);
// The mean loss of nBatches batches drawn from data, without recording
// gradients; 0.0 / nBatches when nBatches <= 0.
double evaluate(const Transformer& model, Dataset& data, int64_t nBatches, int64_t batch, int64_t seqLen);
// P.gguf (full model, F32) or P.lora.gguf (adapter), then P.optim.gguf.
void saveCheckpoint(const Transformer& model, const Optimizer* opt, const std::string& prefix);

// "étape    10 | perte 5.1234 | lr 5.50e-04 | ‖g‖ 1.23 | 4521 tok/s",
// with " | val x.xxxx" after the loss when one was measured; no line end.
std::string logLine(const TrainLog& log);
void printLog(const TrainLog& log);
// A sample as the loop shows it: every line feed as ⏎.
std::string sampleText(const std::string& generated);

}  // namespace varno::train
