// The training loop and checkpoints; see train.h.
#include "train/train.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "base/errors.h"
#include "base/fault.h"
#include "llm/gguf/writer.h"
#include "llm/model/forward.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/generate.h"
#include "train/reduce.h"
#include "train/elementwise.h"

namespace varno::train {

namespace trainloop {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The frozen layers of a LoRA model share the engine's scratch buffers:
// their forward and backward run under the forward-pass lock.
std::unique_lock<std::mutex> lockForLora(const Transformer& m) {
  if (m.mode == TrainMode::tmLora) return llm::lockForwardPass();
  return {};
}

// Gives the gradient switch back on every way out.
struct GradOff {
  bool saved = gradEnabled;
  GradOff() { gradEnabled = false; }
  ~GradOff() { gradEnabled = saved; }
  GradOff(const GradOff&) = delete;
  GradOff& operator=(const GradOff&) = delete;
};

void warnLongExamples(const Dataset& data, int64_t seqLen) {
  if (data.kind != DatasetKind::dkChat || data.examples.empty()) return;
  int64_t over = 0, longest = 0;
  for (const ChatExample& e : data.examples) {
    const int64_t n = int64_t(e.ids.size());
    if (n > seqLen) ++over;
    longest = std::max(longest, n);
  }
  if (over == 0) return;
  // Through stdio rather than std::cerr: <iostream> would make every
  // program set up the standard streams at start.
  std::string line = "[quorex] attention : " + std::to_string(over) + " exemple(s) sur " +
                     std::to_string(data.examples.size()) + " dépassent seqLen = " + std::to_string(seqLen) +
                     " tokens (le plus long : " + std::to_string(longest) +
                     ") ; leur fin sera ignorée. Augmentez seqLen.\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A loss or gradient norm that is no longer a number stops the run there:
// one more update would spread it to every weight, and the next checkpoint
// would replace the last good one by that model.
void requireFinite(double x, const char* what, int64_t step) {
  if (std::isfinite(x)) return;
  const char* shown = std::isnan(x) ? "NaN" : x > 0 ? "+inf" : "-inf";
  throw ValueError(std::string(what) + " non finie (" + shown + ") à l'étape " + std::to_string(step) +
                   ", entraînement interrompu");
}

// Weights are checked before a checkpoint is written over the previous one.
void requireFiniteWeights(const std::vector<TensorRef>& params, int64_t step) {
  for (const TensorRef& p : params)
    for (float w : p->data)
      if (!std::isfinite(w))
        throw ValueError("poids non finis à l'étape " + std::to_string(step) +
                         ", entraînement interrompu sans point de reprise");
}

}  // namespace trainloop

TrainConfig defaultTrainConfig() { return TrainConfig{}; }

Batch getBatch(Dataset& data, int64_t batch, int64_t seqLen) {
  if (batch < 0 || seqLen < 0) throw RuntimeFault(FaultKind::range, "getBatch : taille négative");
  int64_t total = 0;
  if (__builtin_mul_overflow(batch, seqLen, &total))
    throw RuntimeFault(FaultKind::overflow, "getBatch : dépassement de capacité");
  Batch b;
  b.batch = batch;
  b.seqLen = seqLen;
  if (data.kind == DatasetKind::dkChat) {
    if (data.examples.empty()) throw ValueError("aucun exemple");
    b.ids.assign(size_t(total), 0);
    b.targets.assign(size_t(total), 0);
    const int64_t last = int64_t(data.examples.size()) - 1;
    for (int64_t r = 0; r < batch; ++r) {
      const ChatExample& e = data.examples[size_t(data.rng.intUpTo(last))];
      const int64_t n = int64_t(e.ids.size());
      for (int64_t i = 0; i < seqLen; ++i) {
        const size_t p = size_t(r * seqLen + i);
        if (i < n) {
          b.ids[p] = e.ids[size_t(i)];
          b.targets[p] = i + 1 < n && e.mask[size_t(i + 1)] ? e.ids[size_t(i + 1)] : -1;
        } else {
          b.ids[p] = data.eos;
          b.targets[p] = -1;
        }
      }
    }
    return b;
  }
  const int64_t n = int64_t(data.tokens.size());
  if (n < seqLen + 2)
    throw ValueError("texte trop court (" + std::to_string(n) + " tokens) pour des séquences de " +
                     std::to_string(seqLen));
  b.ids.resize(size_t(total));
  b.targets.resize(size_t(total));
  for (int64_t r = 0; r < batch; ++r) {
    const int64_t o = data.rng.intUpTo(n - seqLen - 2);
    const int64_t* src = data.tokens.data() + o;
    std::copy(src, src + seqLen, b.ids.begin() + r * seqLen);
    std::copy(src + 1, src + 1 + seqLen, b.targets.begin() + r * seqLen);
  }
  return b;
}

double evaluate(const Transformer& model, Dataset& data, int64_t nBatches, int64_t batch, int64_t seqLen) {
  trainloop::GradOff off;
  if (nBatches <= 0) return 0.0 / double(nBatches);
  double sum = 0;
  for (int64_t i = 0; i < nBatches; ++i) {
    const Batch b = getBatch(data, batch, seqLen);
    auto lock = trainloop::lockForLora(model);
    sum += double(item(loss(model, b.ids, b.targets, batch, seqLen)));
  }
  return sum / double(nBatches);
}

// Both files are written whole under temporary names before either is
// renamed: a failure of the second one (a full disk) drops both, so a
// checkpoint never pairs a new model with the optimiser state of an
// earlier step. The two renames then follow each other at once.
void saveCheckpoint(const Transformer& model, const Optimizer* opt, const std::string& prefix) {
  std::unique_ptr<llm::ReplacingFile> modelFile;
  {
    const bool lora = model.mode == TrainMode::tmLora;
    llm::GgufWriterRef w = lora ? loraWriter(model) : modelWriter(model, llm::GgmlType::gtF32, {});
    modelFile = llm::stage(*w, prefix + (lora ? ".lora.gguf" : ".gguf"));
  }
  std::unique_ptr<llm::ReplacingFile> stateFile;
  if (opt) stateFile = llm::stage(*stateWriter(*opt), prefix + ".optim.gguf");
  modelFile->commit();
  if (stateFile) stateFile->commit();
}

std::string logLine(const TrainLog& log) {
  char buf[256];
  std::string out;
  std::snprintf(buf, sizeof buf, "étape %5lld | perte %.4f", static_cast<long long>(log.step), log.loss);
  out += buf;
  if (!std::isnan(log.valLoss)) {
    std::snprintf(buf, sizeof buf, " | val %.4f", log.valLoss);
    out += buf;
  }
  // The speed is cut toward zero; %.0f of an integral value prints its
  // digits whatever its size.
  std::snprintf(buf, sizeof buf, " | lr %.2e | ‖g‖ %.2f | %.0f tok/s", log.lr, log.gradNorm, std::trunc(log.speed));
  out += buf;
  return out;
}

void printLog(const TrainLog& log) {
  std::string line = logLine(log);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string sampleText(const std::string& generated) {
  std::string out;
  out.reserve(generated.size());
  for (char c : generated) {
    if (c == '\n')
      out += "⏎";
    else
      out += c;
  }
  return out;
}

OptimizerRef train(const TransformerRef& modelRef, const DatasetRef& dataRef, const TrainConfig& cfg,
                   const DatasetRef& val, OptimizerRef opt, LogFn onLog, SampleFn onSample, StepFn onStep) {
  if (!modelRef || !dataRef) throw RuntimeFault(FaultKind::range, "train : modèle ou données absents");
  Transformer& model = *modelRef;
  Dataset& data = *dataRef;
  const std::vector<TensorRef> params = parameters(model);
  if (params.empty()) throw ValueError("aucun paramètre entraînable");
  if (!opt) opt = newAdamW(params, cfg.lr, 0.9, 0.95, 1e-8, cfg.decay);
  trainloop::warnLongExamples(data, cfg.seqLen);
  if (model.config.context < cfg.seqLen)
    throw ValueError("seqLen (" + std::to_string(cfg.seqLen) + ") dépasse le contexte du modèle (" +
                     std::to_string(model.config.context) + ")");
  if (!onLog) onLog = printLog;

  const double t0 = trainloop::nowSeconds();
  double tl = t0;
  const int64_t A = std::max<int64_t>(cfg.accumulation, 1);
  const float factor = 1.0f / float(A);
  double tokens = 0;
  for (int64_t k = 0; k < cfg.steps; ++k) {
    const int64_t n = k + 1;
    const double previousLr = opt->lr;
    opt->lr = cosineLr(k, cfg.warmup, cfg.steps, cfg.lr, cfg.lrMin);
    zeroGrad(*opt);
    double lossSum = 0;
    for (int64_t micro = 0; micro < A; ++micro) {
      const Batch b = getBatch(data, cfg.batch, cfg.seqLen);
      auto lock = trainloop::lockForLora(model);
      TensorRef l = loss(model, b.ids, b.targets, cfg.batch, cfg.seqLen);
      const double value = double(item(l));
      trainloop::requireFinite(value, "perte", opt->step + 1);
      lossSum += value;
      if (cfg.accumulation >= 2) l = scale(l, factor);
      backward(l);
      tokens += double(cfg.batch) * double(cfg.seqLen);
    }
    const double norm = clipGradNorm(params, cfg.clip);
    trainloop::requireFinite(norm, "norme du gradient", opt->step + 1);
    // Checked before it is made: an update that overflows would leave a
    // model in memory that the program could still save.
    if (!updateStaysFinite(*opt)) {
      opt->lr = previousLr;
      throw ValueError("la mise à jour de l'étape " + std::to_string(opt->step + 1) +
                       " rendrait des poids non finis ; modèle laissé tel qu'avant cette étape, entraînement "
                       "interrompu");
    }
    update(*opt);
    if (onStep) onStep(opt->step);

    double valLoss = std::nan("");
    if (val && cfg.evalEvery > 0 && (n % cfg.evalEvery == 0 || n == cfg.steps))
      valLoss = evaluate(model, *val, cfg.evalBatches, cfg.batch, cfg.seqLen);

    if (cfg.logEvery > 0 && (n == 1 || n % cfg.logEvery == 0 || n == cfg.steps || !std::isnan(valLoss))) {
      const double now = trainloop::nowSeconds();
      double dt = now - tl;
      if (!(dt >= 1e-9)) dt = 1e-9;  // a NaN interval too
      TrainLog log;
      log.step = opt->step;
      log.loss = lossSum / double(A);
      log.valLoss = valLoss;
      log.lr = opt->lr;
      log.gradNorm = norm;
      log.speed = tokens / dt;
      log.elapsed = now - t0;
      onLog(log);
      tl = now;
      tokens = 0;
    }

    if (cfg.sampleEvery > 0 && n % cfg.sampleEvery == 0) {
      const std::string text = sampleText(generateText(model, cfg.prompt, 40, 1, true, 0.8));
      if (onSample) {
        onSample(text);
      } else {
        const std::string line = "   » " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      }
    }

    if (cfg.saveEvery > 0 && n % cfg.saveEvery == 0) {
      trainloop::requireFiniteWeights(params, opt->step);
      saveCheckpoint(model, opt.get(), cfg.path);
    }
  }
  return opt;
}

}  // namespace varno::train
