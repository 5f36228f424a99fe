// The conversation layer's costs on the 1.1B llama-shaped file of
// llm_forward_bench (random weights, 32,000 tokens):
//
//   llm_chat_bench sampling MODEL THREADS   128 tokens with the default
//       settings and with greedy ones, median of 3: "sampled greedy ratio"
//   llm_chat_bench overhead MODEL THREADS   share of a 128-token turn spent
//       in generate outside the forward pass, in %, at 32,000 tokens, then
//       the same share with the per-token sampling cost of a 151,936-token
//       vocabulary (measured on random logits of that size)
//   llm_chat_bench turns MODEL THREADS      a 20-turn conversation: the time
//       to the first streamed piece of turns 2 and 20 (ms) and their ratio;
//       two conversations of the same text are brought to the start of
//       turn 2 and of turn 20, and the two turns are then run in
//       alternation, seven times each from the same state (the history,
//       the context's tokens and the sampler put back); the medians count,
//       so that a slow spell of a shared machine weighs on both alike
//
// Each result is printed alone on the last line, for bench/llm.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "llm/conversation/generation.h"
#include "llm/parallel/pool.h"

using namespace varno::llm;

namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process: on a loaded machine the work of a
// turn, where the wall clock also counts the waits for a processor.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timed {
  double tokensPerSecond = 0;
  double outside = 0;  // seconds in generate but not in the forward pass
  double seconds = 0;
  int64_t tokens = 0;
};

Timed run128(const InferenceModelRef& m, const SamplingParams& s) {
  auto ctx = newContext(m, 256, 32);
  GenerateOptions o;
  o.maxTokens = 128;
  o.sampling = s;
  GenerationResult r;
  const std::vector<int64_t> prompt{1, 72, 101, 108, 108, 111};
  const double evalBefore = ctx->evalSeconds;
  generate(*ctx, prompt, o, nullptr, r);
  // What the figure counts, on standard error: a generation that ends early
  // weighs its prompt more.
  std::fprintf(stderr, "%s : %lld tokens, %.3f s, %s\n", s.temperature > 0 ? "échantillonné" : "glouton",
               (long long)r.generatedTokens, r.seconds, stopReasonName(r.stopReason).c_str());
  Timed t;
  t.tokens = r.generatedTokens;
  t.seconds = r.seconds;
  t.tokensPerSecond = r.tokensPerSecond;
  t.outside = r.seconds - (ctx->evalSeconds - evalBefore);
  return t;
}

SamplingParams seededDefault() {
  SamplingParams p = defaultSampling();
  p.seed = 1;
  return p;
}

// Mean seconds of one sample() with the default settings on a row of n
// random logits.
double sampleCost(int64_t n) {
  std::vector<float> logits(static_cast<size_t>(n));
  varno::RandomState r = varno::RandomState::seeded(3);
  for (float& v : logits) v = float(r.uniform() * 8.0 - 4.0);
  SamplerRef s = newSampler(seededDefault());
  for (int i = 0; i < 64; ++i) accept(*s, int64_t(r.intUpTo(n - 1)));
  const int reps = 200;
  const double t0 = nowSeconds();
  int64_t sink = 0;
  for (int i = 0; i < reps; ++i) sink += sample(*s, logits);
  const double dt = (nowSeconds() - t0) / reps;
  if (sink < 0) std::printf("%lld\n", (long long)sink);
  return dt;
}

// A conversation of the turns bench: the same questions, seed and reply
// length in every instance, so two of them hold the same text.
struct Turns {
  ChatRef chat;
  GenerateOptions options;
  double first = 0, start = 0, evalAtFirst = 0, cpuAtFirst = 0;
  int64_t tokensAtFirst = 0;
  int turn = 0;
  // The state the measured turn starts from.
  std::vector<ChatMessage> history;
  Sampler sampler;
  int64_t past = 0;

