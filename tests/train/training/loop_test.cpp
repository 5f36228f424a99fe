// The training loop: when it logs, evaluates, samples and saves; gradient
// accumulation; resuming with an optimiser; the log line; checkpoints
// replaced whole or not at all; errors of the callbacks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>

#include "base/errors.h"
#include "llm/gguf/reader.h"
#include "llm/tokenizer/encode.h"
#include "tests/train/training/training_fixtures.h"
#include "train/elementwise.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/generate.h"
#include "train/reduce.h"
#include "train/tokentrain.h"
#include "train/train.h"

namespace varno::train {
namespace {

using training_testing::tinyModel;
using training_testing::TrainingTempDir;

// The text is the same for all seeds; the seed only decides which windows getBatch draws. Two
// datasets built with one seed therefore feed two runs the same batches.
DatasetRef loopText(int64_t seed) {
  llm::TokenizerRef t = byteLevelTokenizer({"<|endoftext|>"});
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Le chat dort. Le chien court. ";
  return newTextDataset(*t, text, seed, true);
}

// A run small enough for a test. The rest stays at the defaults, among them saveEvery 0, so
// nothing is written unless a test asks for it.
TrainConfig quickConfig(int64_t steps) {
  TrainConfig c = defaultTrainConfig();
  c.steps = steps;
  c.batch = 2;
  c.seqLen = 8;
  c.warmup = 2;
  return c;
}

// Other tests lean on these values without setting them, such as the rate 0.001 and decay 0.1 of
// an optimiser made by train, or the floor 0.0001 of the schedule.
TEST(TrainLoop, Defaults) {
  const TrainConfig c = defaultTrainConfig();
  EXPECT_EQ(c.steps, 200);
  EXPECT_EQ(c.batch, 8);
  EXPECT_EQ(c.seqLen, 64);
  EXPECT_EQ(c.accumulation, 1);
  EXPECT_EQ(c.lr, 0.001);
  EXPECT_EQ(c.lrMin, 0.0001);
  EXPECT_EQ(c.warmup, 20);
  EXPECT_EQ(c.decay, 0.1);
  EXPECT_EQ(c.clip, 1.0);
  EXPECT_EQ(c.evalEvery, 50);
  EXPECT_EQ(c.evalBatches, 4);
  EXPECT_EQ(c.logEvery, 10);
  EXPECT_EQ(c.saveEvery, 0);
  EXPECT_EQ(c.path, "checkpoint");
  EXPECT_EQ(c.sampleEvery, 0);
  EXPECT_EQ(c.prompt, "");
  EXPECT_EQ(c.seed, 1);
}

TEST(TrainLoop, LogPointsAndValidation) {
  // One row per pair of intervals: the steps expected in the log, and those among them that carry
  // a validation loss.
  struct Case {
    int64_t logEvery, evalEvery;
    bool withVal;
    std::vector<int64_t> logged, measured;
  };
  // A step is logged if it is the first, the last, a multiple of logEvery or, given a validation
  // set, of evalEvery. With 10 and 7 that makes 1, 7, 10, 14, 20, 21, 25, and the loss is measured
  // at 7, 14, 21 and the final 25. logEvery 0 silences everything, evaluations included; evalEvery
  // 0 turns off validation alone.
  const Case cases[] = {
      {10, 50, false, {1, 10, 20, 25}, {}}, {10, 7, true, {1, 7, 10, 14, 20, 21, 25}, {7, 14, 21, 25}},
      {10, 7, false, {1, 10, 20, 25}, {}},  {0, 7, true, {}, {}},
      {30, 0, true, {1, 25}, {}},
  };
  for (const Case& c : cases) {
    TrainConfig cfg = quickConfig(25);
    cfg.logEvery = c.logEvery;
    cfg.evalEvery = c.evalEvery;
    cfg.evalBatches = 1;
    DatasetRef data = loopText(1);
    std::vector<int64_t> logged, measured, stepped;
    OptimizerRef opt = train(
        tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 3), data, cfg, c.withVal ? loopText(2) : nullptr, nullptr,
        [&](const TrainLog& l) {
          logged.push_back(l.step);
          // NaN stands for "not measured at this step".
          if (!std::isnan(l.valLoss)) measured.push_back(l.step);
          EXPECT_GT(l.speed, 0);
          EXPECT_GE(l.elapsed, 0);
          EXPECT_TRUE(std::isfinite(l.loss));
        },
        nullptr, [&](int64_t s) { stepped.push_back(s); });
    EXPECT_EQ(logged, c.logged) << c.logEvery << " " << c.evalEvery;
    EXPECT_EQ(measured, c.measured) << c.logEvery << " " << c.evalEvery;
    // onStep runs at each of the 25 steps, even in the row where nothing is logged.
    ASSERT_EQ(stepped.size(), 25u);
    EXPECT_EQ(stepped.front(), 1);
    EXPECT_EQ(opt->step, 25);
  }
}

// The gradients of the parameters.
std::vector<Floats> gradsOf(const Transformer& m) {
  std::vector<Floats> g;
  for (const TensorRef& p : parameters(m)) g.push_back(p->grad);
  return g;
}
// The order is that of parameters(m), so two models of the same shape can be compared tensor by
// tensor.
std::vector<Floats> weightsOf(const Transformer& m) {
  std::vector<Floats> w;
  for (const TensorRef& p : parameters(m)) w.push_back(p->data);
  return w;
}

TEST(TrainLoop, AccumulationScalesEachLossBeforeItsReversePass) {
  llm::TokenizerRef tok = byteLevelTokenizer({"<|endoftext|>"});
  TrainConfig cfg = quickConfig(1);
  cfg.accumulation = 3;
  // Without clipping the gradients stay as the reverse passes left them, which the manual loop
  // below must reproduce.
  cfg.clip = 0;
  DatasetRef data = loopText(5);
  // Taken before training, while the generator is still at its start, so the manual loop draws the
  // same three batches.
  Dataset copy = *data;
  // The same seed gives both models the same initial weights. Only one step is run, so the
  // gradients compared come from those weights.
  TransformerRef trained = tinyModel(tok, 9), manual = tinyModel(tok, 9);
  double logged = 0;
  train(
      trained, data, cfg, nullptr, nullptr, [&](const TrainLog& l) { logged = l.loss; }, nullptr);
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const Batch b = getBatch(copy, 2, 8);
    TensorRef l = loss(*manual, b.ids, b.targets, 2, 8);
    sum += double(item(l));
    // Each loss is scaled on its own and the three reverse passes add up in the gradients. The sum
    // above keeps the unscaled losses, since the logged value is their mean.
    backward(scale(l, 1.0f / 3.0f));
  }
  // Exact equality on purpose: the mean must be summed in double and divided once, in the same
  // order as here.
  EXPECT_EQ(logged, sum / 3.0);
  EXPECT_EQ(gradsOf(*trained), gradsOf(*manual));
  // The run drew three batches and not one more, or the two generators would have parted.
  EXPECT_EQ(data->rng.s0, copy.rng.s0);

  // 0 and -1 behave as 1: one micro-batch, no scaling.
  std::vector<std::vector<Floats>> results;
  std::vector<double> losses;
  for (int64_t acc : {1, 0, -1}) {
    cfg.accumulation = acc;
    cfg.steps = 3;
    // Each step logs, so a run of three steps gives three losses, nine over the three runs.
    cfg.logEvery = 1;
    TransformerRef m = tinyModel(tok, 9);
    train(
        m, loopText(5), cfg, nullptr, nullptr, [&](const TrainLog& l) { losses.push_back(l.loss); }, nullptr);
    results.push_back(weightsOf(*m));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  ASSERT_EQ(losses.size(), 9u);
  // Losses 0 to 2 belong to accumulation 1, 3 to 5 to 0, and 6 to 8 to -1.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(losses[i], losses[i + 3]);
    EXPECT_EQ(losses[i], losses[i + 6]);
  }
}

TEST(TrainLoop, ZeroStepsLeaveTheOptimiserUnchanged) {
  TransformerRef m = tinyModel(byteLevelTokenizer({}), 2);
  const std::vector<Floats> before = weightsOf(*m);
  // Its rate and decay differ from those of the config, so anything train overwrote would show.
  OptimizerRef given = newAdamW(parameters(*m), 0.5, 0.9, 0.95, 1e-8, 0.0);
  given->step = 7;
  int logs = 0;
  OptimizerRef back = train(
      m, loopText(1), quickConfig(0), nullptr, given, [&](const TrainLog&) { ++logs; }, nullptr);
  EXPECT_EQ(back, given);
  EXPECT_EQ(back->step, 7);
  // The schedule sets the rate only as part of a step. With none to run, 0.5 survives though the
  // config says 0.001.
  EXPECT_EQ(back->lr, 0.5);
  EXPECT_EQ(logs, 0);
  EXPECT_EQ(weightsOf(*m), before);
  // A negative count runs nothing either. Given no optimiser, train still makes one, from the
  // config's rate and decay, and returns it.
  OptimizerRef made = train(m, loopText(1), quickConfig(-3), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(made->step, 0);
  EXPECT_EQ(made->lr, 0.001);
  EXPECT_EQ(made->weightDecay, 0.1);
}

TEST(TrainLoop, ASecondRunContinuesTheStepsAndRestartsTheSchedule) {
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 2);
  DatasetRef data = loopText(3);
  TrainConfig cfg = quickConfig(12);
  cfg.logEvery = 5;
  OptimizerRef opt = train(
      m, data, cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  ASSERT_EQ(opt->step, 12);
  std::vector<int64_t> steps;
  std::vector<double> rates;
  // Ten more steps with another warmup and rate. The step numbers go on from the optimiser's 12,
  // while the schedule and the log intervals start again from zero.
  cfg.steps = 10;
  cfg.warmup = 4;
  cfg.lr = 0.002;
  OptimizerRef again = train(
      m, data, cfg, nullptr, opt,
      [&](const TrainLog& l) {
        steps.push_back(l.step);
        rates.push_back(l.lr);
      },
      nullptr);
  EXPECT_EQ(again, opt);
  // The first, fifth and tenth steps of this run, each plus 12. Were the interval taken on the
  // overall number, 15 and 20 would appear instead.
  EXPECT_EQ(steps, (std::vector<int64_t>{13, 17, 22}));
  EXPECT_EQ(rates[0], cosineLr(0, 4, 10, 0.002, 0.0001));
  // The schedule counts from zero: step 17 is the fifth of the run, so index 4, where the warmup
  // of 4 has just ended.
  EXPECT_EQ(rates[1], cosineLr(4, 4, 10, 0.002, 0.0001));
  // The optimiser keeps the rate of the last step, index 9, after the run.
  EXPECT_EQ(opt->lr, cosineLr(9, 4, 10, 0.002, 0.0001));
}

TEST(TrainLoop, LogLineByteForByte) {
  TrainLog l;
  l.step = 10;
  l.loss = 5.12344;
  // NaN drops the "val" column altogether; the second line below, with 2.0, has it.
  l.valLoss = std::nan("");
  l.lr = 0.00055;
  l.gradNorm = 1.234;
  l.speed = 4521.7;
  // The step is padded to five characters and the speed is cut, not rounded: 4521.7 gives 4521.
  EXPECT_EQ(logLine(l), "étape    10 | perte 5.1234 | lr 5.50e-04 | ‖g‖ 1.23 | 4521 tok/s");
  l.step = 1234567;
  l.valLoss = 2.0;
  l.lr = 1e-100;
  l.speed = 0.99;
  // A step wider than its column pushes the line out and isn't truncated, an exponent may take
  // three digits, and a speed of 0.99 is cut to 0.
  EXPECT_EQ(logLine(l), "étape 1234567 | perte 5.1234 | val 2.0000 | lr 1.00e-100 | ‖g‖ 1.23 | 0 tok/s");
  // Larger than a 64-bit integer holds, so the fraction can't be cut off by converting to one.
  l.speed = 1e20;
  // The tail is 29 bytes: 2 for the bar and space, 21 digits, 6 for " tok/s". Counting from the
  // end avoids the multi-byte letters earlier on.
  EXPECT_EQ(logLine(l).substr(logLine(l).size() - 29), "| 100000000000000000000 tok/s");
  ::testing::internal::CaptureStdout();
  printLog(l);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), logLine(l) + "\n");
}