  explicit Turns(const InferenceModelRef& m)
      : chat(newChat(m, "Tu es un assistant.", 2048, ChatTemplate::raw, seededDefault(), 24, "fr")),
        sampler(*chat->sampler) {
    options = chat->options;
    options.callback = [this](std::string_view) {
      if (first == 0) {
        first = nowSeconds() - start;
        evalAtFirst = chat->context->evalSeconds;
        cpuAtFirst = processCpuSeconds();
        tokensAtFirst = chat->context->evalTokens;
      }
      return true;
    };
  }

  void ask() {
    ++turn;
    add(*chat, ChatRole::user, "Question numéro " + std::to_string(turn) + " : que fait ce programme ?");
  }

  // Seconds to the first streamed piece of the turn asked last.
  double run() {
    InferenceContext& ctx = *chat->context;
    first = 0;
    const double evalBefore = ctx.evalSeconds;
    const int64_t tokensBefore = ctx.evalTokens;
    const double cpuBefore = processCpuSeconds();
    start = nowSeconds();
    GenerationResult r;
    runTurn(*chat, options, r);
    const double wait = first > 0 ? first : r.seconds;
    // Where the wait went, on standard error: the tokens evaluated and the
    // time in eval before the first piece, out of the latency.
    std::fprintf(stderr,
                 "tour %d : %lld tokens de prompt, %lld évalués, eval %.1f ms, premier morceau %.1f ms "
                 "(temps processeur %.1f ms)\n",
                 turn, (long long)r.promptTokens, (long long)(tokensAtFirst - tokensBefore),
                 (evalAtFirst - evalBefore) * 1e3, wait * 1e3, (cpuAtFirst - cpuBefore) * 1e3);
    return wait;
  }

  // Runs the turns before `measured` whole, asks that one and runs it once
  // (so that the context holds what a later attempt reuses), then notes
  // the state each attempt starts from.
  void prepare(int measured) {
    while (turn + 1 < measured) {
      ask();
      run();
    }
    ask();
    history = chat->messages;
    sampler = *chat->sampler;
    past = nPast(*chat->context);
    run();
  }

  // The measured turn again from the same state.
  double attempt() {
    chat->messages = history;
    *chat->sampler = sampler;
    truncate(*chat->context, past);
    return run();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: see the head of llm_chat_bench.cpp\n");
    return 2;
  }
  const std::string cmd = argv[1];
  InferenceModelRef m = loadModel(argv[2], std::atoll(argv[3]), false);
  if (cmd == "sampling") {
    std::vector<double> sampled, greedy;
    for (int rep = 0; rep < 3; ++rep) {
      sampled.push_back(run128(m, seededDefault()).tokensPerSecond);
      greedy.push_back(run128(m, greedySampling()).tokensPerSecond);
    }
    const double a = medianOf(sampled), b = medianOf(greedy);
    std::printf("%.2f %.2f %.4f\n", a, b, a / b);
    return 0;
  }
  if (cmd == "overhead") {
    run128(m, seededDefault());  // warm the caches and the pool
    const Timed t = run128(m, seededDefault());
    const double share = 100.0 * t.outside / t.seconds;
    // The larger vocabulary costs more per sample and per logits row; the
    // forward pass is taken as it is.
    const double extra = (sampleCost(151936) - sampleCost(32000)) * double(t.tokens);
    const double bigShare = 100.0 * (t.outside + extra) / (t.seconds + extra);
    std::printf("%.3f %.3f\n", share, bigShare);
    return 0;
  }
  if (cmd == "turns") {
    // Two conversations of the same text: one stopped before turn 2, the
    // other before turn 20; the two turns are then timed in alternation.
    Turns early(m), late(m);
    early.prepare(2);
    late.prepare(20);
    std::vector<double> t2, t20;
    for (int attempt = 0; attempt < 7; ++attempt) {
      t2.push_back(early.attempt());
      t20.push_back(late.attempt());
    }
    const double a = medianOf(t2), b = medianOf(t20);
    std::printf("%.1f %.1f %.3f\n", a * 1e3, b * 1e3, b / a);
    return 0;
  }
  return 2;
}