TEST(TrainLoop, DefaultOutputOfLogsAndSamples) {
  // Line feeds become a visible sign, the final one included, so a sample always fits on one line.
  EXPECT_EQ(sampleText("a\nb\n"), "a⏎b⏎");
  TrainConfig cfg = quickConfig(2);
  cfg.sampleEvery = 1;
  // Both steps log anyway, as the first and the last. With a sample at each step the output is
  // four lines, each log line ahead of its sample.
  cfg.logEvery = 2;
  cfg.prompt = "Le";
  ::testing::internal::CaptureStdout();
  // With null callbacks, logs and samples both go to standard output, which is captured here.
  train(tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 4), loopText(1), cfg, nullptr, nullptr, nullptr, nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  ASSERT_EQ(lines.size(), 4u) << out;
  // rfind with position 0 matches at the start only, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("étape     1 | perte ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("   » ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("étape     2 | perte ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("   » ", 0), 0u) << lines[3];

  std::vector<std::string> samples;
  cfg.sampleEvery = 2;
  cfg.steps = 4;
  train(
      tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 4), loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {},
      [&](const std::string& s) { samples.push_back(s); });
  // Steps 2 and 4. The callback gets the text with its line feeds already replaced.
  ASSERT_EQ(samples.size(), 2u);
  for (const std::string& s : samples) EXPECT_EQ(s.find('\n'), std::string::npos);
}

TEST(TrainLoop, CheckpointsAtTheirInterval) {
  TrainingTempDir dir;
  // A directory of its own, so that the count of entries below sees nothing but the checkpoint;
  // the base model is written outside it.
  std::filesystem::create_directory(dir.file("run"));
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  TrainConfig cfg = quickConfig(5);
  cfg.saveEvery = 2;
  // The path is a prefix: ".gguf" and ".optim.gguf" are added to it.
  cfg.path = dir.file("run/a");
  OptimizerRef opt = train(
      m, loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  ASSERT_TRUE(std::filesystem::exists(dir.file("run/a.gguf")));
  ASSERT_TRUE(std::filesystem::exists(dir.file("run/a.optim.gguf")));
  // The checkpoint of step 4: the last step (5) falls outside the interval.
  OptimizerRef reread = newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
  loadState(*reread, dir.file("run/a.optim.gguf"));
  EXPECT_EQ(reread->step, 4);
  // Exactly the two files: the save at step 4 replaced that of step 2 and left no temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("run")), {}), 2);

  // A LoRA model writes its adapter instead of the whole model.
  saveGguf(*m, dir.file("base.gguf"), llm::GgmlType::gtF32, {});
  // The adapter sits on the weights just written. Two steps with an interval of 2 give one save,
  // at the last step.
  TransformerRef lora = loadForTraining(dir.file("base.gguf"), TrainMode::tmLora, defaultLora(), 1, 1);
  cfg.steps = 2;
  cfg.path = dir.file("run/b");
  train(
      lora, loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/b.lora.gguf")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/b.optim.gguf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("run/b.gguf")));
}

// A write that fails half way (a file size limit standing for a full
// disk) keeps the previous checkpoint as it was and leaves no debris.
TEST(TrainLoop, AFailedCheckpointKeepsThePreviousOne) {
  TrainingTempDir dir;
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  OptimizerRef opt = newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
  const std::string prefix = dir.file("cp");
  saveCheckpoint(*m, opt.get(), prefix);
  const std::string model0 = training_testing::readBytes(prefix + ".gguf");
  const std::string state0 = training_testing::readBytes(prefix + ".optim.gguf");
  // The limit set below is 4096 bytes. Were the model smaller, the write would succeed and the
  // test would prove nothing.
  ASSERT_GT(model0.size(), 8192u);
  // Train a little so the next checkpoint differs.
  train(
      m, loopText(1), quickConfig(2), nullptr, opt, [](const TrainLog&) {}, nullptr);

  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal kills the process when a write passes the limit. Ignored, the write
  // fails with an error instead, which saveCheckpoint can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
  // without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is recorded and checked only after the limit and handler are back, so a failure
  // here can't leave the rest of the process unable to write files.
  bool threw = false;
  try {
    saveCheckpoint(*m, opt.get(), prefix);
  } catch (const std::exception&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(training_testing::readBytes(prefix + ".gguf"), model0);
  EXPECT_EQ(training_testing::readBytes(prefix + ".optim.gguf"), state0);
  // Just the earlier pair: the partly written file has been removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // And a write that works replaces both.
  saveCheckpoint(*m, opt.get(), prefix);
  EXPECT_NE(training_testing::readBytes(prefix + ".gguf"), model0);
  EXPECT_NE(training_testing::readBytes(prefix + ".optim.gguf"), state0);
}

// The second file of a checkpoint failing (the optimiser state, larger
// than the model, passes a file size limit the model fits under) keeps
// the previous pair: never a new model beside an older state.
TEST(TrainLoop, ACheckpointWhoseSecondFileFailsKeepsThePair) {
  TrainingTempDir dir;
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  OptimizerRef opt = newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
  const std::string prefix = dir.file("cp");
  train(
      m, loopText(1), quickConfig(1), nullptr, opt, [](const TrainLog&) {}, nullptr);
  saveCheckpoint(*m, opt.get(), prefix);
  const std::string model0 = training_testing::readBytes(prefix + ".gguf");
  const std::string state0 = training_testing::readBytes(prefix + ".optim.gguf");
  // Makes room for a limit between the two sizes. The state holds two moments per weight, which is
  // why it is the larger file.
  ASSERT_GT(state0.size(), model0.size() + 8192);
  // Moves weights and moments on, so replacing either file would change its bytes.
  train(
      m, loopText(1), quickConfig(2), nullptr, opt, [](const TrainLog&) {}, nullptr);

  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 4096 bytes above the model and more than 4096 below the state: the first file goes through and
  // the second fails.
  small.rlim_cur = model0.size() + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    saveCheckpoint(*m, opt.get(), prefix);
  } catch (const std::exception& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // The message names the final path of the file that failed, not that of a temporary file,
  // followed by the system's reason.
  EXPECT_EQ(error, "échec de l'écriture de " + prefix + ".optim.gguf : fichier trop grand");
  // The new model had been written in full by then. It must not take its place before the state is
  // complete too.
  EXPECT_EQ(training_testing::readBytes(prefix + ".gguf"), model0);
  EXPECT_EQ(training_testing::readBytes(prefix + ".optim.gguf"), state0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(TrainLoop, RefusalsAndWarnings) {
  llm::TokenizerRef tok = byteLevelTokenizer({"<|im_start|>", "<|im_end|>", "<|endoftext|>"});
  TrainConfig cfg = quickConfig(1);
  // One more than the context of 64 given to tinyModel below.
  cfg.seqLen = 65;
  try {
    train(tinyModel(tok, 1, 64), loopText(1), cfg, nullptr, nullptr, nullptr, nullptr);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "seqLen (65) dépasse le contexte du modèle (64)");
  }
  try {
    // A model without any tensors. seqLen is still 65, yet the error reported is the missing
    // parameters.
    train(std::make_shared<Transformer>(), loopText(1), cfg, nullptr, nullptr, nullptr, nullptr);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "aucun paramètre entraînable");
  }
  // Chat examples longer than seqLen: one warning line, training goes on.
  DatasetRef chat =
      newChatDataset(*tok, llm::ChatTemplate::chatml,
                     {{{llm::ChatRole::user, "un"}, {llm::ChatRole::assistant, "deux"}},
                      {{llm::ChatRole::user, "une question bien plus longue"}, {llm::ChatRole::assistant, "oui"}}},
                     1);
  // Lies between the lengths of the two conversations, so the warning counts one example out of
  // two.
  cfg.seqLen = 30;
  ::testing::internal::CaptureStderr();
  train(
      tinyModel(tok, 1, 64), chat, cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  // The warning gives the full length of the longest example, not the part cut off.
  const size_t longest = chat->examples[1].ids.size();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quorex] attention : 1 exemple(s) sur 2 dépassent seqLen = 30 tokens (le plus long : " +
                std::to_string(longest) + ") ; leur fin sera ignorée. Augmentez seqLen.\n");
}

TEST(TrainLoop, ErrorsEndTheRunWithoutACheckpoint) {
  TrainingTempDir dir;
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  OptimizerRef opt = newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
  TrainConfig cfg = quickConfig(10);
  cfg.logEvery = 3;
  cfg.saveEvery = 3;
  cfg.path = dir.file("x");
  EXPECT_THROW(train(
                   m, loopText(1), cfg, nullptr, opt,
                   [](const TrainLog& l) {
                     // Step 3 is due for both a log line and a save. The log callback comes first,
                     // so its exception prevents the checkpoint.
                     if (l.step == 3) throw std::runtime_error("arrêt");
                   },
                   nullptr),
               std::runtime_error);
  // The update is done before the callback runs, so the optimiser counts step 3 although the run
  // ended in it.
  EXPECT_EQ(opt->step, 3);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.gguf")));
  // A validation set too short fails at the first evaluation; the switch
  // comes back.
  auto shortVal = std::make_shared<Dataset>();
  // Three tokens can't fill a window of 8, which needs 10, so drawing a validation batch throws.
  shortVal->tokens = {1, 2, 3};
  cfg.evalEvery = 2;
  EXPECT_THROW(train(
                   m, loopText(1), cfg, shortVal, opt, [](const TrainLog&) {}, nullptr),
               ValueError);
  // Evaluation turns gradients off while it runs. Left off after the exception, the next training
  // run would compute none.
  EXPECT_TRUE(gradEnabled);
  // Two steps beyond the 3 already counted: the evaluation interval is taken from the start of the
  // run.
  EXPECT_EQ(opt->step, 5);
  // No batches means no mean to give, and the result is NaN, the value that also stands for "not
  // measured" in the log.
  EXPECT_TRUE(std::isnan(evaluate(*m, *loopText(1), 0, 2, 8)));
  // signbit tells -0.0, as 0.0 / -2 gives, from 0.0, which == would not.
  EXPECT_TRUE(std::signbit(evaluate(*m, *loopText(1), -2, 2, 8)));
  // onStep may stop the run too.
  EXPECT_THROW(train(
                   m, loopText(1), cfg, nullptr, opt, [](const TrainLog&) {}, nullptr,
                   [](int64_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  // One more step: onStep runs after the update, so that step still counts.
  EXPECT_EQ(opt->step, 6);
}

// A run that goes non-finite stops at once and the last good checkpoint
// stays: poisoned moments (NaN weights after the update), NaN weights
// (NaN loss).
TEST(TrainLoop, ANonFiniteRunStopsBeforeItsCheckpoint) {
  const float nan = std::nanf("");
  // Each row damages the model or the optimiser after a good run, then names the error expected
  // from the next step.
  struct Case {
    const char* what;
    std::function<void(Transformer&, Optimizer&)> poison;
    int64_t saveEvery;
    const char* message;
  };
  // Expected when the loss is still finite and only the update goes wrong. Step 3 is the first
  // after the two good ones.
  const char* const refused =
      "la mise à jour de l'étape 3 rendrait des poids non finis ; modèle laissé tel qu'avant cette étape, "
      "entraînement interrompu";
  // A negative second moment leads to the root of a negative number, so the new weights would be
  // NaN. NaN weights show earlier, in the loss. The last row never saves, which shows that the
  // check doesn't depend on a checkpoint being due.
  const Case cases[] = {
      {"v négatif", [](Transformer&, Optimizer& o) { o.v[0].assign(o.v[0].size(), -1.0f); }, 1, refused},
      {"poids NaN",
       [&](Transformer& m, Optimizer&) { parameters(m)[0]->data.assign(parameters(m)[0]->data.size(), nan); }, 2,
       "perte non finie (NaN) à l'étape 3, entraînement interrompu"},
      {"v négatif sans point de reprise", [](Transformer&, Optimizer& o) { o.v[0].assign(o.v[0].size(), -1.0f); }, 0,
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrainingTempDir dir;
    TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
    TrainConfig cfg = quickConfig(2);
    // The good run saves at step 2, its last, and leaves the files that must survive.
    cfg.saveEvery = 2;
    cfg.path = dir.file("ckpt");
    OptimizerRef opt = train(
        m, loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
    const std::string model0 = training_testing::readBytes(dir.file("ckpt.gguf"));
    const std::string state0 = training_testing::readBytes(dir.file("ckpt.optim.gguf"));
    c.poison(*m, *opt);
    cfg.steps = 4;
    cfg.saveEvery = c.saveEvery;
    try {
      train(
          m, loopText(1), cfg, nullptr, opt, [](const TrainLog&) {}, nullptr);
      ADD_FAILURE() << "aucune erreur";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Holds even in the row with saveEvery 1, where step 3 would have saved had it succeeded.
    EXPECT_EQ(training_testing::readBytes(dir.file("ckpt.gguf")), model0);
    EXPECT_EQ(training_testing::readBytes(dir.file("ckpt.optim.gguf")), state0);
  }
}

// A finite rate far past what a float weight holds: the first update
// would make every weight infinite. The run ends there and the model and
// optimiser are bit for bit as the step before left them; with a sane
// rate the same model trains on.
TEST(TrainLoop, AnOverflowingUpdateLeavesTheModelAsItWas) {
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  TrainConfig cfg = quickConfig(2);
  OptimizerRef opt = train(
      m, loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  std::vector<Floats> weights;
  for (const TensorRef& p : parameters(*m)) weights.push_back(p->data);
  // Reference for the comparisons below: the refused update must leave the moments as untouched as
  // the weights.
  const std::vector<Floats> moments = opt->m, seconds = opt->v;
  const double lr = opt->lr;
  for (const double huge : {1e300, 1e39}) {  // each beyond the largest float
    SCOPED_TRACE(huge);
    cfg.lr = huge;
    // Without warmup the first step uses the full rate; a ramp would begin with a smaller one.
    cfg.warmup = 0;
    int logs = 0;
    try {
      train(
          m, loopText(1), cfg, nullptr, opt, [&](const TrainLog&) { ++logs; }, nullptr);
      ADD_FAILURE() << "aucune erreur";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(),
                   "la mise à jour de l'étape 3 rendrait des poids non finis ; modèle laissé tel qu'avant cette "
                   "étape, entraînement interrompu");
    }
    // The run ends before the step is logged, although a first step would normally be.
    EXPECT_EQ(logs, 0);
    const std::vector<TensorRef> params = parameters(*m);
    for (size_t i = 0; i < params.size(); ++i) ASSERT_EQ(params[i]->data, weights[i]) << i;
    EXPECT_EQ(opt->m, moments);
    EXPECT_EQ(opt->v, seconds);
    // Still 2, so the second rate of the loop starts from the same state and its message names
    // step 3 again.
    EXPECT_EQ(opt->step, 2);
    // The schedule's huge rate must not stay in the optimiser either.
    EXPECT_EQ(opt->lr, lr);
  }
  // Back to the default rate, with the same model and optimiser, to show that neither was damaged.
  cfg = quickConfig(2);
  train(
      m, loopText(1), cfg, nullptr, opt, [](const TrainLog&) {}, nullptr);
  EXPECT_EQ(opt->step, 4);
  for (const TensorRef& p : parameters(*m))
    for (float x : p->data) ASSERT_TRUE(std::isfinite(x));
}

// The whole road: a poisoned state file loaded into the run's optimiser,
// then training on with a checkpoint at each step. The state is refused,
// so the run goes on from its own moments and every checkpoint is finite.
TEST(TrainLoop, APoisonedStateFileNeverReachesTheCheckpoint) {
  TrainingTempDir dir;
  TransformerRef m = tinyModel(byteLevelTokenizer({"<|endoftext|>"}), 6);
  TrainConfig cfg = quickConfig(2);
  cfg.saveEvery = 1;
  cfg.path = dir.file("ckpt");
  OptimizerRef opt = train(
      m, loopText(1), cfg, nullptr, nullptr, [](const TrainLog&) {}, nullptr);
  for (int poison = 0; poison < 2; ++poison) {
    // A throwaway optimiser over the same parameters, so its state file fits the model in shape
    // and can only be refused for its values.
    OptimizerRef bad = newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
    if (poison == 0) bad->step = -1;  // 1 - beta^0 = 0 at the next update
    if (poison == 1) bad->v[1].assign(bad->v[1].size(), -4.0f);
    // Saving doesn't check the values; the refusal has to come from loadState.
    saveState(*bad, dir.file("poison.optim.gguf"));
    EXPECT_THROW(loadState(*opt, dir.file("poison.optim.gguf")), ValueError);
    // Uses the optimiser whose load was just refused. Had the load changed part of it before
    // throwing, these two steps would fail or write non-finite weights.
    train(
        m, loopText(1), cfg, nullptr, opt, [](const TrainLog&) {}, nullptr);
    // Reads back the file itself and not the model in memory, as the checkpoint is what a later
    // run would start from.
    llm::GgufFileRef g = llm::openGguf(dir.file("ckpt.gguf"));
    for (const auto& [name, ti] : g->tensors)
      for (float x : llm::tensorF32(*g, name)) ASSERT_TRUE(std::isfinite(x)) << name;
    // Closed before the next turn of the loop replaces this file.
    llm::close(*g);
  }
  // Two steps at first and two after each refusal, 2 + 2 + 2. The -1 of the first poisoned file
  // never got in.
  EXPECT_EQ(opt->step, 6);
}

// Byte-level tokenizer, dim 64, 2 layers, 4 heads, seed 42, the default
// settings: the loss falls from about ln(256) to below 1.
TEST(TrainLoop, EndToEndConvergence) {
  llm::TokenizerRef tok = byteLevelTokenizer({});
  std::string text;
  // The same two sentences over and over, so a small model can learn them nearly by heart within
  // 200 steps.
  for (int i = 0; i < 40; ++i) text += "Le petit chat dort sur le tapis rouge. Il rêve de souris et de lait chaud. ";
  DatasetRef data = newTextDataset(*tok, text, 42, true);
  TransformerRef m = newTransformer(newModelConfig(256, 64, 2, 4, 0, 0, 10000.0, 256, true, "chat"), tok, 42);
  std::vector<TrainLog> logs;
  train(
      m, data, defaultTrainConfig(), nullptr, nullptr, [&](const TrainLog& l) { logs.push_back(l); }, nullptr);
  // Step 1 and the 20 multiples of 10 up to 200. Without a validation set the evaluation interval
  // adds none.
  ASSERT_EQ(logs.size(), 21u);
  // An untrained model spreads its guess over 256 tokens: ln(256) is about 5.55, within 0.3 of
  // 5.5.
  EXPECT_NEAR(logs.front().loss, 5.5, 0.3);
  EXPECT_LT(logs.back().loss, 1.0);
  EXPECT_EQ(logs.back().step, 200);
  // What it learnt: the continuation of the sentence.
  const std::string sample = generateText(*m, "Le petit chat dort sur", 12, 1, false, 0.0);
  // In the training text these words always follow the prompt, so a model that has learnt it must
  // begin with them.
  EXPECT_EQ(sample.rfind(" le tapis", 0), 0u) << sample;
}

}  // namespace
}  // namespace varno::train
